#include "widgets/view_context.h"

namespace qv {

ViewContext::ViewContext(Parts parts, QObject* parent) : QObject(parent), parts_(parts) {
    Q_ASSERT(parts_.state && parts_.theme && parts_.render);
    if (!parts_.elements) basicElements_ = std::make_unique<BasicElementHost>();
}

void onRetranslate(ViewContext& ctx, QObject* owner, std::function<void()> retranslate) {
    retranslate();
    QObject::connect(&ctx, &ViewContext::localeChanged, owner, [retranslate] { retranslate(); });
}

namespace detail {
QCoro::Task<void> runForViewVoid(QCoro::Task<void> task, QPointer<QObject> owner, std::function<void()> done,
                                 std::function<void(QString)> failed) {
    bool ok = false;
    QString error;
    try {
        co_await std::move(task);
        ok = true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!owner) co_return;
    if (ok) {
        if (done) done();
    } else if (failed) {
        failed(error);
    }
}
} // namespace detail

} // namespace qv
