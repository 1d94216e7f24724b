#include "storage/credential_store_keychain.h"

#include "models/error.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

#include <memory>

namespace qv {

namespace {

struct DeleteLater {
    // The job is still inside its finished() emission when the coroutine resumes.
    void operator()(QObject* o) const { o->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, DeleteLater>;

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job once the wait for its end is in place: some back-ends finish inside start().
QCoro::Task<void> run(QKeychain::Job* job) {
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

#ifdef Q_OS_LINUX
// The first value of a call to the bus itself, or none.
QCoro::Task<QVariant> askKeychainBus(QDBusConnection bus, QString method, QVariantList arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5'000));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QVariant();
    co_return reply.arguments().first();
}
#endif

// Whether the Secret Service that the store reaches runs on the session bus (asked after a lookup, which
// starts one that can be started; one that can be started only in name keeps nothing either). KDE's wallet
// is reached otherwise, and other systems have a store of their own: taken as there.
QCoro::Task<bool> secretServiceOnBus() {
#ifdef Q_OS_LINUX
    if (qgetenv("XDG_CURRENT_DESKTOP").toUpper().contains("KDE")) co_return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    auto owning = askKeychainBus(bus, QStringLiteral("NameHasOwner"), QVariantList{name});
    const QVariant owned = co_await std::move(owning);
    co_return owned.toBool();
#else
    co_return true;
#endif
}

// Whether the bus the store is reached over is there (on other systems the store is the system's own).
bool storeReachable() {
#ifdef Q_OS_LINUX
    return QDBusConnection::sessionBus().isConnected();
#else
    return true;
#endif
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : service_(std::move(service)), session_(SecretKeeping::sessionOnly) {}

void KeychainCredentialStore::noteFailure(int error, const QString& reason, Asked asked) {
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented) {
        noBackend_ = true;
    } else if (error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied) {
        // A prompt the user dismissed is not put up again for every later secret of this session; a deletion
        // the user asks for is worth one more.
        refused_ = true;
        if (asked == Asked::deletion) deletionRefused_ = true;
    }
    if (asked != Asked::deletion)
        unavailableReason_ =
            reason.isEmpty() ? QStringLiteral("The credential store is not available") : reason;
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readSecret(QString key) {
    if (auto kept = session_.value(key)) co_return kept;
    // A secret the client was told to forget is gone for it, whether or not the store let it go.
    if (forgotten_.contains(key)) co_return std::nullopt;
    if (auto it = known_.constFind(key); it != known_.constEnd()) co_return *it;
    if (noBackend_) co_return std::nullopt;
    if (refused_)
        throw AppError(ErrorKind::refused, unavailableReason_.isEmpty()
                                               ? QStringLiteral("The credential store's prompt was dismissed")
                                               : unavailableReason_);
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        known_.insert(key, job->textData());
        co_return job->textData();
    case QKeychain::EntryNotFound: {
        known_.insert(key, std::nullopt);
        if (!std::exchange(probed_, true)) {
            auto probing = secretServiceOnBus();
            serviceAbsent_ = !co_await std::move(probing);
        }
        co_return std::nullopt;
    }
    default:
        noteFailure(job->error(), job->errorString(), Asked::read);
        // Where no store can be reached at all (no session bus), none holds anything.
        if (!noBackend_ && !storeReachable()) noBackend_ = true;
        if (noBackend_) co_return std::nullopt;
        throw AppError(ErrorKind::io, unavailableReason_);
    }
}

QCoro::Task<SecretKeeping> KeychainCredentialStore::writeSecret(QString key, QString secret) {
    forgotten_.remove(key);
    if (auto it = known_.constFind(key); it != known_.constEnd() && *it == secret)
        co_return SecretKeeping::stored;
    if (!noBackend_ && !refused_) {
        auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
        job->setTextData(secret);
        co_await run(job.get());
        if (job->error() == QKeychain::NoError) {
            known_.insert(key, secret);
            session_.remove(key);
            co_return SecretKeeping::stored;
        }
        noteFailure(job->error(), job->errorString(), Asked::write);
    }
    known_.remove(key);
    session_.setValue(key, secret);
    co_return SecretKeeping::sessionOnly;
}

QCoro::Task<void> KeychainCredentialStore::deleteSecret(QString key) {
    session_.remove(key);
    if (auto it = known_.constFind(key); it != known_.constEnd() && !it->has_value()) co_return;
    // Forgotten at once: a read meanwhile, or after a removal that fails, finds nothing.
    known_.remove(key);
    forgotten_.insert(key);
    if (noBackend_ || deletionRefused_) co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        // Unless written meanwhile.
        if (forgotten_.remove(key)) known_.insert(key, std::nullopt);
    } else {
        noteFailure(job->error(), job->errorString(), Asked::deletion);
    }
}

} // namespace qv
