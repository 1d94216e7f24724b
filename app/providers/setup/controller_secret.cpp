#include "providers/setup/controller_secret.h"

#include "models/print.h"
#include "storage/credential_store.h"

namespace qv {

QCoro::Task<QString> ClientControllerSecretPort::renew() {
    // A stored secret that a read brings meanwhile is older than this one; a renewal that is not stored
    // leaves the run with the secret it uses, and that read wins again.
    const bool wasRenewed = renewed_;
    renewed_ = true;
    const QString next = newControllerSecret();
    const std::shared_ptr<QString> state = state_;
    try {
        auto storing = store_.writeSecret(controllerSecretKey(), next);
        co_await std::move(storing);
    } catch (...) {
        renewed_ = wasRenewed;
        throw;
    }
    renewed_ = true;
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
        try {
            auto storing = store.writeSecret(controllerSecretKey(), *state);
            co_await std::move(storing);
        } catch (...) {
            // Nobody waits for this write: the log says why the next run opens with another secret.
            logUncaughtError(QStringLiteral("writing the controller secret to the credential store"));
        }
        co_return;
    }
    if (*stored == *state) co_return;
    *state = *stored;
    if (resend_) resend_();
}

} // namespace qv
