#pragma once

// The request side of the core link as the facade sees it: one wait for the connection, then the request.

#include "base/completion.h"
#include "models/core_messages.h"
#include "models/error.h"
#include "models/outcome.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qv {

// An error that the core reported for a request whose callers act on it (getConfig). It carries no kind:
// the core's own words say what went wrong.
class CoreError : public AppError {
public:
    explicit CoreError(const QString& message) : AppError(std::nullopt, message) {}
    QString message() const { return QString::fromStdString(what()); }
};

// What a request yields: the reply's data (absent where the reply has none), or for getConfig the data judged
// by the reply's code.
using CoreReply = Outcome<std::optional<Json>>;

class CoreHandlerInterface : public std::enable_shared_from_this<CoreHandlerInterface> {
public:
    // How long a request waits for the connection before it gives up unsent.
    static constexpr qint64 kPreWaitMs = 10'000;
    // The reply limit of a request that sets none of its own.
    static constexpr qint64 kDefaultReplyMs = 180'000;

    virtual ~CoreHandlerInterface() = default;

    // The transport's connected signal of the moment.
    virtual Completion<> completer() const = 0;
    // Sends the request without waiting for the connection first; none when no reply comes in time.
    virtual QCoro::Task<std::optional<CoreReply>>
    invoke(ActionMethod method, std::optional<qint64> timeoutMs = {}, std::optional<Json> data = {}) = 0;
    // Brings a core up; then the empty text.
    virtual QCoro::Task<QString> preload() = 0;
    // Stops the core, waiting for its disconnect when asked to; true.
    virtual QCoro::Task<bool> shutdown(bool waitDisconnect) = 0;
    // Stops the core without waiting and closes the pipe for good; true.
    virtual QCoro::Task<bool> destroy() = 0;
    // Ends every request that waits, for the connection or for its reply, with nothing at once; later
    // requests wait as usual.
    virtual void cancelPending();

    // Waits up to kPreWaitMs for the connection, then sends the request; none when the connection did not
    // come or no reply came in time. Never throws.
    QCoro::Task<std::optional<CoreReply>> _invoke(ActionMethod method, std::optional<Json> data = {},
                                                  std::optional<qint64> timeoutMs = {});

    // The reply value of a reply.
    static CoreReply parasResult(ActionResult result);

private:
    // Completed (and replaced) by cancelPending: ends the connection waits of the requests made before.
    Completion<> cancelled_;
};

} // namespace qv
