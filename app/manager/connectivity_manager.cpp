/*
 * Reduces the machine's network state to a list of kinds and passes changes on to the Wi-Fi name
 * state and a handler. Qt's signals and netlink messages both end in refresh, which reads
 * everything again and compares it with the previous list. ConnectivityManager receives the
 * reports as the source's listener and starts a name query for each new one that contains Wi-Fi. A
 * generation number decides which query may still write its answer. The source must outlive the
 * manager, whose destructor still calls it.
 */
#include "manager/connectivity_manager.h"

#include "models/print.h"
#include "providers/state/app_state_device.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qv {

QList<NetworkInterfaceInfo> systemInterfaces() {
    QList<NetworkInterfaceInfo> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        // Either sign marks a point-to-point link: the interface flag or the PPP type.
        out.append({i.name(),
                    flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning),
                    flags.testFlag(QNetworkInterface::IsPointToPoint) || i.type() == QNetworkInterface::Ppp});
    }
    return out;
}

// The match is anchored at the start of the name, so "utun3" needs its own prefix beside "tun". An
// interface that is down is skipped before either test: "tun0" counts only while it is up.
bool hasVpnInterface(const QList<NetworkInterfaceInfo>& interfaces) {
    static const char* const prefixes[] = {"tun", "utun", "wg", "ppp", "ipsec"};
    for (const NetworkInterfaceInfo& i : interfaces) {
        if (!i.up) continue;
        if (i.pointToPoint) return true;
        for (const char* prefix : prefixes)
            if (i.name.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

NetworkInformationConnectivity::NetworkInformationConnectivity(InterfaceLister interfaces)
    : interfaces_(std::move(interfaces)) {
    available_ = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
    // Taken as the baseline without a report; the first report comes with the first later change.
    last_ = current();
    // Comes before the availability test, so that tunnels are noticed even where no backend runs.
    listenForLinkChanges();
    if (!available_) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    // This class is no QObject, so context_ stands in as the receiver and its destruction ends the
    // connections.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, [this] { refresh(); });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, &context_, [this] { refresh(); });
}

NetworkInformationConnectivity::~NetworkInformationConnectivity() {
#ifdef Q_OS_LINUX
    delete notifier_; // before its socket closes
    if (netlink_ >= 0) ::close(netlink_);
#endif
}

QList<ConnectivityKind> NetworkInformationConnectivity::current() const {
    QList<ConnectivityKind> kinds;
    QNetworkInformation* info = QNetworkInformation::instance();
    // Only Disconnected rules a medium out; an unknown or merely local reachability still counts
    // as a connection.
    if (info && info->reachability() != QNetworkInformation::Reachability::Disconnected) {
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            kinds = {ConnectivityKind::wifi};
            break;
        case QNetworkInformation::TransportMedium::Ethernet:
            kinds = {ConnectivityKind::ethernet};
            break;
        case QNetworkInformation::TransportMedium::Cellular:
            kinds = {ConnectivityKind::mobile};
            break;
        case QNetworkInformation::TransportMedium::Bluetooth:
            kinds = {ConnectivityKind::bluetooth};
            break;
        default:
            kinds = {ConnectivityKind::other};
        }
    }
    // The medium always comes before the VPN, because lists are compared in order. Wi-Fi with a
    // tunnel gives {wifi, vpn}, a tunnel alone {vpn}, and nothing at all {none}, so the result is
    // never empty.
    if (interfaces_ && hasVpnInterface(interfaces_())) kinds.append(ConnectivityKind::vpn);
    if (kinds.isEmpty()) kinds = {ConnectivityKind::none};
    return kinds;
}

void NetworkInformationConnectivity::refresh() {
    const QList<ConnectivityKind> now = current();
    if (now == last_) return;
    // Stored before the report, so that a listener calling refresh again finds no difference and
    // does not loop.
    last_ = now;
    report(now);
}

void NetworkInformationConnectivity::listenForLinkChanges() {
#ifdef Q_OS_LINUX
    // Non-blocking lets the reading loop below end when the queue is empty; close-on-exec keeps
    // the socket out of started programs.
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    // Without the socket, refreshes still come from the backend's signals, if there is one.
    if (netlink_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(netlink_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(netlink_);
        netlink_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(netlink_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, &context_, [this] {
        // The messages only say that some link changed; the interfaces are read again whole.
        char buffer[8192];
        // The queue is emptied first, so a burst of messages costs one refresh. An error also ends
        // the loop, and the refresh follows all the same.
        while (::recv(netlink_, buffer, sizeof buffer, 0) > 0) {
        }
        refresh();
    });
#endif
}

ConnectivityManager::ConnectivityManager(StateContainer& state, ConnectivitySource& source, SsidQuery ssid,
                                         Handler handler, QObject* parent)
    : QObject(parent), state_(state), source_(source), ssid_(std::move(ssid)), handler_(std::move(handler)) {
    source_.setListener([this](const QList<ConnectivityKind>& kinds) { onReport(kinds); });
}

ConnectivityManager::~ConnectivityManager() {
    *alive_ = false;
    // The listener holds a plain this, so it has to be replaced before the manager goes.
    source_.setListener({});
}

void ConnectivityManager::onReport(const QList<ConnectivityKind>& kinds) {
    // last_ starts empty rather than as an empty list, so the first report always passes.
    if (last_ == kinds) return;
    last_ = kinds;
    // Raised for reports without Wi-Fi too. If Wi-Fi starts query 1 and a disconnection then makes
    // the generation 2, the late answer finds 1 != 2 and cannot bring the old name back.
    const quint64 generation = ++generation_;
    if (kinds.contains(ConnectivityKind::wifi)) {
        // Not awaited, so the handler below may run before the new name is known.
        readSsid(generation);
    } else {
        state_.notifier(currentSSIDProvider).setValue(std::nullopt);
    }
    if (handler_) handler_(kinds);
}

QCoro::Task<void> ConnectivityManager::readSsid(quint64 generation) {
    // A copy of the pointer in the coroutine's frame can be read after the manager is destroyed,
    // and is tested before generation_ for that reason.
    auto alive = alive_;
    std::optional<QString> name;
    try {
        auto asking = ssid_();
        name = co_await std::move(asking);
    } catch (const std::exception& e) {
        // The previous name stays.
        commonPrint().log(QStringLiteral("Wi-Fi name query failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        co_return;
    }
    // A later report has taken over: its answer, not this one, decides.
    if (!*alive || generation != generation_) co_return;
    // An empty answer is written as well and clears the name.
    state_.notifier(currentSSIDProvider).setValue(name);
    commonPrint().log(QStringLiteral("Wi-Fi connected"));
}

} // namespace qv
