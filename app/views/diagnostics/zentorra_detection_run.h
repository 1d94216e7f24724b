#pragma once

// The detection page's checks and what they found, kept beside the page rather than in it: a page released
// while the window is out of sight, and built again when it shows, finds the results and a check under way as
// they were. One for each element host (`of`), made with the first page; it runs everything once on the first
// page's first show, again on "Check all" and 3 s after the connection comes up while a page is built (a
// page released behind a hidden window checks nothing); the diagnosis alone on "Check again". Results replace
// whole lists; what a step finds after the run has gone is dropped.

#include "base/state.h"
#include "zentorra/diagnostics/zentorra_detection.h"
#include "zentorra/diagnostics/zentorra_diagnosis.h"
#include "zentorra/diagnostics/zentorra_latency.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class Clock;
class DetectionPort;
class Timer;
class ViewContext;

struct DetectionPageState {
    QList<UnlockResult> unlockResults;
    std::optional<ExitIpInfo> exitInfo;
    bool running = false;
    bool ipLoading = false;
    QList<LatencyResult> domesticLatency;
    QList<LatencyResult> internationalLatency;
    QList<SplitRouteResult> splitResults;
    std::optional<LocalDiagnosis> diagnosis;
    bool diagRunning = false;
    bool resetting = false;
    // The last full run started while connected: an exit address it found none for was out of reach then,
    // not waiting for a connection.
    bool ranConnected = false;
    bool operator==(const DetectionPageState&) const = default;
};

class DetectionRun : public QObject {
    Q_OBJECT
public:
    // port: none runs nothing.
    DetectionRun(StateContainer& state, Clock& clock, DetectionPort* port);
    ~DetectionRun() override;

    // The run of ctx's element host, made on first use.
    static std::shared_ptr<DetectionRun> of(ViewContext& ctx);
    // A page built over the run, for as long as it lives: only then does a connection that comes up re-run
    // everything.
    void attach(QObject* page);

    const DetectionPageState& state() const { return page_; }
    void setState(DetectionPageState state);
    // Applies change; `changed` follows when it changed anything.
    void change(const std::function<void(DetectionPageState&)>& change);

    // Everything, once: the first page's first show (a page built again finds it done or under way).
    void runOnce();
    QCoro::Task<void> runAll();
    QCoro::Task<void> runDiag();
    QCoro::Task<void> resetOwnSystemProxy();

    // The catalogue texts that results carry, in the language they were found in.
    QStringList resultTexts;

signals:
    void changed();

private:
    QCoro::Task<void> runLatency(std::shared_ptr<DetectionProbes> probes);

    StateContainer& state_;
    DetectionPort* port_;
    Subscription connection_;
    DetectionPageState page_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool ran_ = false;
    bool wasStarted_ = false;
    int pages_ = 0;
    std::unique_ptr<Timer> reconnectTimer_;
};

} // namespace qv
