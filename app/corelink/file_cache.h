#pragma once

// A cache of downloaded files on disk, each kept with a validity time, and the stream that hands out the
// cached copy first and then, when there is none or it has expired, a fresh download. Downloads take http
// and https only, within a size cap and a time limit.

#include "base/clock.h"
#include "corelink/request.h"
#include "models/error.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qv {

struct CachedFile {
    QString url;
    QString path;           // the file on disk
    qint64 validTillMs = 0; // wall-clock milliseconds since the epoch
    bool operator==(const CachedFile&) const = default;
};

class FileCacheError : public AppError {
public:
    explicit FileCacheError(const std::string& message) : AppError(ErrorKind::io, message) {}
    explicit FileCacheError(const char* message) : AppError(ErrorKind::io, message) {}
};

// The files of one URL as they come: the cached copy, then perhaps a fresh one; closed() ends it. Deleting
// the stream cancels what it still waits for.
class FileStream : public QObject {
    Q_OBJECT
public:
    ~FileStream() override;
    // Delivers the cached copy (at once, when there is one) and goes on downloading if it has to.
    void start();

signals:
    void file(const qv::CachedFile& file);
    void closed();

private:
    friend class FileCache;
    FileStream(class FileCache& cache, QString url, std::function<void()> onFirstDownload, QObject* parent);
    FileCache& cache_;
    QString url_;
    std::function<void()> onFirstDownload_;
    CancelToken token_;
    bool started_ = false;
};

class FileCache : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 validityMs = 7LL * 24 * 3600 * 1000;
        RequestLimits limits{10'000, 10'000, 30'000, 1024 * 1024};
    };
    FileCache(QString dir, Options options, Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~FileCache() override;

    const QString& dir() const { return dir_; }

    // The cached record of url (expired or not), none when there is none; throws FileCacheError when the
    // cache cannot be read.
    std::optional<CachedFile> getFileFromCache(const QString& url) const;
    // Downloads url into the cache and gives its record; throws HttpError or FileCacheError.
    QCoro::Task<CachedFile> downloadFile(QString url, CancelToken token = {});

    // The stream of url's files. onFirstDownload runs after a download of a URL that had no cached copy.
    // Failures are logged and end the stream; it never fails. Call start() after connecting.
    FileStream* getFileStreamV2(const QString& url, std::function<void()> onFirstDownload = {},
                                QObject* parent = nullptr);

    // The process-wide cache of downloaded images (under the home directory unless a test installed one).
    static FileCache& defaultInstance();
    // Installs cache as the process-wide one (not owned; nullptr goes back to the home directory's).
    static void setDefaultInstance(FileCache* cache);

private:
    friend class FileStream;
    QCoro::Task<void> run(QPointer<FileStream> stream, QString url, std::function<void()> onFirstDownload,
                          CancelToken token);
    QString keyFor(const QString& url) const;

    QString dir_;
    Options options_;
    Clock& clock_;
    std::unique_ptr<QNetworkAccessManager> net_;
};

} // namespace qv
