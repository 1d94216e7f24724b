/*
 * Passes window calls both ways: the corner preference goes out over the channel, and
 * handleNativeCall hands "shouldTerminate" to the registered listeners. The dispatching_ flag ties
 * the parts together, as addListener and removeListener throw while it is set.
 */
#include "packages/window_ext.h"

#include <QVariantMap>

#include <stdexcept>

namespace qv {

WindowExtManager& WindowExtManager::instance() {
    static WindowExtManager manager;
    return manager;
}

void WindowExtManager::addListener(WindowExtListener* listener) {
    if (dispatching_) throw std::logic_error("window_ext listeners may not change during a call");
    // A second registration of the same listener is ignored, so it runs once per call. The pointer
    // is not owned: a listener must be removed before it is destroyed.
    if (!listeners_.contains(listener)) listeners_.append(listener);
}

void WindowExtManager::removeListener(WindowExtListener* listener) {
    if (dispatching_) throw std::logic_error("window_ext listeners may not change during a call");
    listeners_.removeAll(listener);
}

QCoro::Task<void> WindowExtManager::setWindowCornerPreference(bool round) {
    QVariantMap args;
    args.insert(QStringLiteral("round"), round);
    auto sending = channel_.invokeMethod(QStringLiteral("setWindowCornerPreference"), args);
    co_await std::move(sending);
}

void WindowExtManager::handleNativeCall(const QString& method) {
    if (method != QLatin1String("shouldTerminate")) return; // "taskbarCreated" and others: nothing to do
    dispatching_ = true;
    const auto listeners = listeners_;
    try {
        for (WindowExtListener* l : listeners)
            l->onShouldTerminate();
    } catch (...) {
        // Without this reset, one throwing listener would leave addListener and removeListener
        // refusing for good. The listeners after it are not run.
        dispatching_ = false;
        throw;
    }
    dispatching_ = false;
}

} // namespace qv
