#include "models/record_json.h"
#include "storage/credential_store.h"
#include "storage/credential_store_keychain.h"

#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>

using namespace qv;

namespace {

Config withAccount(const QString& password) {
    Config c;
    c.davProps = DAVProps{QStringLiteral("https://dav.example.net/"), QStringLiteral("ann"), password};
    return c;
}

// Whether any file below dir holds text.
bool anyFileHolds(const QString& dir, const QByteArray& text) {
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) return true;
    }
    return false;
}

// Points the per-user configuration and data directories at a private home while alive.
class ScopedXdgHome {
public:
    explicit ScopedXdgHome(const QString& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, home.toLocal8Bit());
        }
    }
    ~ScopedXdgHome() {
        for (const auto& [name, value, wasSet] : saved_) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    QList<std::tuple<const char*, QByteArray, bool>> saved_;
};

} // namespace

TEST(CredentialStore, WebDavPasswordLivesInTheStoreNotInTheJson) {
    MemoryCredentialStore store;
    const Config config = withAccount(QStringLiteral("s3cret-pass"));
    EXPECT_EQ(qvtest::run(saveDavPassword(config, store)), SecretKeeping::stored);
    EXPECT_EQ(store.value(davPasswordKey()), QStringLiteral("s3cret-pass"));
    const std::string text = json::dump(config.toJson());
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);

    // Settings read without their secret (an empty password in memory) leave the credential; only unbinding
    // the account removes it.
    qvtest::run(saveDavPassword(withAccount(QString()), store));
    EXPECT_EQ(store.value(davPasswordKey()), QStringLiteral("s3cret-pass"));
    EXPECT_EQ(qvtest::run(saveDavPassword(Config{}, store)), SecretKeeping::stored);
    EXPECT_FALSE(store.value(davPasswordKey()).has_value());
}

TEST(CredentialStore, PasswordOfOlderSettingsMovesToTheStoreAtTheFirstSave) {
    MemoryCredentialStore store;
    store.setValue(davPasswordKey(), QStringLiteral("stale"));
    const Json older = json::parse(std::string(
        R"({"davProps": {"uri": "https://dav.example.net/", "user": "ann", "password": "from-json"}})"));
    const Config read = Config::fromJson(older);
    EXPECT_EQ(read.davProps->password, QStringLiteral("from-json"));
    qvtest::run(saveDavPassword(read, store));
    EXPECT_EQ(store.value(davPasswordKey()), QStringLiteral("from-json")); // the JSON's own password wins
    EXPECT_EQ(read.toJson()["davProps"]["password"], "");
}

TEST(CredentialStore, KeychainKeepsSecretsProtectedOrForTheSessionOnly) {
    qvtest::TempHome home;
    ASSERT_TRUE(home.isValid());
    ScopedXdgHome xdg(home.path());
    const QString service =
        QStringLiteral("quorvel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QStringLiteral("kc-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    KeychainCredentialStore store(service);
    EXPECT_FALSE(qvtest::run(store.readSecret(QStringLiteral("k"))).has_value());
    // Where the first read (the start-up restore) finds no store to keep secrets, the sign-in page says so
    // before anyone signs in; it must not say so of a store that then keeps them. (A Secret Service that is
    // started on demand and then cannot make its keyring, having no display for its prompt, tells only on
    // the write.)
    const bool knownAfterRead = store.keepsForSessionOnly();
    const SecretKeeping kept = qvtest::run(store.writeSecret(QStringLiteral("k"), secret));
    EXPECT_EQ(kept == SecretKeeping::sessionOnly, store.isSessionOnly());
    if (knownAfterRead) {
        EXPECT_EQ(kept, SecretKeeping::sessionOnly);
    }
    if (kept == SecretKeeping::sessionOnly) {
        EXPECT_FALSE(store.unavailableReason().isEmpty());
    }
    EXPECT_EQ(qvtest::run(store.readSecret(QStringLiteral("k"))), secret);

    if (kept == SecretKeeping::stored) {
        // A second store of the same service reads it from the protected store itself.
        KeychainCredentialStore again(service);
        EXPECT_EQ(qvtest::run(again.readSecret(QStringLiteral("k"))), secret);
    }
    qvtest::run(store.deleteSecret(QStringLiteral("k")));
    EXPECT_FALSE(qvtest::run(store.readSecret(QStringLiteral("k"))).has_value());
    // Never written in clear, whatever the store did.
    EXPECT_FALSE(anyFileHolds(home.path(), secret.toUtf8()));
}
