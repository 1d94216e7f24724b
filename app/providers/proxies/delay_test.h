#pragma once

// Delay tests: single tests started by the user, batches of a whole group, automatic tests of a group's
// untested proxies, and the results the core pushes by itself. Every result goes into the delay store,
// from which the proxy cards read.

#include "base/clock.h"
#include "base/state.h"
#include "models/core_payloads.h"

#include <QCoroTask>
#include <QHash>

#include <memory>
#include <optional>

namespace qv {

class CoreController;

// Where a delay is measured. A request without a reply yields the value -1; it never throws for that.
class DelayProbe {
public:
    virtual ~DelayProbe() = default;
    virtual QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName) = 0;
};

class CoreDelayProbe final : public DelayProbe {
public:
    explicit CoreDelayProbe(CoreController& core) : core_(core) {}
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName) override;

private:
    CoreController& core_;
};

class DelayTestEngine {
public:
    static constexpr int kBatchWorkers = 12;
    static constexpr qint64 kRetryAfterMs = 600;
    // How long after a user test the core's own results for that proxy are kept out.
    static constexpr qint64 kUserHoldMs = 2000;
    static constexpr qint64 kAutoTestIntervalMs = 300'000;
    static constexpr int kSamples = 3;

    DelayTestEngine(StateContainer& state, DelayProbe& probe, Clock& clock = Clock::instance());

    // Tests the proxy really in use behind `proxy` (nested groups followed) under its test URL.
    QCoro::Task<void> proxyDelayTest(Proxy proxy, std::optional<QString> testUrl);
    // At most kBatchWorkers tests in flight, started in list order; bumps the sort counter at the end.
    QCoro::Task<void> delayTest(QList<Proxy> proxies, std::optional<QString> testUrl);
    // Tests the untested proxies of a group, at most once per kAutoTestIntervalMs per group name, and
    // only while the connection is on.
    QCoro::Task<void> autoTestUntested(QString groupName, QList<Proxy> proxies,
                                       std::optional<QString> testUrl);
    // A delay the core pushed by itself.
    void onCoreDelayEvent(const Delay& delay);

    // The proxy name and test URL a test of `proxyName` really measures.
    std::pair<QString, QString> resolve(const QString& proxyName, const std::optional<QString>& testUrl);
    bool isHeldByUserTest(const QString& testUrl, const QString& proxyName) const;
    // The most tests of one batch that were in flight at once, since the engine was made.
    int peakBatchInFlight() const { return peakInFlight_; }

private:
    static QString key(const QString& url, const QString& name) { return url + QLatin1Char('|') + name; }
    Delay smooth(const Delay& delay);
    void releaseLater(const QString& key);
    QCoro::Task<void> runTest(QString name, QString url);
    QCoro::Task<void> worker(std::shared_ptr<struct BatchState> batch);

    StateContainer& state_;
    DelayProbe& probe_;
    Clock& clock_;
    QHash<QString, int> pendingUserTests_;
    QHash<QString, QList<qint64>> samples_;
    QHash<QString, qint64> autoTestedAt_; // monotonic milliseconds
    int peakInFlight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
