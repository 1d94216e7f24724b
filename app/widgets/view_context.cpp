#include "widgets/view_context.h"

#include "models/print.h"

namespace qv {

ViewContext::ViewContext(Parts parts, QObject* parent) : QObject(parent), parts_(parts) {
    Q_ASSERT(parts_.state && parts_.theme && parts_.render);
    if (!parts_.elements) basicElements_ = std::make_unique<BasicElementHost>();
}

void onRetranslate(ViewContext& ctx, QObject* owner, std::function<void()> retranslate) {
    retranslate();
    QObject::connect(&ctx, &ViewContext::localeChanged, owner, [retranslate] { retranslate(); });
}

ViewFailure currentViewFailure() {
    try {
        throw;
    } catch (const AppError& e) {
        return {e.errorKind(), QString::fromUtf8(e.what())};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    } catch (...) {
        return {std::nullopt, QStringLiteral("unknown error")};
    }
}

namespace detail {
QCoro::Task<void> runForViewVoid(QCoro::Task<void> task, QPointer<QObject> owner, std::function<void()> done,
                                 std::function<void(const ViewFailure&)> failed) {
    bool ok = false;
    ViewFailure failure;
    try {
        co_await std::move(task);
        ok = true;
    } catch (...) {
        failure = currentViewFailure();
    }
    if (!owner) co_return;
    if (ok) {
        if (done) done();
    } else if (failed) {
        failed(failure);
    }
}
} // namespace detail

namespace {
QCoro::Task<void> awaitUnwaited(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaughtError(what);
    }
}
} // namespace

void runUnwaited(QCoro::Task<void> task, QString what) {
    awaitUnwaited(std::move(task), std::move(what));
}

} // namespace qv
