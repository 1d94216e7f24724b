#pragma once

// The verified download of a client update: the address, then the same path on the other download origin,
// each with up to three attempts that resume an interrupted transfer (Range guarded by If-Range), the body
// streamed into "<save path>.part" and renamed to the save path only once its length and SHA-256 match.

#include "corelink/request.h"
#include "models/error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace qv {

class Clock;

enum class UpdateVerifyStatus { ok, lengthMismatch, tooSmall, sha256Mismatch };
QString updateVerifyStatusName(UpdateVerifyStatus status);

struct UpdateVerifyResult {
    UpdateVerifyStatus status = UpdateVerifyStatus::ok;
    qint64 length = 0;
    std::optional<QString> sha256; // computed digest, lower case
    bool operator==(const UpdateVerifyResult&) const = default;
};

// Every attempt on every address failed.
class UpdateDownloadException : public AppError {
public:
    UpdateDownloadException(int attempts, std::optional<UpdateVerifyStatus> lastFailure,
                            std::optional<QString> lastError);
    int attempts() const { return attempts_; }
    std::optional<UpdateVerifyStatus> lastFailure() const { return lastFailure_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    int attempts_;
    std::optional<UpdateVerifyStatus> lastFailure_;
    std::optional<QString> lastError_;
};

struct UpdateDownload {
    QNetworkAccessManager* http = nullptr; // none: a manager of the download's own
    QString url;
    QString savePath;
    std::optional<QString> sha256;
    std::optional<qint64> minLength;
    CancelToken token;
    // Bytes in the partial file so far, and the expected total or -1.
    std::function<void(qint64 bytes, qint64 total)> onProgress;
    std::function<void(const QString& line)> log;
    Clock* clock = nullptr; // the pauses between attempts; none: the process's clock
};

// Yields the save path of the verified file. Throws UpdateDownloadException when every address failed, the
// HttpError of kind cancelled when the token was cancelled, and any other error (of the file system) as it
// is.
QCoro::Task<QString> downloadVerifiedUpdate(UpdateDownload download);

// The address, then the same address on each other download origin when it lies on one.
QStringList updateDownloadCandidates(const QString& url);

UpdateVerifyResult verifyUpdateFile(const QString& path, std::optional<qint64> expectedLength,
                                    const std::optional<QString>& expectedSha256,
                                    std::optional<qint64> minLength);
// The SHA-256 of the whole file, read as a stream, in lower-case hexadecimal; empty when unreadable.
QString sha256OfFile(const QString& path);

struct UpdateContentRange {
    std::optional<qint64> first;
    std::optional<qint64> total;
    bool operator==(const UpdateContentRange&) const = default;
};
std::optional<UpdateContentRange> parseUpdateContentRange(const std::optional<QString>& header);

} // namespace qv
