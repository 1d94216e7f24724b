/*
 * Keeps each downloaded URL as two files in one directory, the body under a hash of the URL and a
 * JSON record beside it, and hands them out through a stream object. start() enters run(), which
 * looks up the record, emits the cached copy, awaits downloadFile() when that copy is missing or
 * expired, emits the new one and ends with closed(). The stream is held through a QPointer, so it
 * may be deleted while a download is pending. The cache has no such guard: it must outlive its
 * running downloads, which read its members after they resume.
 */
#include "corelink/file_cache.h"

#include "base/redact.h"
#include "storage/path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcFileCache, "quorvel.cache")

namespace qv {

namespace {

FileCache* installed = nullptr;

// QSaveFile writes to a temporary file and renames it on commit(), so a failed open, a short write
// or a failed commit throws and leaves the previous file in place.
void writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw FileCacheError(("cannot write " + path + ": " + f.errorString()).toStdString());
}

} // namespace

// ---- stream

FileStream::FileStream(FileCache& cache, QString url, std::function<void()> onFirstDownload, QObject* parent)
    : QObject(parent), cache_(cache), url_(std::move(url)), onFirstDownload_(std::move(onFirstDownload)) {}

FileStream::~FileStream() {
    // run() checks its copy of the token before it warns, so a deleted stream leaves no failure in
    // the log.
    token_.cancel();
}

void FileStream::start() {
    if (std::exchange(started_, true)) return;
    // The returned task is dropped: a QCoro task starts at once and goes on without its handle, so
    // a cached copy is emitted before start() returns. Slots must therefore be connected first.
    cache_.run(QPointer<FileStream>(this), url_, onFirstDownload_, token_);
}

// ---- cache

FileCache::FileCache(QString dir, Options options, Clock& clock, QObject* parent)
    : QObject(parent), dir_(std::move(dir)), options_(options), clock_(clock),
      net_(std::make_unique<QNetworkAccessManager>()) {}

FileCache::~FileCache() {
    // Without this, defaultInstance() would return a dangling reference after an installed cache
    // is destroyed.
    if (installed == this) installed = nullptr;
}

QString FileCache::keyFor(const QString& url) const {
    // The hex digest is 64 characters whatever the URL's length, and holds no slash that could act
    // as a folder separator.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<CachedFile> FileCache::getFileFromCache(const QString& url) const {
    const QDir dir(dir_);
    const QString key = keyFor(url);
    QFile meta(dir.filePath(key + QStringLiteral(".json")));
    if (!meta.exists()) return std::nullopt;
    if (!meta.open(QIODevice::ReadOnly)) throw FileCacheError(meta.errorString().toStdString());
    QJsonParseError err;
    const QJsonObject o = QJsonDocument::fromJson(meta.readAll(), &err).object();
    if (err.error != QJsonParseError::NoError)
        throw FileCacheError(("damaged record " + meta.fileName() + ": " + err.errorString()).toStdString());
    const QString path = dir.filePath(key);
    // A record of another URL under the same name, or one whose file is gone, is no copy.
    if (o.value(QStringLiteral("url")).toString() != url || !QFile::exists(path)) return std::nullopt;
    // JSON numbers are doubles, which hold epoch milliseconds exactly. A missing validTill reads
    // as 0, so the copy counts as long expired and is fetched again.
    return CachedFile{url, path, qint64(o.value(QStringLiteral("validTill")).toDouble())};
}

QCoro::Task<CachedFile> FileCache::downloadFile(QString url, CancelToken token) {
    QNetworkRequest request{QUrl(url)};
    auto get = httpGet(*net_, request, options_.limits, token);
    const HttpReply reply = co_await std::move(get);
    if (!QDir().mkpath(dir_)) throw FileCacheError(("cannot create " + dir_).toStdString());
    const QDir dir(dir_);
    const QString key = keyFor(url);
    CachedFile file{url, dir.filePath(key), clock_.nowMillis() + options_.validityMs};
    // The body goes first because the record is what makes a copy count: if the second write fails
    // on a first download, the next lookup finds no record and downloads again.
    writeAtomically(file.path, reply.body);
    QJsonObject meta{{QStringLiteral("url"), url}, {QStringLiteral("validTill"), double(file.validTillMs)}};
    writeAtomically(dir.filePath(key + QStringLiteral(".json")),
                    QJsonDocument(meta).toJson(QJsonDocument::Compact));
    co_return file;
}

FileStream* FileCache::getFileStreamV2(const QString& url, std::function<void()> onFirstDownload,
                                       QObject* parent) {
    return new FileStream(*this, url, std::move(onFirstDownload), parent);
}

QCoro::Task<void> FileCache::run(QPointer<FileStream> stream, QString url,
                                 std::function<void()> onFirstDownload, CancelToken token) {
    std::optional<CachedFile> cached;
    try {
        // A damaged record only logs a warning here and leaves cached empty, so the download below
        // replaces it.
        cached = getFileFromCache(url);
    } catch (const std::exception& e) {
        qCWarning(lcFileCache).noquote()
            << redactSecrets(QStringLiteral("CacheManager: Failed to load cached file for ") + url +
                             QStringLiteral(" with error:\n") + QString::fromUtf8(e.what()));
    }
    if (cached && stream) emit stream->file(*cached);
    // A slot may have deleted the stream during the emit, hence the second check. A copy whose
    // validTillMs equals the present moment is still valid; one millisecond later it is fetched
    // again.
    if (stream && (!cached || cached->validTillMs < clock_.nowMillis())) {
        std::optional<CachedFile> fresh;
        try {
            auto download = downloadFile(url, token);
            fresh = co_await std::move(download);
        } catch (const std::exception& e) {
            if (!token.isCancelled())
                qCWarning(lcFileCache).noquote()
                    << redactSecrets(QStringLiteral("CacheManager: Failed to download file from ") + url +
                                     QStringLiteral(" with error:\n") + QString::fromUtf8(e.what()));
        }
        // The file is in the cache now, so a first download counts even when nobody waits for it any more.
        if (fresh && !cached && onFirstDownload) onFirstDownload();
        if (fresh && stream) emit stream->file(*fresh);
    }
    if (stream) emit stream->closed();
}

FileCache& FileCache::defaultInstance() {
    if (installed) return *installed;
    // Made once and kept to the end of the process, past the application object.
    static FileCache* home =
        new FileCache(QDir(appPath().homeDirPath()).filePath(QStringLiteral("image_cache")), Options{});
    return *home;
}

void FileCache::setDefaultInstance(FileCache* cache) {
    installed = cache;
}

} // namespace qv
