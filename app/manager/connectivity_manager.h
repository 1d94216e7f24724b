#pragma once
// Layer: gui.

// Follows the machine's network connectivity: each new report keeps the current Wi-Fi name (which decides
// suspension) and goes to the root's connectivity handler. Reports come from QNetworkInformation where a
// backend runs (NetworkManager here).

#include "common/state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace qv {

enum class ConnectivityKind { wifi, vpn, ethernet, mobile, bluetooth, none, other };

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

// QNetworkInformation's reachability and transport medium as kinds.
class NetworkInformationConnectivity final : public ConnectivitySource {
public:
    NetworkInformationConnectivity();
    // Whether a backend answers here; without one no report ever comes.
    bool isAvailable() const { return available_; }
    QList<ConnectivityKind> current() const;

private:
    void check();
    QObject context_;
    bool available_ = false;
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
