#pragma once

// The core's external-controller secret while the client runs: a fresh one from the start, replaced by the
// stored one once the credential store answers (which may wait on the user), or stored when the store holds
// none, so that a dashboard pointed at the controller keeps working across restarts; shown on request and
// renewed only when the user asks. A new secret is stored first and then reaches a running core with the next
// update of its settings; the settings JSON never holds it.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

class CredentialStore;

class ControllerSecretPort {
public:
    virtual ~ControllerSecretPort() = default;
    // The secret the controller opens with now.
    virtual QString secret() const = 0;
    // Makes a new secret, stores it and hands it to a running core; the new secret.
    virtual QCoro::Task<QString> renew() = 0;
};

class ClientControllerSecretPort final : public ControllerSecretPort {
public:
    // resend: asks a running core for its settings again (the update request carries the secret).
    ClientControllerSecretPort(CredentialStore& store, QString initial, std::function<void()> resend = {})
        : store_(store), state_(std::make_shared<QString>(std::move(initial))), resend_(std::move(resend)) {}

    QString secret() const override { return *state_; }
    QCoro::Task<QString> renew() override;
    // Reads the stored secret and takes it (a running core gets it with its next update), or stores the one
    // of now when the store holds none (a write that fails is logged: nobody waits for this). A renewal
    // stored meanwhile wins. The keeper may go before the store answers.
    QCoro::Task<void> adoptStored();
    void setResend(std::function<void()> resend) { resend_ = std::move(resend); }
    // What the configuration and the update requests read: the secret current at the time of the call.
    std::function<QString()> source() const {
        return [state = std::weak_ptr<QString>(state_)] {
            const auto s = state.lock();
            return s ? *s : QString();
        };
    }

private:
    CredentialStore& store_;
    std::shared_ptr<QString> state_;
    std::function<void()> resend_;
    bool renewed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
