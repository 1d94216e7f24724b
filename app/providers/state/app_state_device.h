#pragma once

// What the machine reports: the installed applications, the Wi-Fi name, and the battery-optimisation and
// location permissions.

#include "base/state.h"
#include "models/app_state.h"
#include "packages/wifi_ssid.h"

namespace qv {

// An installed application; nothing lists them on this platform.
struct Package {
    static constexpr std::string_view kTypeName = "Package";
    QString packageName;
    QString label;
    bool operator==(const Package&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("packageName", &Package::packageName), field("label", &Package::label)};
    }
};
class Packages : public AutoDisposeNotifierMixin<QList<Package>> {};
class CurrentSSID : public AutoDisposeNotifierMixin<std::optional<QString>> {};
class BatteryOptimizationDisable : public AutoDisposeNotifierMixin<bool> {};
class LocationPermissions : public AutoDisposeNotifierMixin<WifiSsidPermission> {
public:
    WifiSsidPermission build() override { return WifiSsidPermission::denied; }
};

extern const NotifierProvider<Packages> packagesProvider;
extern const NotifierProvider<CurrentSSID> currentSSIDProvider;
extern const NotifierProvider<BatteryOptimizationDisable> batteryOptimizationDisableProvider;
extern const NotifierProvider<LocationPermissions> locationPermissionsProvider;

} // namespace qv
