#pragma once

// The exit-address card's state: when a check runs, how an overlapping check is cancelled, how a late answer
// is dropped, and when the card turns from loading to a time-out.

#include "base/state.h"
#include "corelink/request.h"
#include "models/view_dashboard.h"

#include <QCoroTask>

#include <optional>

namespace qv {

class NetworkDetection : public AutoDisposeNotifierMixin<NetworkDetectionState> {
public:
    static constexpr qint64 kQuietMs = 300;
    static constexpr qint64 kTimeoutDisplayMs = 2'000;

    NetworkDetectionState build() override;
    // A burst of requests starts one check, kQuietMs after the last of them.
    void startCheck();
    QCoro::Task<void> checkIp();

private:
    quint64 resetCheckSession(std::optional<CancelToken> token);
    void delayTimeoutDisplay(quint64 generation);
    void cancelTimeoutTimer();

    quint64 generation_ = 0;
    std::optional<CancelToken> token_;
    std::optional<Clock::TimerId> timeout_;
    std::optional<bool> lastConnected_;
};
extern const NotifierProvider<NetworkDetection> networkDetectionProvider;

} // namespace qv
