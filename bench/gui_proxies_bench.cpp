// GUI-thread time of the proxies page over one group of 5,000 proxies named after real host names (the
// rule-provider fixtures): opening the page, one scroll frame at 1040x760 in the tab and list layouts, and a
// search keystroke (refilter, relayout, paint), one delay result written into the store. And a delay test of
// all 5,000 against the stand-in core, whose delays are real connections through loopback HTTP proxies: the
// most tests in flight at once and the longest the GUI thread was kept from its event loop while the results
// streamed in, in wall time and in the thread's own CPU time.

#include "app_element_host.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "core_pipe/core_pipe.h"
#include "database/storage_notifiers.h"
#include "packages/kelm_api.h"
#include "providers/proxies/delay_test.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"
#include "storage/path.h"
#include "support/run_task.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ctime>

namespace {

using namespace qv;

constexpr int kProxies = 5000;

// Host names of the rule-provider fixtures, unique, in file order; empty when the fixtures are absent.
QStringList hostNames(int count) {
    QStringList out;
    QSet<QString> seen;
    // The build's place for the shared fixtures, unless the environment names another.
    const QString fixtures =
        qEnvironmentVariable("QUORVEL_FIXTURES_DIR", QStringLiteral(QUORVEL_FIXTURES_DIR));
    for (const char* file : {"gfw.txt", "proxy.txt"}) {
        QFile f(fixtures + QStringLiteral("/rule-providers/") + QLatin1String(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        while (!f.atEnd() && out.size() < count) {
            QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("- "))) continue;
            line = line.mid(2).remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
            if (line.startsWith(QLatin1String("+."))) line = line.mid(2);
            if (!line.isEmpty() && !seen.contains(line)) {
                seen.insert(line);
                out.append(line);
            }
        }
    }
    return out.size() >= count ? out : QStringList{};
}

Group bigGroup(const QStringList& hosts) {
    static const char* const types[] = {"Shadowsocks", "Vmess", "Trojan", "Hysteria2", "Vless"};
    Group g;
    g.name = QStringLiteral("Proxy");
    g.type = GroupType::Selector;
    for (int i = 0; i < hosts.size(); ++i)
        g.all.append(Proxy{hosts[i], QString::fromLatin1(types[i % 5]), std::nullopt});
    return g;
}

struct Page {
    StateContainer state;
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    AppElementHost elements{state};
    ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    Page(const Group& group, ProxiesType type, QList<StateSeed> seeds = {}) : state(std::move(seeds)) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 760);
        state.notifier(viewSizeProvider).setValue({1040, 760});
        ProxiesStyleProps style;
        style.type = type;
        state.notifier(proxiesStyleSettingProvider).setValue(style);
        state.notifier(groupsProvider).setValue({group});
        window.show();
    }
};

void paint(QWidget& w, QImage& frame) {
    w.render(&frame, {}, {}, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
}

ProxiesView* openPage(Page& p) {
    auto* view = new ProxiesView(p.ctx, nullptr, nullptr, &p.window);
    view->setGeometry(p.window.rect());
    view->show();
    return view;
}

ProxiesListView* scroller(ProxiesView* view) {
    return view->isTab() ? view->tabView()->grid() : view->listView();
}

// Building the page over the group and painting its first frame.
void BM_ProxiesPageOpen(benchmark::State& state) {
    const QStringList hosts = hostNames(kProxies);
    if (hosts.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    const ProxiesType type = state.range(0) ? ProxiesType::list : ProxiesType::tab;
    // The list form opens with the group unfolded, as stored in the profile.
    Profile profile = Profile::normal(QStringLiteral("bench"));
    profile.unfoldSet.insert(QStringLiteral("Proxy"));
    Page p(bigGroup(hosts), type,
           {profilesProvider.seed({profile}),
            currentProfileIdProvider.seed(std::optional<qint64>(profile.id.value()))});
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ProxiesView* view = openPage(p);
        QCoreApplication::processEvents();
        paint(*view, frame);
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProxiesPageOpen)->Arg(0)->Arg(1)->ArgName("list")->Unit(benchmark::kMillisecond);

// One frame of scrolling by a third of the view: the new offset and a repaint of the page.
void BM_ProxiesScrollFrame(benchmark::State& state) {
    const QStringList hosts = hostNames(kProxies);
    if (hosts.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    const ProxiesType type = state.range(0) ? ProxiesType::list : ProxiesType::tab;
    Page p(bigGroup(hosts), type);
    ProxiesView* view = openPage(p);
    QCoreApplication::processEvents();
    ProxiesListView* area = scroller(view);
    if (type == ProxiesType::list)
        area->setContent(area->groups(), OrderedSet<QString>{QStringLiteral("Proxy")}, 4,
                         ProxyCardType::expand);
    QScrollBar* bar = area->verticalScrollBar();
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bar->setValue((++step * 253) % std::max(1, bar->maximum()));
        paint(*view, frame);
    }
    state.counters["rows"] = double(bar->maximum()) / area->cardHeight();
}
BENCHMARK(BM_ProxiesScrollFrame)->Arg(0)->Arg(1)->ArgName("list")->Unit(benchmark::kMillisecond);

// One keystroke of a search: the groups filtered again, the page laid out and painted.
void BM_ProxiesSearchKeystroke(benchmark::State& state) {
    const QStringList hosts = hostNames(kProxies);
    if (hosts.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    Page p(bigGroup(hosts), ProxiesType::tab);
    ProxiesView* view = openPage(p);
    QCoreApplication::processEvents();
    const QStringList typed = {
        QStringLiteral("g"),   QStringLiteral("go"), QStringLiteral("goo"), QStringLiteral("goog"),
        QStringLiteral("goo"), QStringLiteral("go"), QStringLiteral("g"),   QString()};
    auto& query = p.state.notifier(queryProvider(QueryTag::proxies));
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        query.setValue(typed[i++ % typed.size()]);
        paint(*view, frame);
    }
}
BENCHMARK(BM_ProxiesSearchKeystroke)->Unit(benchmark::kMillisecond);

// One delay result written into the store while the page shows the group and all 5,000 proxies have a delay
// under the same test URL: the store's own cost and its watchers', without the paint it asks for.
void BM_ProxiesDelayWrite(benchmark::State& state) {
    const QStringList hosts = hostNames(kProxies);
    if (hosts.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    Page p(bigGroup(hosts), ProxiesType::tab);
    openPage(p);
    QCoreApplication::processEvents();
    const QString url = p.state.read(appSettingProvider).testUrl;
    auto& delays = p.state.notifier(delayDataSourceProvider);
    for (int i = 0; i < hosts.size(); ++i)
        delays.setDelay(Delay{hosts[i], url, 100 + i % 400});
    qint64 written = 0;
    for (auto _ : state) {
        delays.setDelay(Delay{hosts[int(written % hosts.size())], url, 1000 + written});
        ++written;
    }
}
BENCHMARK(BM_ProxiesDelayWrite)->Unit(benchmark::kMicrosecond);

// Loopback HTTP proxies on their own thread: each answers a CONNECT as established, and the core, which times
// the test up to that answer, then closes the connection. A proxy the core cannot carry would fail every test
// and send each into the engine's retry pause, which paces the batch instead of the results.
class Listeners : public QThread {
public:
    explicit Listeners(int count) : count_(count) {}
    QList<quint16> ports() {
        ready_.acquire();
        return ports_;
    }

protected:
    void run() override {
        std::vector<std::unique_ptr<QTcpServer>> servers;
        for (int i = 0; i < count_; ++i) {
            auto server = std::make_unique<QTcpServer>();
            server->listen(QHostAddress::LocalHost);
            QTcpServer* s = server.get();
            QObject::connect(s, &QTcpServer::newConnection, s, [s] {
                while (QTcpSocket* c = s->nextPendingConnection()) {
                    QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
                    QObject::connect(c, &QTcpSocket::readyRead, c, [c] {
                        if (c->peek(4096).contains("\r\n\r\n")) {
                            c->readAll();
                            c->write("HTTP/1.1 200 Connection established\r\n\r\n");
                        }
                    });
                }
            });
            ports_.append(s->serverPort());
            servers.push_back(std::move(server));
        }
        ready_.release();
        exec();
    }

private:
    int count_;
    QList<quint16> ports_;
    QSemaphore ready_;
};

// The most tests in flight, seen from the client side.
struct CountingProbe final : DelayProbe {
    explicit CountingProbe(CoreController& core) : inner(core) {}
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName) override {
        ++inFlight;
        peak = std::max(peak, inFlight);
        auto asking = inner.getDelay(testUrl, proxyName);
        Delay d = co_await std::move(asking);
        --inFlight;
        ++done;
        if (d.value && *d.value > 0) ++measured;
        co_return d;
    }
    CoreDelayProbe inner;
    int inFlight = 0, peak = 0, done = 0, measured = 0;
};

// CPU time of the calling thread: a stall measured on it leaves out the time a loaded machine gave to others.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Testing every proxy of the group through the stand-in core while the page shows it and paints a frame every
// 16 ms; a 1 ms watchdog timer measures the longest time the GUI thread did not get back to its event loop.
void BM_ProxiesDelayTestAll(benchmark::State& state) {
    const QStringList hosts = hostNames(kProxies);
    if (hosts.isEmpty()) return state.SkipWithError("the rule-provider fixtures are absent");
    const QString corePath = QCoreApplication::applicationDirPath() + QStringLiteral("/QuorvelCore");
    if (!QFile::exists(corePath)) return state.SkipWithError("the stand-in core is not built");

    Listeners listeners(4);
    listeners.start();
    const QList<quint16> ports = listeners.ports();
    QTemporaryDir home, assets;
    appPath().setDirs({home.path(), {}});
    for (const QString& name : CoreController::geoFileNames()) {
        QFile f(QDir(assets.path()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("geo");
    }
    CoreController::setGeoAssetDir(assets.path());
    QByteArray config = "proxies:\n";
    for (int i = 0; i < hosts.size(); ++i)
        config += "  - {name: '" + hosts[i].toUtf8() +
                  "', type: http, server: 127.0.0.1, port: " + QByteArray::number(ports[i % ports.size()]) +
                  "}\n";
    config += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies:\n";
    for (const QString& h : hosts)
        config += "      - '" + h.toUtf8() + "'\n";
    {
        QFile f(QDir(home.path()).filePath(QStringLiteral("config.yaml")));
        f.open(QIODevice::WriteOnly);
        f.write(config);
    }

    qvtest::run(KelmLib::init());
    CoreEventManager events;
    CoreServiceOptions options;
    options.pipeName = QString::fromLatin1(pipe::kPipePrefix) +
                       QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
    options.corePath = corePath;
    options.events = &events;
    auto service = CoreService::create(options);
    CoreController controller(service);
    qvtest::run(controller.preload());
    QElapsedTimer wait;
    wait.start();
    while (!controller.isCompleted() && wait.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!controller.isCompleted() || !qvtest::run(controller.init(6)) ||
        qvtest::run(controller.setupConfig(SetupParams{})) != std::optional<QString>(QString())) {
        qvtest::run(service->destroy());
        return state.SkipWithError("the stand-in core did not start");
    }

    Page p(bigGroup(hosts), ProxiesType::tab);
    ProxiesView* view = openPage(p);
    QCoreApplication::processEvents();
    CountingProbe probe(controller);
    DelayTestEngine engine(p.state, probe);
    QImage frame(p.window.size(), QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        qint64 maxGapNs = 0, maxBusyNs = 0;
        QElapsedTimer beat;
        beat.start();
        qint64 busyFrom = threadCpuNs();
        QTimer watchdog;
        watchdog.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            maxGapNs = std::max(maxGapNs, beat.nsecsElapsed());
            beat.restart();
            const qint64 cpu = threadCpuNs();
            maxBusyNs = std::max(maxBusyNs, cpu - busyFrom);
            busyFrom = cpu;
        });
        QTimer frames;
        QObject::connect(&frames, &QTimer::timeout, [&] { paint(*view, frame); });
        watchdog.start(1);
        frames.start(16);
        beat.restart();
        busyFrom = threadCpuNs();
        qvtest::run(engine.delayTest(p.state.read(groupsProvider).first().all, std::nullopt));
        watchdog.stop();
        frames.stop();
        state.counters["peak_in_flight"] = probe.peak;
        state.counters["engine_peak"] = engine.peakBatchInFlight();
        state.counters["max_stall_ms"] = double(maxGapNs) / 1e6;
        state.counters["max_busy_ms"] = double(maxBusyNs) / 1e6;
        state.counters["tested"] = probe.done;
        state.counters["measured"] = probe.measured;
    }
    delete view;
    qvtest::run(service->destroy());
    listeners.quit();
    listeners.wait();
    appPath().setDirs({});
}
BENCHMARK(BM_ProxiesDelayTestAll)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
