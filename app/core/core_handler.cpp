#include "core/core_handler.h"

#include "common/print.h"

namespace qv {

QCoro::Task<std::optional<CoreReply>> CoreHandlerInterface::_invoke(ActionMethod method,
                                                                    std::optional<Json> data,
                                                                    std::optional<qint64> timeoutMs) {
    // A handler owned by a shared pointer stays alive while its requests wait.
    const std::shared_ptr<CoreHandlerInterface> keep = weak_from_this().lock();
    Completion<> connected = completer();
    auto bounded = connected.within(kPreWaitMs);
    const std::optional<std::monostate> up = co_await bounded;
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

CoreReply CoreHandlerInterface::parasResult(ActionResult result) {
    if (result.method == ActionMethod::getConfig) return result.toResult();
    return CoreReply::success(std::move(result.data));
}

} // namespace qv
