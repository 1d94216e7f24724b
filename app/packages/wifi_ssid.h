#pragma once

// The Wi-Fi binding: channel "wifi_ssid", method "getSsid", answered with the current Wi-Fi name or none.
// Its native half here asks NetworkManager through nmcli (argument lists only); without NetworkManager, or
// when no Wi-Fi connection is active, the answer is none.

#include "enum/enum_traits.h"
#include "packages/method_channel.h"
#include "packages/system_command.h"

#include <QNetworkInterface>

#include <memory>
#include <optional>

namespace qv {

// The binding's permission state; no call on this platform reads or changes it.
enum class WifiSsidPermission { granted, denied };
QV_ENUM_INFO(WifiSsidPermission, "WifiSsidPermission", {"granted", "granted"}, {"denied", "denied"});

class WifiSsidManager {
public:
    static constexpr char kChannel[] = "wifi_ssid";

    // The current Wi-Fi name, or none. Throws the channel's error when the native half is missing.
    QCoro::Task<std::optional<QString>> getSsid() const;

private:
    MethodChannel channel_{QString::fromLatin1(kChannel)};
};

// The native half on NetworkManager: the SSID of the active Wi-Fi connection from
// `nmcli -t -f ACTIVE,SSID device wifi list --rescan no`.
class NmcliWifiSsid {
public:
    explicit NmcliWifiSsid(std::shared_ptr<CommandRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<std::optional<QString>> currentSsid();
    // Registers this as the native half of "wifi_ssid".
    static void install(std::shared_ptr<NmcliWifiSsid> layer);

    static QStringList arguments();
    // The SSID of the line whose first field is "yes", in nmcli's terse form (":" and "\" escaped).
    static std::optional<QString> parseTerse(const QString& output);

private:
    std::shared_ptr<CommandRunner> runner_;
};

// The two interface helpers of the local-address lookup.
namespace NetworkInterfaceExt {
// The lower-cased name contains "wlan" or "wi-fi", or is "en0" or "eth0".
bool isWifi(const QString& interfaceName);
inline bool isWifi(const QNetworkInterface& i) {
    return isWifi(i.name());
}

// One interface as the local-address lookup reads it.
struct LocalInterface {
    QString name;
    QList<QHostAddress> addresses;
};

// Whether any of the interface's addresses is an IPv4 address.
bool includesIPv4(const LocalInterface& i);
// The machine's preferred local address as text: Wi-Fi interfaces before the others, and among equals those
// with an IPv4 address first; of the first that has an address, its first IPv4 address, else its first IPv6
// one. Loopback and link-local addresses do not count. Empty when no interface has one.
QString preferredLocalAddress(const QList<LocalInterface>& interfaces);
// The same over the interfaces that are up, the loopback interface left out.
QString localIpAddress();
} // namespace NetworkInterfaceExt

} // namespace qv
