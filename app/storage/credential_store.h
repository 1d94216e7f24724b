#pragma once

// Secrets of the client (the WebDAV password, the service session token) live in the operating system's
// protected credential store, never in the settings JSON or any other file in clear.

#include "models/config.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace qv {

// Where a written secret ended up.
enum class SecretKeeping {
    stored,      // in the protected store: it outlives the session
    sessionOnly, // no protected store answered: kept in memory until the client quits; tell the user
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret under key, or none when the store holds none; throws when the store could not be read (it
    // failed, or the user refused it), which tells nothing of what it holds.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    virtual QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) = 0;
    // Removes the secret; nothing happens when there is none. A removal that fails is not thrown, but the
    // secret reads as none from then on.
    virtual QCoro::Task<void> deleteSecret(QString key) = 0;
    // Whether a secret written now would last only until the client quits: no protected store answered.
    virtual bool keepsForSessionOnly() const { return false; }
};

// Secrets in memory: the store of tests, and the session fall-back when no protected store runs.
class MemoryCredentialStore final : public CredentialStore {
public:
    explicit MemoryCredentialStore(SecretKeeping keeping = SecretKeeping::stored) : keeping_(keeping) {}

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override;
    QCoro::Task<void> deleteSecret(QString key) override;
    bool keepsForSessionOnly() const override { return keeping_ == SecretKeeping::sessionOnly; }

    // Synchronous access for the session fall-back and for tests.
    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& secret) { secrets_.insert(key, secret); }
    void remove(const QString& key) { secrets_.remove(key); }
    qsizetype size() const { return secrets_.size(); }

private:
    SecretKeeping keeping_;
    QHash<QString, QString> secrets_;
};

// The credential store's name of the WebDAV password.
QString davPasswordKey();

// The credential store's name of the core's external-controller secret.
QString controllerSecretKey();
// A new external-controller secret: 32 bytes of the system's CSPRNG in hexadecimal.
QString newControllerSecret();

// Brings the store in line with the settings that are about to be saved: a bound WebDAV account's non-empty
// password is written, and the password is deleted only when no account is bound (the user removed it). An
// empty password in memory (settings read without their secret) leaves the store as it is. Call it where the
// settings are saved, not where JSON is merely produced (backups). Tells whether the password lasts only for
// this session.
QCoro::Task<SecretKeeping> saveDavPassword(Config config, CredentialStore& store);

} // namespace qv
