/*
 * Sets up what views share and carries the outcome of asynchronous work: runForViewVoid() hands it
 * to a view's callbacks, while runUnwaited() only reports a failure. Both await inside a try
 * block, so a failing task ends there.
 */
#include "widgets/view_context.h"

#include "models/print.h"

namespace qv {

ViewContext::ViewContext(Parts parts, QObject* parent) : QObject(parent), parts_(parts) {
    Q_ASSERT(parts_.state && parts_.theme && parts_.render);
    if (!parts_.elements) basicElements_ = std::make_unique<BasicElementHost>();
}

void onRetranslate(ViewContext& ctx, QObject* owner, std::function<void()> retranslate) {
    retranslate();
    // With owner as the connection's context, Qt drops the connection when owner is destroyed.
    QObject::connect(&ctx, &ViewContext::localeChanged, owner, [retranslate] { retranslate(); });
}

QString failureText(const Failure& failure) {
    if (failure.kind == ErrorKind::signedOut || failure.text.isEmpty()) return errorKindText(failure.kind);
    return failure.text;
}

namespace detail {
QCoro::Task<void> runForViewVoid(QCoro::Task<void> task, QPointer<QObject> owner, std::function<void()> done,
                                 std::function<void(const Failure&)> failed) {
    bool ok = false;
    Failure failure;
    try {
        co_await std::move(task);
        ok = true;
    } catch (...) {
        failure = currentFailure();
    }
    // Looked at only after the await, since owner may be destroyed while the task runs. The
    // callbacks run outside the try block, so an exception from done is not taken for a failure of
    // the task.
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
