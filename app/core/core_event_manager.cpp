#include "core/core_event_manager.h"

#include "base/redact.h"
#include "models/print.h"
#include "models/record_json.h"

#include <algorithm>

namespace qv {

namespace {

QString textOf(const Json& data) {
    if (data.is_string()) return json::toQString(data.get_ref<const std::string&>());
    if (data.is_null()) return QString();
    return json::toQString(json::dump(data));
}

} // namespace

CoreEventManager::CoreEventManager() = default;

CoreEventManager& CoreEventManager::instance() {
    static CoreEventManager manager;
    return manager;
}

void CoreEventManager::sendEvent(CoreEvent event) {
    queue_.push_back(std::move(event));
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { dispatchQueued(); }, Qt::QueuedConnection);
}

void CoreEventManager::addListener(CoreEventListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void CoreEventManager::removeListener(CoreEventListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CoreEventManager::dispatchQueued() {
    scheduled_ = false;
    // Events queued while these are handed out wait for the next turn of the event loop.
    std::deque<CoreEvent> batch = std::exchange(queue_, {});
    for (const CoreEvent& event : batch) {
        // The list of one dispatch stays as it was when the dispatch began.
        const std::vector<CoreEventListener*> listeners = listeners_;
        dispatch(event, listeners);
    }
}

void CoreEventManager::dispatch(const CoreEvent& event, const std::vector<CoreEventListener*>& listeners) {
    for (CoreEventListener* listener : listeners) {
        // A listener that fails (or an event whose data does not read) does not hold up the others.
        try {
            switch (event.type) {
            case CoreEventType::log: {
                // Core lines are masked like the client's own before any listener sees them.
                Log log = Log::fromJson(event.data);
                log.payload = redactSecrets(log.payload);
                listener->onLog(log);
                break;
            }
            case CoreEventType::delay:
                listener->onDelay(Delay::fromJson(event.data));
                break;
            case CoreEventType::request:
                listener->onRequest(TrackerInfo::fromJson(event.data));
                break;
            case CoreEventType::loaded:
                listener->onLoaded(textOf(event.data));
                break;
            case CoreEventType::crash:
                listener->onCrash(textOf(event.data));
                break;
            }
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("Core event %1 not handled: %2")
                                  .arg(storedName(event.type), QString::fromUtf8(e.what())),
                              LogLevel::error);
        }
    }
}

} // namespace qv
