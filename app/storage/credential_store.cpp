/*
 * Implements the in-memory secret store, whose coroutines finish without waiting, and the helpers
 * that name the stored keys, generate a controller secret and carry the WebDAV password from the
 * settings to a store.
 */
#include "storage/credential_store.h"

#include <QRandomGenerator>

namespace qv {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::readSecret(QString key) {
    co_return value(key);
}

QCoro::Task<SecretKeeping> MemoryCredentialStore::writeSecret(QString key, QString secret) {
    secrets_.insert(key, secret);
    // The answer was fixed at construction; the secret goes into the same hash either way.
    co_return keeping_;
}

QCoro::Task<void> MemoryCredentialStore::deleteSecret(QString key) {
    secrets_.remove(key);
    co_return;
}

std::optional<QString> MemoryCredentialStore::value(const QString& key) const {
    auto it = secrets_.constFind(key);
    if (it == secrets_.constEnd()) return std::nullopt;
    return *it;
}

QString davPasswordKey() {
    return QStringLiteral("webdav-password");
}

QString controllerSecretKey() {
    return QStringLiteral("controller-secret");
}

QString newControllerSecret() {
    QByteArray bytes(32, Qt::Uninitialized);
    // 32 / 4 = 8 words overwrite the whole uninitialised buffer, which toHex() turns into 64
    // characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<SecretKeeping> saveDavPassword(Config config, CredentialStore& store) {
    if (!config.davProps) {
        co_await store.deleteSecret(davPasswordKey());
    } else if (!config.davProps->password.isEmpty()) {
        co_return co_await store.writeSecret(davPasswordKey(), config.davProps->password);
    }
    // Reached after a deletion or with an empty password: nothing was written, so no session-only
    // secret is reported.
    co_return SecretKeeping::stored;
}

} // namespace qv
