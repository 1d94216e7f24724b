#pragma once

// Follows the machine's network connectivity: each new report keeps the current Wi-Fi name (which decides
// suspension) and goes to the root's connectivity handler. Reports come from QNetworkInformation where a
// backend runs (NetworkManager here).

#include "base/state.h"
#include "enum/enum.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;

namespace qv {

// The connectivity facility: reports the kinds present, only when they differ from the previous report.
class ConnectivitySource {
public:
    using Listener = std::function<void(const QList<ConnectivityKind>& kinds)>;
    virtual ~ConnectivitySource() = default;
    void setListener(Listener listener) { listener_ = std::move(listener); }

protected:
    void report(const QList<ConnectivityKind>& kinds) {
        if (listener_) listener_(kinds);
    }

private:
    Listener listener_;
};

// A network interface as the VPN detection sees it.
struct NetworkInterfaceInfo {
    QString name;
    bool up = false; // up and running (carrier present)
    bool pointToPoint = false;
};
using InterfaceLister = std::function<QList<NetworkInterfaceInfo>()>;
QList<NetworkInterfaceInfo> systemInterfaces();

// Whether one of the interfaces is a tunnel that is up: a point-to-point link or a device named as tunnel
// drivers name theirs (tun, WireGuard, PPP, IPsec). The client's own TUN device counts too: its coming and
// going is a VPN change.
bool hasVpnInterface(const QList<NetworkInterfaceInfo>& interfaces);

// QNetworkInformation's reachability and transport medium as kinds, and the VPN kind while a tunnel
// interface is up (the backend here never names a VPN). Link changes come from a netlink socket, so a tunnel
// that comes or goes is reported without polling.
class NetworkInformationConnectivity final : public ConnectivitySource {
public:
    explicit NetworkInformationConnectivity(InterfaceLister interfaces = systemInterfaces);
    ~NetworkInformationConnectivity() override;
    // Whether a backend answers here; without one only the VPN kind is ever reported.
    bool isAvailable() const { return available_; }
    QList<ConnectivityKind> current() const;
    // Reads the kinds again and reports them if they changed.
    void refresh();

private:
    void listenForLinkChanges();
    QObject context_;
    InterfaceLister interfaces_;
    bool available_ = false;
    int netlink_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QList<ConnectivityKind> last_;
};

class ConnectivityManager : public QObject {
public:
    using SsidQuery = std::function<QCoro::Task<std::optional<QString>>()>;
    using Handler = std::function<void(const QList<ConnectivityKind>& kinds)>;

    ConnectivityManager(StateContainer& state, ConnectivitySource& source, SsidQuery ssid, Handler handler,
                        QObject* parent = nullptr);
    ~ConnectivityManager() override;

private:
    void onReport(const QList<ConnectivityKind>& kinds);
    QCoro::Task<void> readSsid(quint64 generation);

    StateContainer& state_;
    ConnectivitySource& source_;
    SsidQuery ssid_;
    Handler handler_;
    std::optional<QList<ConnectivityKind>> last_;
    quint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
