/*
 * Finds a channel's handler by name in one process-wide table guarded by a mutex, and awaits its
 * answer.
 */
#include "packages/method_channel.h"

#include <QHash>

#include <mutex>

namespace qv {

namespace {
std::mutex handlersMutex;
QHash<QString, MethodHandler>& handlers() {
    static QHash<QString, MethodHandler> map;
    return map;
}
} // namespace

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    MethodHandler handler;
    {
        std::lock_guard lock(handlersMutex);
        // Copied into the coroutine frame, so the closure outlives its own awaits even if it is
        // replaced meanwhile. The lock ends before the call, so a handler may itself register or
        // remove handlers.
        handler = handlers().value(name_);
    }
    if (!handler) throw MissingPluginError(name_, method);
    auto answering = handler(std::move(method), std::move(arguments));
    co_return co_await std::move(answering);
}

void MethodChannel::setNativeHandler(const QString& name, MethodHandler handler) {
    std::lock_guard lock(handlersMutex);
    if (handler)
        handlers().insert(name, std::move(handler));
    else
        handlers().remove(name);
}

bool MethodChannel::hasNativeHandler(const QString& name) {
    std::lock_guard lock(handlersMutex);
    return handlers().contains(name);
}

} // namespace qv
