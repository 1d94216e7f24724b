#include "models/profile_file.h"

#include "common/utils.h"
#include "models/model_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

namespace {

// Removes a temporary file when the operation that made it ends, however it ends.
class TempFileGuard {
public:
    explicit TempFileGuard(QString path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!path_.isEmpty()) QFile::remove(path_);
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

private:
    QString path_;
};

void ensureParent(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw ProfileFileError(QStringLiteral("Cannot create the directory ") + dir);
}

void writeNewFile(const QString& path, const QByteArray& bytes) {
    ensureParent(path);
    QFile f(path);
    // NewOnly: a temporary name that already exists is somebody else's file, never ours to write through.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ProfileFileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                               f.errorString());
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw ProfileFileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
}

} // namespace

void replaceFileAtomically(const QString& path, const QByteArray& bytes) {
    ensureParent(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ProfileFileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
    f.write(bytes);
    if (!f.commit())
        throw ProfileFileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
}

std::optional<QString> FileResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return std::nullopt;
}

QCoro::Task<QString> profileFile(Profile profile, ProfileServices services) {
    const QString path = co_await services.profilePath(profile.id);
    if (!QFileInfo::exists(path)) {
        ensureParent(path);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ProfileFileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                                   f.errorString());
    }
    co_return path;
}

QCoro::Task<Profile> saveProfileFile(Profile profile, QByteArray bytes, ProfileServices services) {
    const QString tempPath = co_await services.tempFilePath();
    TempFileGuard guard(tempPath);
    writeNewFile(tempPath, bytes);

    const std::optional<QString> verdict = co_await services.validateConfig(tempPath);
    const QString shown = !verdict             ? QStringLiteral("no answer")
                          : verdict->isEmpty() ? QStringLiteral("OK")
                                               : *verdict;
    modelLog(QStringLiteral("profile.saveFile bytes=%1 validate=").arg(bytes.size()) + shown);
    // No answer is no acceptance: the file that is known to work stays.
    if (!verdict)
        throw ProfileSaveError(QStringLiteral("The core did not answer the check of the profile"), true);
    if (!verdict->isEmpty()) throw ProfileSaveError(*verdict, false);

    const QString path = co_await services.profilePath(profile.id);
    // The bytes the core checked are the bytes written: beside the old file, then renamed over it.
    replaceFileAtomically(path, bytes);

    profile.lastUpdateDate = DateTime::now();
    co_return profile;
}

QCoro::Task<Profile> updateProfile(Profile profile, ProfileServices services) {
    const FileResponse response = co_await services.fetch(profile.url);
    const std::optional<QString> disposition = response.header("content-disposition");
    const std::optional<QString> userInfo = response.header("subscription-userinfo");
    profile.label =
        takeFirstValid(profile.label, {getFileNameForDisposition(disposition), profile.id.toString()});
    profile.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
    // The services hold closures: their task is made in its own statement, not inside the co_await.
    auto saving = saveProfileFile(std::move(profile), response.body, std::move(services));
    co_return co_await std::move(saving);
}

QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile, ProfileServices services) {
    const QString path = co_await services.profilePath(profile.id);
    if (QFileInfo::exists(path) || profile.url.isEmpty()) co_return std::nullopt;
    auto updating = updateProfile(std::move(profile), std::move(services));
    co_return co_await std::move(updating);
}

} // namespace qv
