/*
 * Runs delay tests against a probe and writes the results to the delay store. A test first
 * resolves the proxy and URL really measured, marks the pair as running, retries once on a poor
 * reply and stores a smoothed value. Batches share one cursor among a fixed number of workers.
 * While a user test is pending, and for a while after it, the core's own results for the same pair
 * are dropped. Coroutines and timers hold a weak reference to alive_ and check it after waiting,
 * before touching the engine.
 */
#include "providers/proxies/delay_test.h"

#include "core/core_controller.h"
#include "models/utils.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace qv {

QCoro::Task<Delay> CoreDelayProbe::getDelay(QString testUrl, QString proxyName) {
    auto asking = core_.getDelay(std::move(testUrl), std::move(proxyName));
    co_return co_await std::move(asking);
}

// Shared by the workers of one batch and owned through a shared_ptr, so it remains valid for a
// worker that resumes after the engine has gone.
struct BatchState {
    QList<Proxy> proxies;
    std::optional<QString> testUrl;
    qsizetype cursor = 0;
    int inFlight = 0;
    std::exception_ptr error;
};

DelayTestEngine::DelayTestEngine(StateContainer& state, DelayProbe& probe, Clock& clock)
    : state_(state), probe_(probe), clock_(clock) {}

std::pair<QString, QString> DelayTestEngine::resolve(const QString& proxyName,
                                                     const std::optional<QString>& testUrl) {
    const SelectedProxyState real = computeRealSelectedProxyState(proxyName, state_.read(groupsProvider),
                                                                  state_.read(selectedMapProvider));
    const QString fallback = state_.read(appSettingProvider).testUrl;
    // The candidates are offered in this order: the URL found with the real proxy, the caller's,
    // then the one from the settings.
    return {real.proxyName, takeFirstValid(real.testUrl, {testUrl, fallback})};
}

bool DelayTestEngine::isHeldByUserTest(const QString& testUrl, const QString& proxyName) const {
    return pendingUserTests_.contains(key(testUrl, proxyName));
}

// Reports the lowest of the last three good samples for a pair. After 120, 90, 150 the result is
// 90; a further 200 pushes out 120 and leaves 90, and 180 then pushes out 90 and gives 150. A
// missing, zero or negative value clears the samples and passes through unchanged.
Delay DelayTestEngine::smooth(const Delay& delay) {
    const QString k = key(delay.url, delay.name);
    const qint64 value = delay.value.value_or(-1);
    if (value <= 0) {
        samples_.remove(k);
        return delay;
    }
    QList<qint64>& list = samples_[k];
    list.append(value);
    if (list.size() > kSamples) list.removeFirst();
    Delay out = delay;
    out.value = *std::min_element(list.cbegin(), list.cend());
    return out;
}

// Each test releases only its own count. With two tests on one pair the count is 2: the first
// timer lowers it to 1 and the pair stays held, the second removes it.
void DelayTestEngine::releaseLater(const QString& k) {
    std::weak_ptr<bool> alive = alive_;
    clock_.schedule(kUserHoldMs, [this, alive, k] {
        if (alive.expired()) return;
        const int left = pendingUserTests_.value(k, 1) - 1;
        if (left <= 0)
            pendingUserTests_.remove(k);
        else
            pendingUserTests_.insert(k, left);
    });
}

QCoro::Task<void> DelayTestEngine::proxyDelayTest(Proxy proxy, std::optional<QString> testUrl) {
    const auto [name, url] = resolve(proxy.name, testUrl);
    if (name.isEmpty()) co_return;
    auto running = runTest(name, url);
    co_await std::move(running);
}

QCoro::Task<void> DelayTestEngine::runTest(QString name, QString url) {
    // The engine may go (the client ends) while a probe or the pause before the retry is pending: nothing of
    // it is touched after that.
    const std::weak_ptr<bool> alive = alive_;
    const QString k = key(url, name);
    // Counted before the first suspension, so a result pushed by the core during the probe is
    // already kept out.
    pendingUserTests_.insert(k, pendingUserTests_.value(k, 0) + 1);
    try {
        auto& store = state_.notifier(delayDataSourceProvider);
        // A delay of 0 marks the test as running until the result replaces it.
        store.setDelay(Delay{name, url, 0});
        auto first = probe_.getDelay(url, name);
        Delay reply = co_await std::move(first);
        if (alive.expired()) co_return;
        if (!reply.value || *reply.value <= 0) {
            co_await sleepFor(kRetryAfterMs, clock_);
            if (alive.expired()) co_return;
            auto second = probe_.getDelay(url, name);
            reply = co_await std::move(second);
            if (alive.expired()) co_return;
            // A final 0 would read as a test still running; it is a test that gave nothing.
            if (reply.value && *reply.value == 0) reply.value = -1;
        }
        // The reply is filed under the pair that was asked for, so it replaces the running mark
        // whatever name and URL the probe returned.
        reply.name = name;
        reply.url = url;
        state_.notifier(delayDataSourceProvider).setDelay(smooth(reply));
    } catch (...) {
        if (alive.expired()) co_return;
        // The hold is released on failure too; otherwise the core's results for this pair would
        // stay blocked for good.
        releaseLater(k);
        throw;
    }
    releaseLater(k);
}

QCoro::Task<void> DelayTestEngine::worker(std::shared_ptr<BatchState> batch) {
    const std::weak_ptr<bool> alive = alive_;
    while (!alive.expired()) {
        // Reads and advances the cursor without suspending in between, so no two workers take the
        // same proxy.
        const qsizetype at = batch->cursor++;
        if (at >= batch->proxies.size()) co_return;
        ++batch->inFlight;
        peakInFlight_ = std::max(peakInFlight_, batch->inFlight);
        try {
            auto test = proxyDelayTest(batch->proxies.at(at), batch->testUrl);
            co_await std::move(test);
        } catch (...) {
            --batch->inFlight;
            // Keeps the first error only. This worker ends, while the others go on through the
            // remaining proxies.
            if (!batch->error) batch->error = std::current_exception();
            co_return;
        }
        --batch->inFlight;
    }
}

QCoro::Task<void> DelayTestEngine::delayTest(QList<Proxy> proxies, std::optional<QString> testUrl) {
    auto batch = std::make_shared<BatchState>();
    batch->proxies = std::move(proxies);
    batch->testUrl = std::move(testUrl);
    // Five proxies get five workers, thirty get twelve. An empty list gets none and still bumps
    // the sort counter.
    const int workers = int(std::min<qsizetype>(kBatchWorkers, batch->proxies.size()));
    std::vector<QCoro::Task<void>> running;
    running.reserve(workers);
    for (int i = 0; i < workers; ++i)
        running.push_back(worker(batch));
    const std::weak_ptr<bool> alive = alive_;
    for (auto& task : running)
        co_await std::move(task);
    if (alive.expired()) co_return;
    // Rethrown only after all workers have finished, and the sort counter is then not bumped.
    if (batch->error) std::rethrow_exception(batch->error);
    state_.notifier(sortNumProvider).add();
}

QCoro::Task<void> DelayTestEngine::autoTestUntested(QString groupName, QList<Proxy> proxies,
                                                    std::optional<QString> testUrl) {
    if (proxies.isEmpty() || !state_.read(isStartProvider)) co_return;
    const qint64 now = clock_.monotonicMillis();
    // A group stamped at 10,000 ms is skipped at 309,999 and may be tested again from 310,000.
    if (const auto it = autoTestedAt_.constFind(groupName);
        it != autoTestedAt_.cend() && now - *it < kAutoTestIntervalMs)
        co_return;

    // These references into the state are used only up to the end of the loop, with no suspension
    // in between that could let the state change under them.
    const QList<Group>& groups = state_.read(groupsProvider);
    const GroupIndex index(groups);
    const auto& selected = state_.read(selectedMapProvider);
    const QString fallback = state_.read(appSettingProvider).testUrl;
    const DelayMap& delays = state_.read(delayDataSourceProvider);
    QList<Proxy> untested;
    for (const Proxy& p : proxies) {
        const SelectedProxyState real = computeRealSelectedProxyState(p.name, index, selected);
        const QString url = takeFirstValid(real.testUrl, {testUrl, fallback});
        const auto* inner = delays.find(url);
        const auto* value = inner ? inner->find(real.proxyName) : nullptr;
        if (!value || !*value) untested.append(p);
    }
    if (untested.isEmpty()) co_return;
    // Stamped before the batch is awaited, so a second call during the run is turned away. A call
    // that finds nothing untested leaves the stamp as it was.
    autoTestedAt_.insert(groupName, now);
    auto batch = delayTest(std::move(untested), std::move(testUrl));
    co_await std::move(batch);
}

void DelayTestEngine::onCoreDelayEvent(const Delay& delay) {
    if (pendingUserTests_.contains(key(delay.url, delay.name))) return;
    auto& store = state_.notifier(delayDataSourceProvider);
    if (!delay.value || *delay.value <= 0) {
        samples_.remove(key(delay.url, delay.name));
        // Stored without a value, not as -1, so autoTestUntested counts the proxy as untested
        // again.
        store.setDelay(Delay{delay.name, delay.url, std::nullopt});
        return;
    }
    store.setDelay(smooth(delay));
}

} // namespace qv
