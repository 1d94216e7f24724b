// GUI-thread time of the profiles page over 200 stored profiles at 1040x760: opening the page (building
// it over the state and painting its first frame) and one frame of scrolling the grid of cards.

#include "app_element_host.h"
#include "database/storage_notifiers.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

namespace {

using namespace qv;

constexpr int kBenchProfiles = 200;

QList<Profile> benchProfiles() {
    QList<Profile> out;
    const qint64 now = DateTime::now().micros;
    for (int i = 0; i < kBenchProfiles; ++i) {
        // Two in three are subscriptions, half of those with a quota; the rest are files.
        const bool url = i % 3 != 2;
        Profile p = Profile::normal(QStringLiteral("Profile %1").arg(i + 1),
                                    url ? QStringLiteral("https://sub%1.example.net/api").arg(i) : QString());
        p.lastUpdateDate = DateTime::fromMicros(now - qint64(i) * 3'600'000'000LL);
        if (url && i % 2 == 0)
            p.subscriptionInfo = SubscriptionInfo{qint64(i) << 30, 4LL << 30, 400LL << 30, 0};
        out.append(p);
    }
    return out;
}

struct ProfilesPage {
    QList<Profile> profiles = benchProfiles();
    StateContainer state{{profilesProvider.seed(profiles),
                          currentProfileIdProvider.seed(std::optional<qint64>(profiles[3].id.value()))}};
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    AppElementHost elements{state};
    ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    ProfilesPage() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 760);
        state.notifier(viewSizeProvider).setValue({1040, 760});
        window.show();
    }
    ProfilesView* open() {
        auto* view = new ProfilesView(ctx, nullptr, {}, &window);
        view->setGeometry(window.rect());
        view->show();
        return view;
    }
};

void paintProfiles(QWidget& w, QImage& frame) {
    w.render(&frame, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_ProfilesPageOpen(benchmark::State& state) {
    ProfilesPage p;
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ProfilesView* view = p.open();
        QCoreApplication::processEvents();
        paintProfiles(*view, frame);
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProfilesPageOpen)->Unit(benchmark::kMillisecond);

// One frame of scrolling by a third of the view: the new offset and a repaint of the page.
void BM_ProfilesScrollFrame(benchmark::State& state) {
    ProfilesPage p;
    ProfilesView* view = p.open();
    QCoreApplication::processEvents();
    QScrollBar* bar = view->grid()->verticalScrollBar();
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step * 253) % std::max(1, bar->maximum()));
        paintProfiles(*view, frame);
    }
    state.counters["columns"] = view->grid()->columns();
}
BENCHMARK(BM_ProfilesScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
