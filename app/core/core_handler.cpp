#include "core/core_handler.h"

#include "models/print.h"

namespace qv {

QCoro::Task<std::optional<CoreReply>> CoreHandlerInterface::_invoke(ActionMethod method,
                                                                    std::optional<Json> data,
                                                                    std::optional<qint64> timeoutMs) {
    // A handler owned by a shared pointer stays alive while its requests wait.
    const std::shared_ptr<CoreHandlerInterface> keep = weak_from_this().lock();
    // Either the connection comes (true) or the wait is cancelled (false).
    Completion<bool> outcome;
    const Completion<> connected = completer();
    const Completion<> cancelled = cancelled_;
    const auto onConnected =
        connected.onComplete([outcome](const std::monostate&) mutable { outcome.complete(true); });
    const auto onCancelled =
        cancelled.onComplete([outcome](const std::monostate&) mutable { outcome.complete(false); });
    auto bounded = outcome.within(kPreWaitMs);
    const std::optional<bool> up = co_await bounded;
    connected.removeListener(onConnected);
    cancelled.removeListener(onCancelled);
    if (up == false) co_return std::nullopt;
    if (!up) {
        commonPrint().log(QStringLiteral("Invoke pre %1 timeout the connection did not come up within %2 ms")
                              .arg(storedName(method))
                              .arg(kPreWaitMs),
                          LogLevel::error);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<CoreReply>> request = invoke(method, timeoutMs, std::move(data));
    std::optional<CoreReply> reply = co_await request;
    co_return std::move(reply);
}

void CoreHandlerInterface::cancelPending() {
    // Completing resumes the waiters on the spot; a request they make meanwhile waits on the fresh one.
    Completion<> cancelled = std::exchange(cancelled_, Completion<>());
    cancelled.complete();
}

CoreReply CoreHandlerInterface::parasResult(ActionResult result) {
    if (result.method == ActionMethod::getConfig) return result.toResult();
    return CoreReply(std::move(result.data));
}

} // namespace qv
