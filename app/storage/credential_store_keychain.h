#pragma once

// The credential store of the operating system (Secret Service here, the Credential Manager on Windows),
// through QtKeychain. Where no store answers, secrets are kept for the session only and the caller is told;
// the library's plain-text fall-back is never used.

#include "storage/credential_store.h"

#include <QHash>
#include <QSet>

namespace qv {

class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Quorvel"));

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override;
    QCoro::Task<void> deleteSecret(QString key) override;
    // Also true when the session bus has no Secret Service: a lookup there reads as "nothing stored", so only
    // a write would tell, after the user has signed in.
    bool keepsForSessionOnly() const override { return isSessionOnly() || serviceAbsent_; }

    // Whether a secret was kept for this session only because no protected store answered, and why.
    bool isSessionOnly() const { return !unavailableReason_.isEmpty(); }
    QString unavailableReason() const { return unavailableReason_; }

private:
    enum class Asked { read, write, deletion };
    void noteFailure(int error, const QString& reason, Asked asked);

    QString service_;
    MemoryCredentialStore session_;
    // What the protected store is known to hold per key (none: known to hold nothing), to spare the repeated
    // writes of the debounced settings save.
    QHash<QString, std::optional<QString>> known_;
    // Deleted while the store may still hold them (its removal failed or has not answered yet).
    QSet<QString> forgotten_;
    bool noBackend_ = false;       // no store on this system: nothing is asked
    bool refused_ = false;         // the user dismissed a prompt: reads and writes do not ask again
    bool deletionRefused_ = false; // ... and a deletion's prompt too: deletions do not ask again either
    bool probed_ = false;          // the bus was asked whether a Secret Service is there
    bool serviceAbsent_ = false;
    QString unavailableReason_;
};

} // namespace qv
