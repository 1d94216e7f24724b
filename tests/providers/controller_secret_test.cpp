/*
 * Checks that ClientControllerSecretPort goes on with the secret it was built with when the stored
 * one cannot be read, and that a renewal is still written. The fake store throws on each read but
 * passes writes to an in-memory store, which the test looks into directly, past the failing read.
 */
#include "models/error.h"
#include "providers/setup/controller_secret.h"
#include "storage/credential_store.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A store that cannot be read (its prompt dismissed, or an error of its own) but takes what is written.
class UnreadableCredentials final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString) override {
        ++reads;
        throw AppError(ErrorKind::refused, "the keyring's prompt was dismissed");
        // Never reached, but it makes the function a coroutine, so the error comes out when the
        // task is awaited and not from the call itself.
        co_return std::nullopt;
    }
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override {
        held.setValue(key, secret);
        co_return SecretKeeping::stored;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        held.remove(key);
        co_return;
    }

    MemoryCredentialStore held;
    int reads = 0;
};

} // namespace

TEST(ControllerSecret, AFailedReadLeavesTheStoredSecretAloneAndTheRunKeepsItsOwn) {
    UnreadableCredentials store;
    store.held.setValue(controllerSecretKey(), QStringLiteral("stored-secret"));
    int resends = 0;
    ClientControllerSecretPort keeper(store, QStringLiteral("fresh-secret"), [&] { ++resends; });
    qvtest::run(keeper.adoptStored());
    EXPECT_EQ(store.reads, 1);
    EXPECT_EQ(store.held.value(controllerSecretKey()), QStringLiteral("stored-secret"));
    EXPECT_EQ(keeper.secret(), QStringLiteral("fresh-secret"));
    // The secret in use has not changed, so the callback has not run.
    EXPECT_EQ(resends, 0);

    // What the user asks for is still stored.
    const QString renewed = qvtest::run(keeper.renew());
    EXPECT_EQ(store.held.value(controllerSecretKey()), renewed);
    EXPECT_EQ(keeper.secret(), renewed);
}
