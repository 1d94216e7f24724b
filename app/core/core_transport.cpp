/*
 * Turns the native bridge's tagged frames into link state, one-shot signals and an ordered stream
 * of payloads, and passes outgoing text to the bridge. init subscribes to the frame stream and
 * waits for the ready frame; handleFrame is then where payloads and connection changes enter.
 * waitConnected combines the state kept here with direct questions to the bridge. close shuts both
 * channels, and no code here opens them again.
 */
#include "core/core_transport.h"

#include "models/print.h"
#include "packages/kelm_api.h"

#include "core_pipe/core_pipe.h"

#include <QRandomGenerator>
#include <utility>

namespace qv {

namespace {} // namespace

// The function-local static is filled on the first call, so later calls return the same name. A
// nonce of 35 becomes "z" and 36 becomes "10"; the largest takes six digits.
QString windowsPipeName() {
    static const QString name = [] {
        const quint32 nonce = QRandomGenerator::system()->bounded(quint32(1) << 30);
        return QString::fromLatin1(pipe::kPipePrefix) + QString::number(nonce, 36);
    }();
    return name;
}

IPCCoreTransport::IPCCoreTransport(QString pipeName) : pipeName_(std::move(pipeName)) {}

IPCCoreTransport::~IPCCoreTransport() {
    cancelSubscription();
}

QCoro::Task<void> IPCCoreTransport::init() {
    auto self = shared_from_this();
    std::shared_ptr<IpcFrameStream> stream;
    try {
        stream = KelmLib::api().restartIpcServer(pipeName_);
    } catch (const std::exception& e) {
        log(QStringLiteral("Failed to start IPC server: ") + QString::fromUtf8(e.what()), LogLevel::error);
        throw;
    }
    // The old subscription goes only after the restart has succeeded: when restartIpcServer
    // throws, stream_ and its connections stay as they were.
    cancelSubscription();
    stream_ = stream;
    // The frame handler holds the transport weakly. The transport owns the stream, so a strong
    // pointer in the stream's connection would form a cycle and keep both alive.
    std::weak_ptr<IPCCoreTransport> weak = self;
    frameConnection_ =
        QObject::connect(stream.get(), &IpcFrameStream::frame, stream.get(), [weak](const QByteArray& frame) {
            if (auto transport = weak.lock()) transport->handleFrame(frame);
        });
    // The subscription stays open after an error: later frames are still handled.
    errorConnection_ =
        QObject::connect(stream.get(), &IpcFrameStream::error, stream.get(),
                         [](const QString& e) { log(QStringLiteral("IPC error: ") + e, LogLevel::error); });

    Completion<> ready = readySignal_;
    auto bounded = ready.within(kReadyWaitMs);
    const std::optional<std::monostate> listening = co_await bounded;
    if (!listening) {
        // A bridge that neither fails nor listens is dead to us: without a subscription nothing half-starts.
        cancelSubscription();
        const QString reason =
            QStringLiteral("the pipe server did not report ready within %1 ms").arg(kReadyWaitMs);
        log(QStringLiteral("Failed to start IPC server: ") + reason, LogLevel::error);
        throw KelmError(reason.toStdString());
    }
}

// Replays buffered payloads oldest first. The exchange empties the buffer before the first call,
// so none is handed over twice. An empty listener leaves the buffer as it is.
void IPCCoreTransport::setDataListener(DataListener listener) {
    dataListener_ = std::move(listener);
    if (!dataListener_) return;
    for (const QByteArray& payload : std::exchange(dataBuffer_, {}))
        dataListener_(payload);
}

void IPCCoreTransport::send(const QString& text) {
    try {
        // Fire and forget: what becomes of the write is not observed here.
        QCoro::Task<void> sending = KelmLib::api().sendIpcMessage(text.toUtf8());
        Q_UNUSED(sending);
    } catch (const std::exception&) {
        // The bridge is not initialised: the message is lost like any write without a core.
    }
}

QCoro::Task<bool> IPCCoreTransport::bridgeConnected() {
    try {
        QCoro::Task<bool> asking = KelmLib::api().isIpcConnected();
        const bool connected = co_await asking;
        co_return connected;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Asks the bridge, then checks the flag, then waits for a connected frame. When the wait times
// out, is abandoned or cannot start because the broadcast is closed, the bridge is asked once more
// and its answer decides, so the result can still be true.
QCoro::Task<bool> IPCCoreTransport::waitConnected() {
    auto self = shared_from_this();
    QCoro::Task<bool> first = bridgeConnected();
    const bool already = co_await first;
    if (already) {
        connected_ = true;
        co_return true;
    }
    if (connected_) co_return true;
    if (!broadcastClosed_) {
        Completion<bool> outcome;
        // A false broadcast leaves the wait running, since another core may connect within the
        // limit. The empty value sent by close ends it.
        const quint64 id = addConnectionListener([outcome](std::optional<bool> value) mutable {
            if (!value)
                outcome.complete(false);
            else if (*value)
                outcome.complete(true);
        });
        connectionWaits_.push_back(outcome);
        auto bounded = outcome.within(kConnectWaitMs);
        const std::optional<bool> got = co_await bounded;
        removeConnectionListener(id);
        std::erase_if(connectionWaits_, [&](const Completion<bool>& w) { return w.sameAs(outcome); });
        if (got && *got) co_return true;
    }
    QCoro::Task<bool> second = bridgeConnected();
    co_return co_await second;
}

void IPCCoreTransport::disconnected() {
    connected_ = false;
    broadcast(false);
    renewConnectedSignal();
}

void IPCCoreTransport::renewConnectedSignal() {
    // A signal still pending stays: its waiters are waiting for the next core, and a fresh one would leave
    // them waiting for nothing (as a stop right after a crash's disconnect would).
    if (connectedSignal_.isCompleted()) connectedSignal_ = Completion<>();
}

QCoro::Task<void> IPCCoreTransport::close() {
    auto self = shared_from_this();
    cancelSubscription();
    try {
        QCoro::Task<void> stopping = KelmLib::api().stopIpcServer();
        co_await stopping;
    } catch (const std::exception& e) {
        log(QStringLiteral("Failed to stop IPC server: ") + QString::fromUtf8(e.what()), LogLevel::error);
    }
    connected_ = false;
    // Has to come before broadcastClosed_ is set: broadcast does nothing after that, and the
    // listeners would miss this last false.
    broadcast(false);
    readySignal_ = Completion<>();
    connectedSignal_ = Completion<>();
    dataClosed_ = true;
    dataBuffer_.clear();
    dataListener_ = nullptr;
    broadcastClosed_ = true;
    // The map is emptied before the calls, so a listener that removes itself does not erase from
    // the map being walked.
    for (auto& [id, listener] : std::exchange(connectionListeners_, {}))
        listener(std::nullopt);
}

void IPCCoreTransport::abandonConnectionWaits() {
    // Taken out of the member first, because completing a wait may resume waitConnected, which
    // erases from connectionWaits_.
    for (Completion<bool>& wait : std::exchange(connectionWaits_, {}))
        wait.complete(false);
}

quint64 IPCCoreTransport::addConnectionListener(ConnectionListener listener) {
    const quint64 id = nextListener_++;
    connectionListeners_.emplace(id, std::move(listener));
    return id;
}

void IPCCoreTransport::removeConnectionListener(quint64 id) {
    connectionListeners_.erase(id);
}

void IPCCoreTransport::broadcast(bool connected) {
    if (broadcastClosed_) return;
    // A listener may remove itself (or resume a waiter that does) while the value goes round.
    const auto listeners = connectionListeners_;
    // Walks the copy but checks the live map: if listener 1 removes listener 2 during the round, 2
    // is skipped, and one added meanwhile hears only later values.
    for (const auto& [id, listener] : listeners)
        if (connectionListeners_.count(id)) listener(connected);
}

void IPCCoreTransport::cancelSubscription() {
    if (!stream_) return;
    QObject::disconnect(frameConnection_);
    QObject::disconnect(errorConnection_);
    stream_->cancel();
    stream_.reset();
}

// Byte 0 selects the case, so an empty frame must be dropped before at(0) reads it. A data frame
// of the type byte alone delivers an empty payload.
void IPCCoreTransport::handleFrame(const QByteArray& frame) {
    if (frame.isEmpty()) return;
    const quint8 type = quint8(frame.at(0));
    switch (type) {
    case quint8(pipe::FrameType::ready):
        log(QStringLiteral("IPC Ready"));
        readySignal_.complete();
        break;
    case quint8(pipe::FrameType::connected):
        log(QStringLiteral("IPC Connected"));
        connected_ = true;
        broadcast(true);
        connectedSignal_.complete();
        break;
    case quint8(pipe::FrameType::disconnected):
        log(QStringLiteral("IPC Disconnected"));
        connected_ = false;
        broadcast(false);
        renewConnectedSignal();
        // Runs last, so the callback finds the flag down and a connected signal that is pending
        // for the next core.
        if (disconnectCallback_) disconnectCallback_();
        break;
    case quint8(pipe::FrameType::data): {
        if (dataClosed_) break;
        const QByteArray payload = frame.mid(1);
        if (dataListener_)
            dataListener_(payload);
        else
            dataBuffer_.push_back(payload);
        break;
    }
    case quint8(pipe::FrameType::error):
        log(QStringLiteral("IPC error: ") + QString::fromUtf8(frame.mid(1)), LogLevel::error);
        break;
    default:
        log(QStringLiteral("IPC unknown frame type: %1").arg(type), LogLevel::warning);
        break;
    }
}

} // namespace qv
