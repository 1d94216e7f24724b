#pragma once

// The file side of profiles and scripts: download and update, validation by the core, saving, re-download of
// a missing file, and the script files. The services they need from storage and the core link come in through
// ProfileServices, which those layers fill in.

#include "models/error.h"
#include "models/profile.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <stdexcept>

namespace qv {

struct Script;

// A downloaded subscription: the body and the headers as received.
struct FileResponse {
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first value of the header `name`, matched without regard to case; none when absent. A header that
    // the response repeats is read by its first value.
    std::optional<QString> header(QByteArrayView name) const;
};

struct ProfileServices {
    // Downloads a subscription URL; throws the download's error when every route fails.
    std::function<QCoro::Task<FileResponse>(QString url)> fetch;
    // Asks the core to check a configuration file: the core's error text, empty when it accepts the file, or
    // none when the core gave no answer in time.
    std::function<QCoro::Task<std::optional<QString>>(QString path)> validateConfig;
    // The path of a profile's file and of a script's file, by record id.
    std::function<QCoro::Task<QString>(ProfileId id)> profilePath;
    std::function<QCoro::Task<QString>(ScriptId id)> scriptPath;
    // A fresh path for a temporary file in a directory that only this user can reach.
    std::function<QCoro::Task<QString>()> tempFilePath;
};

// A profile that could not be saved: the core rejected the file or did not answer.
class ProfileSaveError : public AppError {
public:
    ProfileSaveError(const QString& message, bool noAnswer)
        : AppError(noAnswer ? ErrorKind::timeout : ErrorKind::format, message), noAnswer_(noAnswer) {}
    QString message() const { return QString::fromStdString(what()); }
    // The core gave no answer in time (rather than rejecting the file).
    bool noAnswer() const { return noAnswer_; }

private:
    bool noAnswer_;
};

// A file system failure while writing or reading a profile or script file.
class ProfileFileError : public AppError {
public:
    explicit ProfileFileError(const std::string& message) : AppError(ErrorKind::io, message) {}
    explicit ProfileFileError(const char* message) : AppError(ErrorKind::io, message) {}
    explicit ProfileFileError(const QString& message) : AppError(ErrorKind::io, message) {}
};

// Writes `bytes` as the whole content of `path`, creating its directory first: written beside the old file,
// flushed, then renamed over it, so the old content stays whole until the new one is complete.
void replaceFileAtomically(const QString& path, const QByteArray& bytes);

// The profile's file, created empty (with its directory) when missing.
QCoro::Task<QString> profileFile(Profile profile, ProfileServices services);

// Validates `bytes` with the core and makes them the profile's file; returns the profile with lastUpdateDate
// now. A rejection or a missing answer leaves the old file and the record as they were.
QCoro::Task<Profile> saveProfileFile(Profile profile, QByteArray bytes, ProfileServices services);

// Downloads the profile's URL, takes label (when blank) and usage from the headers, and saves the body.
QCoro::Task<Profile> updateProfile(Profile profile, ProfileServices services);

// Re-downloads a subscription whose file is missing; none (and nothing done) otherwise.
QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile, ProfileServices services);

} // namespace qv
