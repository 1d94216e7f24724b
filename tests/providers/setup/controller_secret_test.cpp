/*
 * Checks how ClientControllerSecretPort settles between the secret a run starts with and the one
 * in the credential store. Two fake stores wrap an in-memory one: the first fails its reads, the
 * second suspends a read until the test completes it and can refuse writes. The tests reach the
 * inner store directly, past the fakes' failures, to seed it or see what was kept. They then call
 * adoptStored and renew and compare the port's secret with the stored one.
 */
#include "base/completion.h"
#include "models/core_payloads.h"
#include "models/error.h"
#include "models/print.h"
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
        // Never reached, but a co_return makes this function a coroutine, so the error is raised
        // when the task is awaited and not at the call.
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

// A store that answers a read once the test lets it (the user still at the keyring's prompt) and may refuse
// writes.
class HeldCredentials final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        // The coroutine waits on its own copy, which shares its state with the member: completing
        // answer later wakes a read that has already started.
        const Completion<> waiting = answer;
        co_await waiting;
        co_return held.value(key);
    }
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override {
        if (refuseWrites) throw AppError(ErrorKind::io, "the keyring refused the write");
        held.setValue(key, secret);
        co_return SecretKeeping::stored;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        held.remove(key);
        co_return;
    }

    MemoryCredentialStore held;
    Completion<> answer;
    bool refuseWrites = false;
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
    EXPECT_EQ(resends, 0);

    // What the user asks for is still stored.
    const QString renewed = qvtest::run(keeper.renew());
    EXPECT_EQ(store.held.value(controllerSecretKey()), renewed);
    EXPECT_EQ(keeper.secret(), renewed);
}

TEST(ControllerSecret, ARenewalThatWasNotStoredLeavesTheRunToTakeTheStoredSecret) {
    HeldCredentials store;
    store.held.setValue(controllerSecretKey(), QStringLiteral("stored-secret"));
    store.refuseWrites = true;
    int resends = 0;
    ClientControllerSecretPort keeper(store, QStringLiteral("fresh-secret"), [&] { ++resends; });
    auto adopting = keeper.adoptStored();
    // The adoption is still waiting for its read while this renewal fails on its write, so the
    // failure must not make the adoption pass over the stored secret later.
    EXPECT_THROW(qvtest::run(keeper.renew()), AppError);
    EXPECT_EQ(keeper.secret(), QStringLiteral("fresh-secret")) << "the run keeps the secret it uses";
    store.answer.complete();
    qvtest::run(std::move(adopting));
    EXPECT_EQ(keeper.secret(), QStringLiteral("stored-secret"));
    EXPECT_EQ(resends, 1);
}

TEST(ControllerSecret, AFirstSecretThatWasNotStoredLeavesALogLine) {
    HeldCredentials store;
    // Completed up front, so the read returns at once. The inner store is empty, which leads the
    // port to write its own secret, and that write is refused.
    store.answer.complete();
    store.refuseWrites = true;
    QStringList lines;
    commonPrint().attach([&lines](const Log& entry) { lines << entry.payload; });
    ClientControllerSecretPort keeper(store, QStringLiteral("fresh-secret"));
    // Nobody waits for it: what fails is told by the log alone.
    EXPECT_NO_THROW(qvtest::run(keeper.adoptStored()));
    // The listener holds a reference to the local lines, so it has to go before the test ends.
    commonPrint().detach();
    const QString told = QStringLiteral("the controller secret to the credential store: the keyring refused");
    EXPECT_EQ(lines.filter(told).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(keeper.secret(), QStringLiteral("fresh-secret"));
    EXPECT_EQ(store.held.value(controllerSecretKey()), std::nullopt);
}
