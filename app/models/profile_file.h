#pragma once

// What a profile download brings and how its headers name and measure the profile, and the errors of the
// profile files. The download, the core's check and the writes are the profile actions' own
// (providers/profiles/profiles_action.h).

#include "models/error.h"
#include "models/profile.h"

#include <QByteArray>

#include <optional>

namespace qv {

// A downloaded subscription: the body and the headers as received.
struct FileResponse {
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first value of the header `name`, matched without regard to case; none when absent. A header that
    // the response repeats is read by its first value.
    std::optional<QString> header(QByteArrayView name) const;
};

// The profile as a download's headers describe it: the label from the content disposition when the
// profile's own is blank (else its id), the usage from the subscription's user information.
Profile withDownloadHeaders(Profile profile, const FileResponse& response);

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

} // namespace qv
