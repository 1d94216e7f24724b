#pragma once

// The client's end of the core pipe: it has the native bridge serve the pipe under the run's name, turns the
// bridge's frames into connection state and a stream of the core's messages, and sends the client's messages.

#include "base/completion.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class IpcFrameStream;

// The pipe name of this run: "\\.\pipe\ZentorraCore_" and a nonce drawn once per run from the system's secure
// generator (below 2^30, in base 36 without padding).
QString windowsPipeName();

class IPCCoreTransport : public std::enable_shared_from_this<IPCCoreTransport> {
public:
    // How long waitConnected waits for the core.
    static constexpr qint64 kConnectWaitMs = 20'000;
    // How long init waits for the bridge to report that it listens.
    static constexpr qint64 kReadyWaitMs = 10'000;

    using DataListener = std::function<void(const QByteArray&)>;
    using ConnectionListener = std::function<void(std::optional<bool>)>; // none: the broadcast was closed

    explicit IPCCoreTransport(QString pipeName);
    ~IPCCoreTransport();
    IPCCoreTransport(const IPCCoreTransport&) = delete;
    IPCCoreTransport& operator=(const IPCCoreTransport&) = delete;

    const QString& pipeName() const { return pipeName_; }

    // Starts the bridge's pipe server and waits for it to listen. A failing start is logged and rethrown; a
    // bridge that does not report ready in time counts as a failing start.
    QCoro::Task<void> init();

    // The data channel's one listener: the payloads of data frames in arrival order; what came before it was
    // set is handed over at once.
    void setDataListener(DataListener listener);

    // Sends one message as UTF-8 without waiting for the bridge's answer.
    void send(const QString& text);

    // Whether the core is connected, waiting up to kConnectWaitMs for it.
    QCoro::Task<bool> waitConnected();
    // Ends the waits of waitConnected now, as a core that never came: a stop need not wait behind a start.
    void abandonConnectionWaits();

    // Marks the link down at once, without waiting for the bridge.
    void disconnected();

    // Ends the transport for good: stops the pipe server and closes both channels.
    QCoro::Task<void> close();

    // Run after each disconnected frame.
    void setDisconnectCallback(std::function<void()> callback) { disconnectCallback_ = std::move(callback); }

    // The connected signal of the moment: completes at the first connected frame, replaced at each
    // disconnect.
    Completion<> connectedSignal() const { return connectedSignal_; }
    bool isReady() const { return readySignal_.isCompleted(); }
    bool isConnected() const { return connected_; }

    // The connection broadcast: true at each connected frame, false at each disconnect, from now on.
    quint64 addConnectionListener(ConnectionListener listener);
    void removeConnectionListener(quint64 id);

    // One frame of the bridge: the type byte and the payload.
    void handleFrame(const QByteArray& frame);

private:
    void broadcast(bool connected);
    // Replaces the connected signal once it has completed.
    void renewConnectedSignal();
    void cancelSubscription();
    static QCoro::Task<bool> bridgeConnected();

    QString pipeName_;
    // The data channel.
    std::vector<QByteArray> dataBuffer_;
    DataListener dataListener_;
    bool dataClosed_ = false;
    // The frame subscription.
    std::shared_ptr<IpcFrameStream> stream_;
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection errorConnection_;
    Completion<> connectedSignal_;
    Completion<> readySignal_;
    bool connected_ = false;
    // The connection broadcast.
    std::map<quint64, ConnectionListener> connectionListeners_;
    std::vector<Completion<bool>> connectionWaits_; // of waitConnected, till they end
    quint64 nextListener_ = 1;
    bool broadcastClosed_ = false;
    std::function<void()> disconnectCallback_;
};

} // namespace qv
