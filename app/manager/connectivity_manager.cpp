#include "manager/connectivity_manager.h"

#include "common/print.h"
#include "providers/app_state.h"

#include <QNetworkInformation>

namespace qv {

NetworkInformationConnectivity::NetworkInformationConnectivity() {
    available_ = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
    if (!available_) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    last_ = current();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, [this] { check(); });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, &context_, [this] { check(); });
}

QList<ConnectivityKind> NetworkInformationConnectivity::current() const {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return {ConnectivityKind::none};
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityKind::none};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::ethernet};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::bluetooth};
    default:
        return {ConnectivityKind::other};
    }
}

void NetworkInformationConnectivity::check() {
    const QList<ConnectivityKind> now = current();
    if (now == last_) return;
    last_ = now;
    report(now);
}

ConnectivityManager::ConnectivityManager(StateContainer& state, ConnectivitySource& source, SsidQuery ssid,
                                         Handler handler, QObject* parent)
    : QObject(parent), state_(state), source_(source), ssid_(std::move(ssid)), handler_(std::move(handler)) {
    source_.setListener([this](const QList<ConnectivityKind>& kinds) { onReport(kinds); });
}

ConnectivityManager::~ConnectivityManager() {
    *alive_ = false;
    source_.setListener({});
}

void ConnectivityManager::onReport(const QList<ConnectivityKind>& kinds) {
    if (last_ == kinds) return;
    last_ = kinds;
    const quint64 generation = ++generation_;
    if (kinds.contains(ConnectivityKind::wifi)) {
        readSsid(generation);
    } else {
        state_.notifier(currentSSIDProvider).setValue(std::nullopt);
    }
    if (handler_) handler_(kinds);
}

QCoro::Task<void> ConnectivityManager::readSsid(quint64 generation) {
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
    state_.notifier(currentSSIDProvider).setValue(name);
    commonPrint().log(QStringLiteral("Wi-Fi connected"));
}

} // namespace qv
