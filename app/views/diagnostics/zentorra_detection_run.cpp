/*
 * Runs the checks of the detection page as coroutines and gathers their results in one page state
 * that the pages on view share. A full run starts the local diagnosis and the exit address lookup
 * beside a chain of unlock checks, split routing and latency, and publishes results as they
 * arrive. State changes end in the changed signal. The object can be destroyed while a coroutine
 * waits, so code that resumes first tests a shared flag or a guarded pointer before it touches a
 * member.
 */
#include "views/diagnostics/zentorra_detection_run.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "views/diagnostics/zentorra_detection_view.h"
#include "widgets/element_host.h"
#include "widgets/view_context.h"
#include "zentorra/diagnostics/zentorra_detection_port.h"

#include <QPointer>

namespace qv {

namespace {

constexpr int kDetectRunReconnectMs = 3'000;

} // namespace

DetectionRun::DetectionRun(StateContainer& state, Clock& clock, DetectionPort* port)
    : state_(state), port_(port), reconnectTimer_(std::make_unique<Timer>(clock)) {
    // A connection that comes up while a page is built re-runs everything 3 s later, if one still is.
    wasStarted_ = state.read(proxyStateProvider).isStart;
    connection_ = state.listen(proxyStateProvider, [this](const ProxyState& proxy) {
        const bool started = proxy.isStart;
        // Only the step from stopped to started counts. Other changes of the proxy state while it
        // is running arrive here too and are passed over.
        const bool cameUp = !wasStarted_ && started;
        wasStarted_ = started;
        if (!cameUp || pages_ == 0) return;
        reconnectTimer_->start(kDetectRunReconnectMs, [this] {
            if (pages_ > 0) runForView(runAll(), this, [] {});
        });
    });
}

// Counts the page until it is destroyed; the last one to go also stops a pending re-run. A page
// should be attached once, as a second call would count it twice.
void DetectionRun::attach(QObject* page) {
    ++pages_;
    const std::shared_ptr<bool> alive = alive_;
    connect(page, &QObject::destroyed, this, [this, alive] {
        // A page can be destroyed while this object is being torn down, before QObject has dropped
        // the connection. The captured copy of the flag is still valid then, while the members may
        // not be.
        if (!*alive) return;
        if (--pages_ == 0) reconnectTimer_->stop();
    });
}

DetectionRun::~DetectionRun() {
    *alive_ = false;
}

// Hands out the run kept under this key. The builder takes the state, clock and port out of ctx
// and stores no reference to ctx itself. The port may be null, in which case the runs return at
// once.
std::shared_ptr<DetectionRun> DetectionRun::of(ViewContext& ctx) {
    // What it needs of ctx outlives the host: a gallery's context of its own may not.
    return ctx.elements().pageKept<DetectionRun>(QStringLiteral("detection"), [&ctx] {
        return std::make_shared<DetectionRun>(ctx.state(), ctx.clock(), ctx.ports().detection);
    });
}

// Replaces the whole state and signals even when nothing differs, unlike change().
void DetectionRun::setState(DetectionPageState state) {
    page_ = std::move(state);
    emit changed();
}

// The edit works on a copy, which is then compared, so an edit without effect, such as clearing
// lists that are already empty, does not make the cards rebuild.
void DetectionRun::change(const std::function<void(DetectionPageState&)>& change) {
    DetectionPageState next = page_;
    change(next);
    if (next == page_) return;
    page_ = std::move(next);
    emit changed();
}

// The flag is set inside runAll, after its port check, so a call without a port does not use up
// the one run.
void DetectionRun::runOnce() {
    if (ran_) return;
    runForView(runAll(), this, [] {});
}

QCoro::Task<void> DetectionRun::runAll() {
    if (page_.running) co_return;
    DetectionPort* port = port_;
    if (!port) co_return;
    ran_ = true;
    const std::shared_ptr<bool> alive = alive_;
    // The diagnosis runs beside everything below.
    runForView(runDiag(), this, [] {});

    const int mixedPort = state_.read(patchClashConfigProvider).mixedPort;
    const std::shared_ptr<DetectionProbes> probes = port->makeProbes(mixedPort);
    // Read once before the first wait, so the rows, the ranConnected flag and the choice to run
    // the unlock checks agree even if the connection changes midway.
    const bool connected = state_.read(proxyStateProvider).isStart;
    const QStringList names = ZentorraDetectionView::unlockNames();
    change([&](DetectionPageState& s) {
        s.running = true;
        s.ipLoading = true;
        s.ranConnected = connected;
        s.unlockResults.clear();
        // One row is made per check, in index order, because the results are written back by
        // index. A check beyond the list of names gets a general title.
        for (int i = 0; i < DetectionProbes::kUnlockChecks; ++i)
            s.unlockResults << UnlockResult{i < names.size() ? names[i]
                                                             : currentAppLocalizations().ztCheckItem(),
                                            connected ? UnlockStatus::loading : UnlockStatus::idle,
                                            {},
                                            {}};
    });

    QPointer<DetectionRun> self(this);
    // The lambda captures nothing and takes what it needs as parameters, which are copied into the
    // coroutine's frame and so last as long as the lookup does.
    auto lookup = [](std::shared_ptr<DetectionProbes> probes,
                     QPointer<DetectionRun> self) -> QCoro::Task<void> {
        auto asking = probes->exitIp();
        const std::optional<ExitIpInfo> info = co_await std::move(asking);
        if (!self) co_return;
        self->change([&](DetectionPageState& s) {
            s.exitInfo = info;
            s.ipLoading = false;
        });
    };
    // The lookup is not awaited, so a slow answer does not hold up the checks below; ipLoading can
    // outlast running.
    auto looking = lookup(probes, self);

    // Without a connection the rows stay idle and only this step is skipped; split routing and
    // latency are still measured.
    if (connected) {
        auto job = [probes, self](int index) -> QCoro::Task<void> {
            auto checking = probes->unlockCheck(index);
            const UnlockResult result = co_await std::move(checking);
            if (!self) co_return;
            self->change([&](DetectionPageState& s) {
                // The list may have been replaced while the check was waiting, so the index is
                // tested again.
                if (index < s.unlockResults.size()) s.unlockResults[index] = result;
            });
        };
        auto checking = runBounded(DetectionProbes::kUnlockChecks, 3, job, [alive] { return *alive; });
        co_await std::move(checking);
        if (!*alive) co_return;
    }

    auto splitting = probes->splitTest();
    const QList<SplitRouteResult> split = co_await std::move(splitting);
    if (!*alive) co_return;
    change([&](DetectionPageState& s) { s.splitResults = split; });

    auto latency = runLatency(probes);
    co_await std::move(latency);
    if (!*alive) co_return;
    // Cleared only at the end of the chain, which lets the next runAll through its guard.
    change([](DetectionPageState& s) { s.running = false; });
}

// Measures the domestic targets, then the international ones, and publishes each list as a whole,
// so the first card fills while the second still waits.
QCoro::Task<void> DetectionRun::runLatency(std::shared_ptr<DetectionProbes> probes) {
    const std::shared_ptr<bool> alive = alive_;
    change([](DetectionPageState& s) {
        s.domesticLatency.clear();
        s.internationalLatency.clear();
    });
    const auto stillHere = [alive] { return *alive; };
    auto domestic = pingBounded(probes, domesticLatencyTargets(), stillHere);
    const QList<LatencyResult> near = co_await std::move(domestic);
    if (!*alive) co_return;
    change([&](DetectionPageState& s) { s.domesticLatency = near; });
    auto international = pingBounded(probes, internationalLatencyTargets(), stillHere);
    const QList<LatencyResult> far = co_await std::move(international);
    if (!*alive) co_return;
    change([&](DetectionPageState& s) { s.internationalLatency = far; });
}

QCoro::Task<void> DetectionRun::runDiag() {
    if (page_.diagRunning) co_return;
    DetectionPort* port = port_;
    if (!port) co_return;
    const std::shared_ptr<bool> alive = alive_;
    change([](DetectionPageState& s) { s.diagRunning = true; });
    const bool connected = state_.read(proxyStateProvider).isStart;
    const PatchClashConfig config = state_.read(patchClashConfigProvider);
    // The diagnosis carries finished texts, so the language is noted before the wait and compared
    // afterwards.
    const QString language = AppLocalizations::currentLocaleName();
    auto diagnosing = port->diagnose(connected, config.mixedPort, config.tun.enable);
    const LocalDiagnosis diagnosis = co_await std::move(diagnosing);
    if (!*alive) co_return;
    // Result and flag change together, giving one signal. The flag has to be down before a repeat
    // for a changed language, or the guard at the top would turn that repeat away.
    change([&](DetectionPageState& s) {
        s.diagnosis = diagnosis;
        s.diagRunning = false;
    });
    // The language changed while it ran: it speaks the old one.
    if (AppLocalizations::currentLocaleName() != language) runForView(runDiag(), this, [] {});
}

// Resets the proxy with the port and bypass domains of the current proxy state, then diagnoses
// again so the card shows the outcome. The resetting flag turns away a second click meanwhile.
QCoro::Task<void> DetectionRun::resetOwnSystemProxy() {
    if (page_.resetting) co_return;
    DetectionPort* port = port_;
    if (!port) co_return;
    const std::shared_ptr<bool> alive = alive_;
    change([](DetectionPageState& s) { s.resetting = true; });
    const ProxyState proxy = state_.read(proxyStateProvider);
    auto resetting = port->resetOwnSystemProxy(int(proxy.port), proxy.bassDomain);
    co_await std::move(resetting);
    if (!*alive) co_return;
    change([](DetectionPageState& s) { s.resetting = false; });
    auto diagnosing = runDiag();
    co_await std::move(diagnosing);
}

} // namespace qv
