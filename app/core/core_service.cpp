// CoreService: construction and the road of requests and replies. Start and stop are in core_process.cpp.

#include "core/core_service.h"

#include "core/core_event_manager.h"
#include "models/json_text.h"
#include "models/print.h"
#include "packages/kelm_api.h"
#include "storage/path.h"

#include <QProcess>
#include <QRandomGenerator>

namespace qv {

namespace {

// The time in microseconds and 8 letters a-z: unique in practice, and nothing relies on more.
QString requestIdSuffix() {
    QString letters(8, Qt::Uninitialized);
    for (QChar& c : letters)
        c = QChar(u'a' + char16_t(QRandomGenerator::global()->bounded(26)));
    return QString::number(Clock::instance().nowMicros()) + letters;
}

} // namespace

CoreService::CoreService(CoreServiceOptions options)
    : options_(std::move(options)), _transport(std::make_shared<IPCCoreTransport>(
                                        options_.pipeName.isEmpty() ? windowsPipeName() : options_.pipeName)),
      helper_(options_.helper), events_(options_.events ? *options_.events : CoreEventManager::instance()) {
    if (options_.corePath.isEmpty()) options_.corePath = appPath().corePath();
}

std::shared_ptr<CoreService> CoreService::create(CoreServiceOptions options) {
    std::shared_ptr<CoreService> service(new CoreService(std::move(options)));
    QCoro::Task<void> serving = service->_initServer();
    Q_UNUSED(serving); // runs on by itself
    return service;
}

CoreService& CoreService::instance() {
    static const std::shared_ptr<CoreService> service = create();
    return *service;
}

CoreService::~CoreService() {
    releaseProcess();
    // No event loop will report their exits any more: reap and free them here.
    for (const QPointer<QProcess>& process : dying_) {
        if (!process) continue;
        if (process->state() != QProcess::NotRunning) process->waitForFinished(1000);
        delete process.data();
    }
}

Completion<> CoreService::completer() const {
    return _transport->connectedSignal();
}

QCoro::Task<void> CoreService::_initServer() {
    auto keep = self();
    // Until a core is started, no peer on the pipe is one.
    KelmLib::trustCorePid(0);
    KelmLib::trustServiceUid(std::nullopt);
    try {
        QCoro::Task<void> starting = _transport->init();
        co_await starting;
    } catch (const std::exception&) {
        co_return; // logged by the transport; requests wait out their pre-wait
    }
    std::weak_ptr<CoreService> weak = keep;
    _transport->setDisconnectCallback([weak] {
        if (auto s = weak.lock()) s->onDisconnected();
    });
    _transport->setDataListener([weak](const QByteArray& payload) {
        if (auto s = weak.lock()) s->onData(payload);
    });
    // A stop that began with no core connected was not the next core's stop: a stop right after a crash
    // leaves its stamp with no disconnect to take it, and the next core's crash within 10 s must not pass for
    // a stop. A stop of a connected core keeps its stamp for that core's disconnect, even when the core's own
    // connected frame comes only after the stop began (its start ended on the bridge's word).
    _transport->addConnectionListener([weak](std::optional<bool> connected) {
        if (auto s = weak.lock(); s && connected == true && s->stopStamp_ && !s->stopStamp_->ofConnectedCore)
            s->stopStamp_.reset();
    });
}

void CoreService::onData(const QByteArray& payload) {
    // One reply per data frame; a character cut between two frames is joined to the next one.
    QString text = decoder_.decode(payload);
    if (decoder_.hasError()) {
        decoder_.resetState();
        log(QStringLiteral("Transport data stream error: a core message is not valid UTF-8"),
            LogLevel::error);
        return;
    }
    QCoro::Task<void> reading = readReply(std::move(text));
    Q_UNUSED(reading);
}

QCoro::Task<void> CoreService::readReply(QString text) {
    auto keep = self();
    // The reply travels back from a worker by pointer: a large one is not copied on this thread.
    std::shared_ptr<ActionResult> result;
    try {
        QCoro::Task<std::shared_ptr<ActionResult>> decoding = decodeJsonText(text.trimmed(), [](Json&& j) {
            if (!j.is_object()) throw FormatError(QStringLiteral("the core message is not a JSON object"));
            return std::make_shared<ActionResult>(ActionResult::readJson(j));
        });
        result = co_await decoding;
    } catch (const std::exception& e) {
        log(QStringLiteral("Failed to parse transport data: ") + QString::fromUtf8(e.what()),
            LogLevel::error);
        co_return;
    }
    handleResult(std::move(*result));
}

void CoreService::handleResult(ActionResult result) {
    std::optional<Pending> entry;
    if (result.id) {
        auto it = pending_.constFind(*result.id);
        if (it != pending_.constEnd()) entry = *it;
    }
    if (result.isEvent()) {
        try {
            events_.sendEvent(CoreEvent::fromJson(result.data.value_or(Json())));
        } catch (const std::exception& e) {
            log(QStringLiteral("Failed to parse transport data: ") + QString::fromUtf8(e.what()),
                LogLevel::error);
        }
    }
    // The entry stays in the map: the request's own clean-up removes it.
    if (entry && !entry->isCompleted()) entry->complete(parasResult(std::move(result)));
}

QCoro::Task<std::optional<CoreReply>>
CoreService::invoke(ActionMethod method, std::optional<qint64> timeoutMs, std::optional<Json> data) {
    auto keep = self();
    const QString id = storedName(method) + QLatin1Char('#') + requestIdSuffix();
    Pending entry;
    pending_.insert(id, entry);

    const Action action{method, std::move(data), id};
    QCoro::Task<void> sending = sendMessage(json::toQString(json::dump(action.toJson())));
    Q_UNUSED(sending);

    // Exactly once, when the wait ends either way or from the guard timer should it not have ended by then:
    // an entry still waiting yields nothing, and leaves the map.
    std::weak_ptr<CoreService> weak = keep;
    auto cleanedUp = std::make_shared<bool>(false);
    auto cleanup = [weak, id, cleanedUp] {
        if (std::exchange(*cleanedUp, true)) return;
        auto s = weak.lock();
        if (!s) return;
        auto it = s->pending_.find(id);
        if (it == s->pending_.end()) return;
        Pending done = *it;
        s->pending_.erase(it);
        done.complete(std::nullopt);
    };
    const qint64 limit = timeoutMs.value_or(kDefaultReplyMs);
    Clock& clock = Clock::instance();
    const Clock::TimerId guard = clock.schedule(limit + 300, cleanup);
    // Only whether the reply came is awaited; the reply itself (a large one, maybe) is moved out, not copied.
    auto arrival = entry.arrivesWithin(limit, clock);
    const bool arrived = co_await arrival;
    clock.cancel(guard);
    cleanup();
    if (!arrived) co_return std::nullopt;
    std::optional<std::optional<CoreReply>> reply = entry.take();
    if (!reply || !*reply) co_return std::nullopt;
    std::optional<CoreReply> value = std::move(*reply);
    co_return std::move(value);
}

QCoro::Task<void> CoreService::sendMessage(QString text) {
    auto keep = self();
    QCoro::Task<bool> waiting = _transport->waitConnected();
    const bool connected = co_await waiting;
    if (connected)
        _transport->send(text);
    else
        log(QStringLiteral("Drop core message: IPC not connected"), LogLevel::warning);
}

void CoreService::completeAllPending() {
    // Completing resumes the waiting requests, whose clean-up edits the map: go over a copy.
    const QList<Pending> entries = pending_.values();
    for (Pending entry : entries)
        entry.complete(std::nullopt);
}

void CoreService::cancelPending() {
    CoreHandlerInterface::cancelPending();
    completeAllPending();
}

void CoreService::_handleInvokeCrashEvent(const QString& message) {
    events_.sendEvent(CoreEvent{CoreEventType::crash, Json(json::toStd(message))});
}

bool CoreService::isIntentionalCoreDisconnect(std::optional<qint64> stopStampMicros, qint64 nowMicros) {
    return stopStampMicros && nowMicros - *stopStampMicros < kIntentionalWindowMicros;
}

} // namespace qv
