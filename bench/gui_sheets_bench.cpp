// GUI-thread time of a side sheet's transition frames over a 1040x760 page (the once-per-opening snapshot and
// blur measured on their own and as the first frame), and of building and painting the first frame of a
// settings page of 40 rows.

#include "app_element_host.h"
#include "base/state.h"
#include "providers/state/app_state_shell.h"
#include "support/run_task.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct Window {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::AppElementHost elements{state};
    qv::ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    qv::OverlayHost* overlay = nullptr;
    Window() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 760);
        state.notifier(qv::viewSizeProvider).setValue({1040, 760});
        overlay = new qv::OverlayHost(ctx, &window);
    }
};

QList<QWidget*> rows(qv::ViewContext& ctx, int count) {
    QList<QWidget*> out;
    for (int i = 0; i < count; ++i) {
        auto* r = new qv::ListItem(ctx);
        r->setTitle(QStringLiteral("Setting %1").arg(i + 1));
        if (i % 2) r->setSubtitle(QStringLiteral("What setting %1 changes").arg(i + 1));
        if (i % 3 == 0)
            r->setDelegate(qv::SwitchDelegate{.value = i % 2 == 0});
        else if (i % 3 == 1)
            r->setDelegate(
                qv::InputDelegate{.title = QStringLiteral("Setting"), .value = QStringLiteral("7890")});
        out << r;
    }
    return out;
}

QWidget* settingsPage(qv::ViewContext& ctx, int count) {
    return qv::CommonScaffold::base(ctx, QStringLiteral("Settings"), {},
                                    qv::generateListView(qv::generateSection(
                                        ctx, rows(ctx, count), true, true, QStringLiteral("General"))));
}

void paint(QWidget& w, QImage& frame) {
    frame.fill(Qt::transparent);
    w.render(&frame, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
}

// The snapshot of the page and its blur, done once when a blurred sheet opens.
void BM_SheetOpeningBlur(benchmark::State& state) {
    Window w;
    QWidget* page = settingsPage(w.ctx, 20);
    page->setParent(&w.window);
    page->setGeometry(w.window.rect());
    w.window.show();
    w.overlay->raise();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const QImage blurred = w.overlay->snapshotBelow();
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_SheetOpeningBlur)->Unit(benchmark::kMillisecond);

// The blur alone, of a page-sized picture.
void BM_BlurOfAPage(benchmark::State& state) {
    QImage page(1040, 760, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    for (auto _ : state) {
        const QImage blurred = qv::blurredImage(page, 6);
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_BlurOfAPage)->Unit(benchmark::kMillisecond);

// One frame of the side sheet's entrance: the window painted with the blurred backdrop, the scrim and the
// sheet at a point of its slide.
void BM_SideSheetTransitionFrame(benchmark::State& state) {
    Window w;
    QWidget* page = settingsPage(w.ctx, 20);
    page->setParent(&w.window);
    page->setGeometry(w.window.rect());
    w.window.show();
    w.overlay->raise();
    qv::ViewContext* ctx = &w.ctx;
    auto opened = qv::showSheet(w.ctx, [ctx] {
        return new qv::AdaptiveSheetScaffold(*ctx, QStringLiteral("Sheet"),
                                             qv::generateListView(rows(*ctx, 8)));
    });
    QCoreApplication::processEvents();
    QImage frame(w.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paint(w.window, frame);
    w.overlay->closeAll();
    qvtest::run(std::move(opened));
}
BENCHMARK(BM_SideSheetTransitionFrame)->Unit(benchmark::kMillisecond);

// A page of 40 rows built, laid out and painted once.
void BM_SettingsPageFirstFrame(benchmark::State& state) {
    Window w;
    w.window.show();
    QImage frame(w.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QWidget* page = settingsPage(w.ctx, 40);
        page->setParent(&w.window);
        page->setGeometry(w.window.rect());
        page->show();
        paint(*page, frame);
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsPageFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
