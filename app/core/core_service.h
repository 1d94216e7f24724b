#pragma once

// The one request service of the core link: request ids, pending replies with time limits, the core's events,
// and the core process's start and stop under one lock.

#include "core/core_handler.h"
#include "core/core_helper.h"
#include "core/core_transport.h"
#include "storage/lock.h"

#include <QHash>
#include <QPointer>
#include <QStringDecoder>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace qv {

class CoreEventManager;

struct CoreServiceOptions {
    QString pipeName;                       // empty: the run's pipe name
    QString corePath;                       // empty: the core beside the client executable
    std::shared_ptr<CoreHelperLink> helper; // none: the client always starts the core itself
    CoreEventManager* events = nullptr;     // none: the process-wide dispatcher
    // How long a stop that waits for the core's disconnect waits before it counts as done.
    qint64 stopWaitMs = 5'000;
};

class CoreService final : public CoreHandlerInterface {
public:
    // The reply limit of the shutdown action sent by a graceful stop.
    static constexpr qint64 kShutdownReplyMs = 2'000;
    // A disconnect this soon after a stop began is the stop's, not a crash.
    static constexpr qint64 kIntentionalWindowMicros = 10'000'000;

    // A service that serves the pipe (started at once, not awaited).
    static std::shared_ptr<CoreService> create(CoreServiceOptions options = {});
    // The process-wide service, built on first use (after the bridge has been initialised).
    static CoreService& instance();
    ~CoreService() override;

    Completion<> completer() const override;
    QCoro::Task<std::optional<CoreReply>> invoke(ActionMethod method, std::optional<qint64> timeoutMs = {},
                                                 std::optional<Json> data = {}) override;
    // Brings a core up: through the helper service when it runs, else as a child process. Never fails; a
    // failed start is a crash event. Callers that come while a start runs wait for that one.
    QCoro::Task<void> start();
    QCoro::Task<QString> preload() override;
    QCoro::Task<bool> shutdown(bool waitDisconnect) override;
    QCoro::Task<bool> destroy() override;
    void cancelPending() override;

    // The helper route of start and stop; none: the client starts the core itself.
    void setHelper(std::shared_ptr<CoreHelperLink> helper) { helper_ = std::move(helper); }

    // Waits for the connection and writes one request text, or drops it with a warning.
    QCoro::Task<void> sendMessage(QString text);
    // Completes the request that the reply answers, or hands an event to the dispatcher.
    void handleResult(ActionResult result);
    // Raises a crash event.
    void _handleInvokeCrashEvent(const QString& message = QStringLiteral("core done"));
    static bool isIntentionalCoreDisconnect(std::optional<qint64> stopStampMicros, qint64 nowMicros);

    IPCCoreTransport& transport() { return *_transport; }
    bool isServing() const { return _transport->isReady(); }
    int pendingRequestCount() const { return int(pending_.size()); }
    // The process id of the core the client started itself, or 0.
    qint64 coreProcessId() const;

private:
    using Pending = Completion<std::optional<CoreReply>>;

    explicit CoreService(CoreServiceOptions options);
    std::shared_ptr<CoreService> self() { return std::static_pointer_cast<CoreService>(shared_from_this()); }

    QCoro::Task<void> _initServer();
    void onData(const QByteArray& payload);
    QCoro::Task<void> readReply(QString text);
    void onDisconnected();
    void completeAllPending();

    QCoro::Task<void> _startImpl();
    QCoro::Task<void> startProcess();
    QCoro::Task<bool> _shutdownImpl(bool waitDisconnect);
    QCoro::Task<void> _gracefulStopCore();
    void releaseProcess();

    CoreServiceOptions options_;
    std::shared_ptr<IPCCoreTransport> _transport;
    Completion<bool> stopSignal_;
    QHash<QString, Pending> pending_;
    AsyncLock lock_;
    QProcess* process_ = nullptr;
    // Killed cores whose exit has not been seen yet; freed when it is, or at the latest with the service.
    std::vector<QPointer<QProcess>> dying_;
    // When the last stop began, and whether it stopped a connected core: that core's own connected frame can
    // still be queued behind the stop, and must not clear the stamp its disconnect is to find.
    struct StopStamp {
        qint64 micros = 0;
        bool ofConnectedCore = false;
    };
    std::optional<StopStamp> stopStamp_;
    std::optional<Completion<>> startInFlight_;
    bool destroying_ = false; // the service is going for good: a start that ends unconnected is no crash
    std::shared_ptr<CoreHelperLink> helper_;
    CoreEventManager& events_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

} // namespace qv
