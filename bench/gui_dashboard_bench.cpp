// The home page in GUI-thread time: its first build and paint at 1040x760, and one second of a running
// connection (a new traffic sample and totals, then the event loop for the rest of the second, with the
// donut's transition and every repaint it causes).

#include "app_element_host.h"
#include "base/fixed_list.h"
#include "base/state.h"
#include "database/storage_notifiers.h"
#include "models/view_common.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "views/dashboard/connect_button.h"
#include "views/dashboard/dashboard_view.h"
#include "views/dashboard/traffic_cards.h"
#include "widgets/charts.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

qv::Traffic sample(int i) {
    return qv::Traffic{40'000 + 30'000 * std::sin(i / 3.0) + 900 * (i % 30),
                       220'000 + 150'000 * std::cos(i / 4.0)};
}

// A connected client's state: one profile, the system proxy on, 30 samples and totals.
struct Page {
    qv::StateContainer state{
        {qv::profilesProvider.seed(QList<qv::Profile>{qv::Profile::normal(QStringLiteral("Home"))})}};
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::AppElementHost elements{state};
    qv::ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    qv::FixedList<qv::Traffic> samples{30};
    int tick = 0;
    explicit Page(bool connected = true) {
        state.notifier(qv::viewSizeProvider).setValue(qv::Size{1040, 760});
        state.notifier(qv::sideWidthProvider).setValue(0);
        state.notifier(qv::networkSettingProvider).update([](qv::NetworkProps n) {
            n.systemProxy = true;
            return n;
        });
        if (connected) state.notifier(qv::runTimeProvider).setValue(qint64(5'000));
        for (int i = 0; i < 30; ++i)
            samples.add(sample(i));
        state.notifier(qv::trafficsProvider).setValue(samples);
        state.notifier(qv::totalTrafficProvider).setValue(qv::Traffic{38e6, 412e6});
    }
    // What the connection's 1 s tick hands the state: a new sample list and new totals.
    void nextSample() {
        ++tick;
        samples.add(sample(30 + tick));
        state.notifier(qv::trafficsProvider).setValue(qv::FixedList<qv::Traffic>(samples));
        const qv::Traffic total = state.read(qv::totalTrafficProvider);
        state.notifier(qv::totalTrafficProvider)
            .setValue(qv::Traffic{total.up + 60'000, total.down + 300'000});
    }
};

struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    qv::DashboardView* view = nullptr;
    explicit Window(qv::ViewContext& ctx) {
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1040, 760);
        new qv::OverlayHost(ctx, window.get());
        view = new qv::DashboardView(ctx, window.get());
        view->setGeometry(window->rect());
    }
};

// Build, lay out and draw the page once into an image the size of the window.
void BM_DashboardFirstBuildAndPaint(benchmark::State& state) {
    Page page;
    QImage frame(1040, 760, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        Window w(page.ctx);
        w.window->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.window->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        w.window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DashboardFirstBuildAndPaint)->Unit(benchmark::kMillisecond);

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// One second of the shown page while connected: GUI-thread CPU time (manual time), and how often the speed
// chart and the donut painted per sample.
void BM_DashboardTrafficTick(benchmark::State& state) {
    Page page;
    Window w(page.ctx);
    w.window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto* speed = qobject_cast<qv::NetworkSpeed*>(w.view->card(qv::DashboardWidget::networkSpeed));
    auto* usage = qobject_cast<qv::TrafficUsage*>(w.view->card(qv::DashboardWidget::trafficUsage));
    PaintCounter counter, donut;
    speed->chart()->installEventFilter(&counter);
    usage->chart()->installEventFilter(&donut);
    int samples = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        QElapsedTimer second;
        second.start();
        page.nextSample();
        ++samples;
        // The rest of the second in a real event loop, asleep between events as the client is.
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(0, 1000 - second.elapsed()), &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime((threadCpuMs() - start) / 1e3);
    }
    state.counters["chartPaintsPerSample"] = double(counter.paints) / std::max(1, samples);
    state.counters["donutPaintsPerSample"] = double(donut.paints) / std::max(1, samples);
}
BENCHMARK(BM_DashboardTrafficTick)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// One second of the shown page while not connected, where the connect button's halo breathes: GUI-thread
// CPU time (manual time), the halo's frames a second and the paints of the settings button beside it.
void BM_DashboardIdleHalo(benchmark::State& state) {
    Page page(false);
    Window w(page.ctx);
    w.window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto* button = w.view->findChild<qv::ConnectButton*>();
    QAccessibleInterface* face = button ? QAccessible::queryAccessibleInterface(button) : nullptr;
    if (!face || !face->state().animated) {
        state.SkipWithError("the halo does not breathe");
        return;
    }
    PaintCounter frames;
    button->installEventFilter(&frames);
    PaintCounter settings;
    button->findChild<QWidget*>(QStringLiteral("connectSettings"))->installEventFilter(&settings);
    int seconds = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        ++seconds;
        state.SetIterationTime((threadCpuMs() - start) / 1e3);
    }
    state.counters["haloFramesPerSecond"] = double(frames.paints) / std::max(1, seconds);
    state.counters["settingsPaintsPerSecond"] = double(settings.paints) / std::max(1, seconds);
}
BENCHMARK(BM_DashboardIdleHalo)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
