#include "providers/setup/controller_secret.h"

#include "storage/credential_store.h"

namespace qv {

QCoro::Task<QString> ControllerSecretKeeper::renew() {
    const QString next = newControllerSecret();
    const std::shared_ptr<QString> state = state_;
    auto storing = store_.writeSecret(controllerSecretKey(), next);
    co_await std::move(storing);
    *state = next;
    if (resend_) resend_();
    co_return next;
}

} // namespace qv
