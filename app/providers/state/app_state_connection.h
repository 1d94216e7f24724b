#pragma once

// The running connection: its run time, the traffic samples and totals, whether TUN was really granted, the
// core link's state, the local address and the exit-address check counter.

#include "base/state.h"
#include "models/app_state.h"

namespace qv {

// Milliseconds since the connection started; none while it is stopped.
class RunTime : public AutoDisposeNotifierMixin<std::optional<qint64>> {};
class Traffics : public AutoDisposeNotifierMixin<FixedList<Traffic>> {
public:
    void addTraffic(const Traffic& traffic);
    // A new empty list with the same bound.
    void clear();
};
class TotalTraffic : public AutoDisposeNotifierMixin<Traffic> {};
// TUN really granted to the running core.
class RealTunEnable : public AutoDisposeNotifierMixin<bool> {};
// The state of the core link; before any seed, disconnected.
class CoreStatusNotifier : public AutoDisposeNotifierMixin<CoreStatus> {
public:
    CoreStatus build() override { return CoreStatus::disconnected; }
};
class LocalIp : public AutoDisposeNotifierMixin<std::optional<QString>> {};
class CheckIpNum : public AutoDisposeNotifierMixin<int> {
public:
    void add() { setValue(value() + 1); }
};
// Where the core listens ("127.0.0.1:7890") while the system proxy is to carry the connection on a desktop
// without proxy settings, where nothing could be set; none otherwise. The connection's check finds it.
class DesktopProxyUnset : public AutoDisposeNotifierMixin<std::optional<QString>> {};

extern const NotifierProvider<RunTime> runTimeProvider;
extern const NotifierProvider<Traffics> trafficsProvider;
extern const NotifierProvider<TotalTraffic> totalTrafficProvider;
extern const NotifierProvider<RealTunEnable> realTunEnableProvider; // released when unwatched
extern const NotifierProvider<CoreStatusNotifier> coreStatusProvider;
extern const NotifierProvider<LocalIp> localIpProvider;
extern const NotifierProvider<CheckIpNum> checkIpNumProvider;
extern const NotifierProvider<DesktopProxyUnset> desktopProxyUnsetProvider;

} // namespace qv
