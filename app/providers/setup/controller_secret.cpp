#include "providers/setup/controller_secret.h"

#include "storage/credential_store.h"

namespace qv {

QCoro::Task<QString> ClientControllerSecretPort::renew() {
    renewed_ = true;
    const QString next = newControllerSecret();
    const std::shared_ptr<QString> state = state_;
    auto storing = store_.writeSecret(controllerSecretKey(), next);
    co_await std::move(storing);
    *state = next;
    if (resend_) resend_();
    co_return next;
}

QCoro::Task<void> ClientControllerSecretPort::adoptStored() {
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<QString> state = state_;
    CredentialStore& store = store_;
    std::optional<QString> stored;
    try {
        auto reading = store.readSecret(controllerSecretKey());
        stored = co_await std::move(reading);
    } catch (...) {
        // A read that failed tells nothing of what is stored, which stays; this run keeps its own secret.
        co_return;
    }
    if (alive.expired() || renewed_) co_return;
    if (!stored || stored->isEmpty()) {
        auto storing = store.writeSecret(controllerSecretKey(), *state);
        co_await std::move(storing);
        co_return;
    }
    if (*stored == *state) co_return;
    *state = *stored;
    if (resend_) resend_();
}

} // namespace qv
