/*
 * Runs the exit-address lookup and turns its answer into the card's state. startCheck debounces
 * requests into checkIp, which opens a session (a new generation number and cancel token), shows
 * loading, waits for the lookup and writes the result only while its session is still the current
 * one. An answer without an address leaves the loading state up until a timer ends it.
 */
#include "providers/setup/network_detection.h"

#include "base/throttle.h"
#include "models/print.h"
#include "models/record_text.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"

namespace qv {

const NotifierProvider<NetworkDetection> networkDetectionProvider{"networkDetectionProvider",
                                                                  Lifetime::wholeRun};

NetworkDetectionState NetworkDetection::build() {
    // Disposal goes through the same reset as a new check: the timer is cancelled, the lookup's
    // token is cancelled, and the generation moves on.
    ref().onDispose([this] { resetCheckSession(std::nullopt); });
    return NetworkDetectionState{};
}

void NetworkDetection::startCheck() {
    debouncer().call(
        FunctionTag::checkIp,
        [this, guard = mountGuard()] {
            if (guard) checkIp(); // not awaited
        },
        kQuietMs);
}

quint64 NetworkDetection::resetCheckSession(std::optional<CancelToken> token) {
    cancelTimeoutTimer();
    ++generation_;
    // The new token is in place before the old one is cancelled, so whatever the cancel sets off
    // already sees the new session.
    std::optional<CancelToken> replaced = std::exchange(token_, std::move(token));
    if (replaced) replaced->cancel();
    return generation_;
}

void NetworkDetection::cancelTimeoutTimer() {
    if (timeout_) Clock::instance().cancel(*timeout_);
    timeout_.reset();
}

void NetworkDetection::delayTimeoutDisplay(quint64 generation) {
    cancelTimeoutTimer();
    timeout_ = Clock::instance().schedule(kTimeoutDisplayMs, [this, generation, guard = mountGuard()] {
        if (!guard) return;
        timeout_.reset();
        if (generation_ != generation || value().ipInfo) return;
        setValue(NetworkDetectionState{false, std::nullopt});
    });
}

QCoro::Task<void> NetworkDetection::checkIp() {
    StateContainer& c = ref().container();
    if (!c.read(initProvider)) co_return;
    const bool connected = c.read(isStartProvider);
    // An empty lastConnected_ does not equal false, so the first check gets past this test. The
    // skip needs an earlier check made while disconnected whose address is still held.
    if (!connected && lastConnected_ == false && value().ipInfo) co_return;
    const std::shared_ptr<ActionServices> services = c.read(actionServicesProvider);
    if (!services || !services->checkIp) co_return;
    const CancelToken token;
    const quint64 generation = resetCheckSession(token);
    const MountGuard guard = mountGuard();
    commonPrint().log(QStringLiteral("checkIp start"));
    setValue(NetworkDetectionState{true, std::nullopt});
    lastConnected_ = connected;
    auto checking = services->checkIp(token);
    const Outcome<std::optional<IpInfo>> result = co_await std::move(checking);
    const std::optional<IpInfo> info = result.ok() ? result.value() : std::nullopt;
    commonPrint().log(QStringLiteral("checkIp res: ") + (result.ok() ? QString() : result.failure().text) +
                      (info ? QStringLiteral(" ") + text::toText(*info) : QString()));
    // A newer check owns the state. The lookup cancels its own token once it has an answer, so the handle is
    // compared, not its cancelled flag.
    if (!guard || generation_ != generation || !token_ || !(*token_ == token)) co_return;
    // A failed lookup and a successful one without an address both end here, with the card still
    // loading.
    if (!info) {
        delayTimeoutDisplay(generation);
        co_return;
    }
    setValue(NetworkDetectionState{false, info});
}

} // namespace qv
