// CoreService: bringing the core up (through the helper service, else as a child process) and stopping it.

#include "core/core_service.h"

#include "core/core_event_manager.h"
#include "models/print.h"
#include "packages/kelm_api.h"
#include "redact/redact.h"

#include <QProcess>

namespace qv {

namespace {

void logCoreLine(std::string_view line) {
    if (!line.empty()) log(QString::fromUtf8(line.data(), qsizetype(line.size())), LogLevel::warning);
}

} // namespace

qint64 CoreService::coreProcessId() const {
    return process_ ? process_->processId() : 0;
}

QCoro::Task<void> CoreService::start() {
    auto keep = self();
    if (startInFlight_) {
        Completion<> running = *startInFlight_;
        co_await running;
        co_return;
    }
    Completion<> mine;
    startInFlight_ = mine;
    QCoro::Task<void> starting = lock_.run([this] { return _startImpl(); });
    co_await starting;
    if (startInFlight_ && startInFlight_->sameAs(mine)) startInFlight_.reset();
    mine.complete();
}

QCoro::Task<QString> CoreService::preload() {
    QCoro::Task<void> starting = start();
    co_await starting;
    co_return QString();
}

QCoro::Task<void> CoreService::_startImpl() {
    auto keep = self();
    try {
        if (process_) {
            QCoro::Task<bool> stopping = _shutdownImpl(false);
            co_await stopping;
        }
        if (helper_) {
            std::shared_ptr<CoreHelperLink> helper = helper_;
            QCoro::Task<bool> asking = helper->checkIsAdmin();
            const bool admin = co_await asking;
            if (admin) {
                // A core that the helper starts runs under the helper's account; that account may connect.
                KelmLib::trustServiceUid(helper->serviceUid());
                QCoro::Task<bool> starting = helper->startCoreByHelper(_transport->pipeName());
                const bool started = co_await starting;
                if (started) {
                    QCoro::Task<bool> waiting = _transport->waitConnected();
                    const bool connected = co_await waiting;
                    if (!connected && !destroying_) {
                        log(QStringLiteral("Core started by helper but never connected back within timeout"),
                            LogLevel::error);
                        _handleInvokeCrashEvent(QStringLiteral("core-start-timeout"));
                    }
                    co_return;
                }
            }
            if (helper->helperBusy())
                log(QStringLiteral("[TUN-DIAG] the helper service stayed busy; the core starts without its "
                                   "rights, so without TUN"),
                    LogLevel::warning);
        }
        KelmLib::trustServiceUid(std::nullopt);
        QCoro::Task<void> starting = startProcess();
        co_await starting;
    } catch (const std::exception& e) {
        // Nothing here is meant to throw; a start never fails towards its callers.
        log(QStringLiteral("Failed to start core process: ") + QString::fromUtf8(e.what()), LogLevel::error);
        _handleInvokeCrashEvent(QStringLiteral("core-process-start-failed"));
    }
}

QCoro::Task<void> CoreService::startProcess() {
    auto keep = self();
    auto* process = new QProcess;
    process->setProgram(options_.corePath);
    process->setArguments({_transport->pipeName()});
    process->setStandardOutputFile(QProcess::nullDevice());
    // The core's error output is logged a whole line at a time, so that a secret cut across two reads is
    // still masked as one.
    auto lines = std::make_shared<redact::LineAssembler>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, lines] {
        const QByteArray bytes = process->readAllStandardError();
        lines->feed(std::string_view(bytes.constData(), size_t(bytes.size())), logCoreLine);
    });
    QObject::connect(process, &QProcess::finished, process, [lines] { lines->finish(logCoreLine); });
    Completion<bool> started;
    QObject::connect(process, &QProcess::started, process, [started]() mutable { started.complete(true); });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [started](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart) started.complete(false);
                     });
    process_ = process;
    // On a busy machine the core may connect long before this run notes its process id.
    KelmLib::trustCoreStarting();
    process->start();
    // QProcess always reports one of the two, so this wait ends by itself.
    const bool outcome = co_await started;
    if (!outcome) {
        KelmLib::trustCorePid(0);
        const QString reason = process->errorString();
        if (process_ == process) releaseProcess();
        log(QStringLiteral("Failed to start core process: ") + reason, LogLevel::error);
        _handleInvokeCrashEvent(QStringLiteral("core-process-start-failed"));
        co_return;
    }
    KelmLib::trustCorePid(process->processId());

    QCoro::Task<bool> waiting = _transport->waitConnected();
    const bool connected = co_await waiting;
    if (!connected) {
        if (process_ == process) releaseProcess();
        if (destroying_) co_return;
        log(QStringLiteral(
                "Core process started but IPC never connected within timeout; treating as start failure"),
            LogLevel::error);
        _handleInvokeCrashEvent(QStringLiteral("core-start-timeout"));
    }
}

void CoreService::releaseProcess() {
    QProcess* process = std::exchange(process_, nullptr);
    if (!process) return;
    QObject::disconnect(process, &QProcess::readyReadStandardError, nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reaped when it has gone, so that nothing here waits for it.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    std::erase_if(dying_, [](const QPointer<QProcess>& p) { return p.isNull(); });
    dying_.emplace_back(process);
    process->kill();
}

QCoro::Task<bool> CoreService::shutdown(bool waitDisconnect) {
    auto keep = self();
    QCoro::Task<bool> stopping = lock_.run([this, waitDisconnect] { return _shutdownImpl(waitDisconnect); });
    const bool done = co_await stopping;
    co_return done;
}

QCoro::Task<bool> CoreService::destroy() {
    auto keep = self();
    // A start still waiting for its core (one the helper started that does not connect) holds the lock
    // that the stop takes: it gives up now, so that the stop comes at once and stops that core too.
    destroying_ = true;
    _transport->abandonConnectionWaits();
    // A start of this client that never ends (it closes mid-start) would have unknown peers held for as long
    // as the bridge serves.
    KelmLib::trustNoCoreStarting();
    QCoro::Task<bool> stopping = shutdown(false);
    co_await stopping;
    QCoro::Task<void> closing = _transport->close();
    co_await closing;
    co_return true;
}

QCoro::Task<bool> CoreService::_shutdownImpl(bool waitDisconnect) {
    auto keep = self();
    stopSignal_ = Completion<bool>();
    const Completion<bool> stopped = stopSignal_;
    if (process_ || _transport->isConnected())
        stopStamp_ = StopStamp{Clock::instance().nowMicros(), _transport->isConnected()};
    if (_transport->isConnected()) {
        QCoro::Task<void> graceful = _gracefulStopCore();
        co_await graceful;
    }
    if (std::shared_ptr<CoreHelperLink> helper = helper_) {
        QCoro::Task<bool> asking = helper->stopCoreByHelper();
        co_await asking;
    }
    _transport->disconnected();
    if (process_) {
        releaseProcess();
        KelmLib::trustCorePid(0);
    }
    // Nobody may take the pipe as the core once it stopped, on either route.
    KelmLib::trustServiceUid(std::nullopt);
    completeAllPending();
    if (!waitDisconnect) co_return true;
    // No disconnect may follow (the core was not connected, or its disconnect came before the stop began):
    // the wait ends at its bound and the stop counts as done.
    auto bounded = stopped.within(options_.stopWaitMs);
    const std::optional<bool> disconnected = co_await bounded;
    co_return disconnected.value_or(true);
}

QCoro::Task<void> CoreService::_gracefulStopCore() {
    auto keep = self();
    try {
        QCoro::Task<std::optional<CoreReply>> asking = invoke(ActionMethod::shutdown, kShutdownReplyMs);
        const std::optional<CoreReply> reply = co_await asking;
        const bool confirmed = reply && reply->ok() && reply->value() && reply->value()->is_boolean() &&
                               reply->value()->get<bool>();
        if (!confirmed)
            log(QStringLiteral("Core graceful shutdown did not confirm within 2s; falling back to hard stop"),
                LogLevel::warning);
    } catch (const std::exception& e) {
        log(QStringLiteral("Core graceful shutdown failed: ") + QString::fromUtf8(e.what()) +
                QStringLiteral("; falling back to hard stop"),
            LogLevel::warning);
    }
}

void CoreService::onDisconnected() {
    const std::optional<StopStamp> stamp = std::exchange(stopStamp_, std::nullopt);
    const std::optional<qint64> stampMicros = stamp ? std::optional<qint64>(stamp->micros) : std::nullopt;
    if (isIntentionalCoreDisconnect(stampMicros, Clock::instance().nowMicros())) {
        log(QStringLiteral("Core disconnected after intentional stop (not a crash)"));
    } else {
        log(QStringLiteral("Core disconnected unexpectedly"), LogLevel::warning);
        _handleInvokeCrashEvent();
    }
    stopSignal_.complete(true);
}

} // namespace qv
