// Opening and closing a dialog at 1040x760 offscreen, in GUI-thread time per frame of its transition: the
// opening frame (snapshot and blur of the page, layout of the dialog, one paint), a frame during the fade
// (the page, the blurred backdrop and the dialog through its opacity), and the closing frame.

#include "base/state.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

struct Window {
    StateContainer state;
    Theme theme;
    RenderGate render;
    ViewContext ctx{{&state, &theme, &render}};
    QWidget window;
    OverlayHost* overlay = nullptr;
    QImage frame{1040, 760, QImage::Format_ARGB32_Premultiplied};
    Window() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 760);
        auto* grid = new QGridLayout(&window);
        for (int i = 0; i < 12; ++i) {
            auto* card = new CommonCard(ctx, CommonCardType::filled);
            card->setInfo(Info{QStringLiteral("Card %1").arg(i), {}});
            card->setChild(new QLabel(QStringLiteral("content")));
            grid->addWidget(card, i / 4, i % 4);
        }
        overlay = new OverlayHost(ctx, &window);
        window.show();
        QCoreApplication::processEvents();
    }
    void paint() {
        QPainter p(&frame);
        window.render(&p);
    }
    // A closed dialog goes by deleteLater, which events run from outside an event loop never deliver: left
    // to pile up hidden under the host, every frame would walk all the earlier ones.
    static void finish(InputDialog* d) {
        d->finishNow();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    InputDialog* dialog() {
        InputDialogProps props;
        props.title = QStringLiteral("Test URL");
        props.value = QStringLiteral("https://www.gstatic.com/generate_204");
        props.labelText = QStringLiteral("URL");
        return new InputDialog(ctx, props);
    }
};

void BM_DialogOpeningFrame(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        InputDialog* d = w.dialog();
        auto opened = w.overlay->open(d);
        w.paint();
        state.PauseTiming();
        Window::finish(d);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DialogOpeningFrame)->Unit(benchmark::kMillisecond);

void BM_DialogFadeFrame(benchmark::State& state) {
    Window w;
    InputDialog* d = w.dialog();
    auto opened = w.overlay->open(d); // its fade has just begun and stays running while no events run
    for (auto _ : state)
        w.paint();
    d->finishNow();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DialogFadeFrame)->Unit(benchmark::kMillisecond);

void BM_DialogClosingFrame(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        state.PauseTiming();
        InputDialog* d = w.dialog();
        auto opened = w.overlay->open(d);
        // A dialog is closed long after its backdrop's blur has come back from the worker.
        while (!d->hasBackdrop())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
        d->close(std::nullopt);
        w.paint();
        state.PauseTiming();
        Window::finish(d);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DialogClosingFrame)->Unit(benchmark::kMillisecond);

} // namespace
