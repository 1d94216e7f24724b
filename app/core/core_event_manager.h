#pragma once

// The dispatcher of the core's events: log lines, delay results, finished requests, loaded providers and
// crashes, whether the core sent them or the client raised them.

#include "models/core_messages.h"
#include "models/core_payloads.h"

#include <QObject>
#include <QString>

#include <deque>
#include <vector>

namespace qv {

class CoreEventListener {
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log& log) { Q_UNUSED(log); }
    virtual void onDelay(const Delay& delay) { Q_UNUSED(delay); }
    virtual void onRequest(const TrackerInfo& request) { Q_UNUSED(request); }
    virtual void onLoaded(const QString& providerName) { Q_UNUSED(providerName); }
    virtual void onCrash(const QString& message) { Q_UNUSED(message); }
};

class CoreEventManager {
public:
    CoreEventManager();
    CoreEventManager(const CoreEventManager&) = delete;
    CoreEventManager& operator=(const CoreEventManager&) = delete;

    // The process-wide dispatcher.
    static CoreEventManager& instance();

    // Queues the event; it is handed to the listeners later on this thread's event loop, in sending order.
    void sendEvent(CoreEvent event);
    void addListener(CoreEventListener* listener);
    void removeListener(CoreEventListener* listener);

private:
    void dispatchQueued();
    void dispatch(const CoreEvent& event, const std::vector<CoreEventListener*>& listeners);

    QObject context_;
    std::deque<CoreEvent> queue_;
    bool scheduled_ = false;
    std::vector<CoreEventListener*> listeners_;
};

} // namespace qv
