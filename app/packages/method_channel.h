#pragma once

// Named method channels between the client and the native side of the host process: a call is a method
// name and an argument value (maps, lists, texts, numbers, booleans, as QVariant), answered by a value or
// none. The native half of a channel is a handler registered under the channel's name; a call on a channel
// without one fails with MissingPluginError, a failing handler with its own error: callers get the error,
// nothing here catches it.

#include "models/error.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace qv {

class ChannelError : public AppError {
public:
    ChannelError(const QString& code, const QString& message)
        : AppError(ErrorKind::internal, code + QStringLiteral(": ") + message), code_(code) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// No native half is registered for the channel.
class MissingPluginError : public ChannelError {
public:
    MissingPluginError(const QString& channel, const QString& method)
        : ChannelError(
              QStringLiteral("MissingPluginException"),
              QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel)) {}
};

// The native half: answers a call; an invalid QVariant is none.
using MethodHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

class MethodChannel {
public:
    explicit MethodChannel(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Registers the native half of the channel `name` (an empty handler removes it).
    static void setNativeHandler(const QString& name, MethodHandler handler);
    static bool hasNativeHandler(const QString& name);

private:
    QString name_;
};

} // namespace qv
