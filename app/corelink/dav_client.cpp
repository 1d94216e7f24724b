/*
 * Keeps one backup file in a fixed folder on a WebDAV server and fetches it again. Uploads and
 * downloads take the same path: the file name is checked, createFolder obtains consent where
 * needed and makes the folder, an OPTIONS request probes the file, and PUT or GET moves the bytes.
 * Requests run through send, which turns the signals of a QNetworkReply into one awaited status;
 * expect turns an unwanted status into an exception. Body and Sink hide whether the bytes live in
 * memory or on disk. Consent to a clear-text password, once given, holds for the client's
 * lifetime.
 */
#include "corelink/dav_client.h"

#include "base/app_name.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/redact.h"
#include "corelink/http.h"
#include "corelink/request.h"
#include "models/error.h"
#include "models/print.h"
#include "storage/path.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <stdexcept>

namespace qv {

namespace {

// Name of a dynamic property set on a reply once its login has been answered, so the mark belongs
// to one request and the next one starts without it.
constexpr char kAuthTried[] = "qvDavAuthTried";

HttpError badUrl() {
    return HttpError(HttpError::Kind::badUrl, QStringLiteral("UnsupportedUrlError"),
                     QStringLiteral("The WebDAV address must be an http or https address with a host"));
}

} // namespace

// What a request sends: bytes in memory, or a file opened afresh for each request (an authentication round
// sends the body again).
struct DavClient::Body {
    QByteArray bytes;
    QString path;

    // Returns a new device at its start, owned by the caller. An empty path selects the bytes in
    // memory. QBuffer ignores setData while open, so the content is set first.
    std::unique_ptr<QIODevice> open() const {
        if (path.isEmpty()) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        }
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            throw AppError(ErrorKind::io,
                           QStringLiteral("Cannot read %1: %2").arg(path, file->errorString()));
        return file;
    }
};

// Where a 200 answer's body goes: memory, or a file that replaces its target only when committed.
struct DavClient::Sink {
    QString path; // empty: memory
    QByteArray bytes;
    std::unique_ptr<QSaveFile> file;
    // Bytes offered to write so far; send adds the next chunk's size to it to enforce the download
    // limit.
    qint64 received = 0;
    QString error;

    // Returns false with the reason in error. The file is created at the first chunk, so a request
    // that brings no usable body touches neither the folder nor the target.
    bool write(const QByteArray& chunk) {
        received += chunk.size();
        if (path.isEmpty()) {
            bytes += chunk;
            return true;
        }
        if (!file) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            file = std::make_unique<QSaveFile>(path);
            if (!file->open(QIODevice::WriteOnly)) {
                error = QStringLiteral("Cannot write %1: %2").arg(path, file->errorString());
                return false;
            }
        }
        if (file->write(chunk) != chunk.size()) {
            error = QStringLiteral("Cannot write %1: %2").arg(path, file->errorString());
            return false;
        }
        return true;
    }

    // Until this runs, QSaveFile keeps the data in a temporary file, and destroying the sink
    // leaves an existing target as it was. With an empty body no chunk has opened the file, so
    // write({}) does it: zero bytes written equals a chunk size of 0, and an empty file is
    // committed.
    void commit() {
        if (path.isEmpty()) return;
        if (!file && !write({})) throw AppError(ErrorKind::io, error); // an empty archive
        if (!file->commit())
            throw AppError(ErrorKind::io,
                           QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()));
        file.reset();
    }
};

DavClient::DavClient(DAVProps props, DavLimits limits)
    : props_(std::move(props)), limits_(limits), base_(props_.uri.trimmed()),
      manager_(std::make_unique<QNetworkAccessManager>()) {
    const QString user = props_.user;
    const QString password = props_.password;
    QObject::connect(manager_.get(), &QNetworkAccessManager::authenticationRequired, manager_.get(),
                     [user, password](QNetworkReply* reply, QAuthenticator* auth) {
                         // Answer once: a refused password ends the request with its 401 instead of a loop.
                         if (reply->property(kAuthTried).toBool()) return;
                         reply->setProperty(kAuthTried, true);
                         // Leaving the authenticator unfilled makes Qt finish the request with the
                         // server's 401, which send then returns as a status.
                         if (user.isEmpty() && password.isEmpty()) return;
                         auth->setUser(user);
                         auth->setPassword(password);
                     });
}

DavClient::~DavClient() = default;

QString DavClient::folder() {
    return QLatin1Char('/') + QString::fromUtf8(kAppDisplayName);
}

QString DavClient::backupFile() const {
    return folder() + QLatin1Char('/') + props_.fileName;
}

// An address may carry a name and password before the host; they are removed so that the result
// can be shown.
QString DavClient::displayAddress() const {
    return base_.adjusted(QUrl::RemoveUserInfo).toString();
}

// A password counts whether it comes from the settings or from the address itself. With one set,
// plain http to another machine gives true, while https or a loopback host gives false.
bool DavClient::sendsPasswordInClear() const {
    const bool password = !props_.password.isEmpty() || !base_.password().isEmpty();
    return password && base_.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(base_.host());
}

// Joins the base address's path and an absolute path. With a base path of "/dav/", "/a b/c" splits
// into "", "a b" and "c", and the result is "/dav/a%20b/c"; the empty first segment supplies the
// slash between the two parts.
QUrl DavClient::urlOf(const QString& path) const {
    // Each segment is percent-encoded on its own, so that no character of a name ("#", "?", "%") can end
    // the path or change its meaning.
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QUrl url = base_;
    QString prefix = url.path(QUrl::FullyEncoded);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // The text is already percent-encoded. The default decoded mode would encode its percent signs
    // again and turn "%20" into "%2520".
    url.setPath(prefix + segments.join(QLatin1Char('/')), QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Returns the reason a name is refused, or nothing when it may be used. Two dots are refused
// anywhere, so "a..b" fails as well, while a single dot is refused only as the whole name.
std::optional<QString> davFileNameProblem(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("The WebDAV file name is empty");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("The WebDAV file name may not contain a folder separator");
    if (name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return QStringLiteral("The WebDAV file name may not contain \"..\"");
    return std::nullopt;
}

QString DavClient::checkedFileName() const {
    if (const std::optional<QString> problem = davFileNameProblem(props_.fileName))
        throw AppError(ErrorKind::refused, *problem);
    return props_.fileName;
}

// Throws unless the address is a web address and the password may travel. Without a consent
// callback the answer stays no, so a clear-text password is refused by default. Only a yes is
// remembered; after a refusal the next call asks again.
QCoro::Task<void> DavClient::ensureConsent() {
    if (!isWebUrl(base_)) throw badUrl();
    if (consented_ || !sendsPasswordInClear()) co_return;
    const QString host = base_.host();
    bool yes = false;
    if (consent_) {
        auto asking = consent_(host);
        yes = co_await std::move(asking);
    }
    if (!yes)
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("CleartextRefused"),
                        QStringLiteral("Not sent: the WebDAV password would cross the network unencrypted "
                                       "(http to %1)")
                            .arg(host));
    commonPrint().log(QStringLiteral("[DAV] the user allowed the password over plain http to ") + host,
                      LogLevel::warning);
    consented_ = true;
}

// Sends one request and returns the HTTP status, error statuses included. Exceptions stand for
// what is not an answer: a passed time limit, a sink that cannot write, a body over the limit or a
// failed connection. The arguments are taken by value because they must outlive the suspension.
QCoro::Task<int> DavClient::send(QByteArray verb, QString path, std::shared_ptr<Body> body,
                                 std::shared_ptr<Sink> sink) {
    const QUrl url = urlOf(path);
    const QString shown = redactSecrets(url.adjusted(QUrl::RemoveUserInfo).toString());
    QNetworkRequest request(url);
    request.setRawHeader("accept-charset", "utf-8");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(0); // the watchdog below keeps the three limits

    // Held in the coroutine's frame, because the manager reads the body from it while the event
    // loop runs; it has to live until the reply has finished.
    std::unique_ptr<QIODevice> device;
    if (body) {
        device = body->open();
        request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
    }
    QNetworkReply* reply = device ? manager_->sendCustomRequest(request, verb, device.get())
                                  : manager_->sendCustomRequest(request, verb);

    struct State {
        QString timedOut; // the phase whose limit passed
        bool tooLarge = false;
        bool sinkFailed = false;
    };
    // Records why the code itself aborted the reply. After abort Qt reports only a cancelled
    // operation, so the cause would be lost without these flags.
    auto state = std::make_shared<State>();
    Completion<> done;
    Timer watchdog;
    // The limits apply to progress, not to the whole transfer: each sign of progress calls this
    // again with the limit of the phase now running.
    auto watch = [&watchdog, reply, state](qint64 ms, const char* phase) {
        const QString name = QString::fromLatin1(phase);
        watchdog.start(ms, [reply, state, name] {
            // A reply can be finished while its queued handler is still waiting to run; it must
            // not be reported as timed out.
            if (reply->isFinished()) return;
            state->timedOut = name;
            reply->abort();
        });
    };
    watch(limits_.connectMs, "connect");

    const DavLimits limits = limits_;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [watch, limits](qint64 sent, qint64 total) {
                         // Nothing sent yet keeps the connect limit. At 40 of 100 bytes the send
                         // limit applies, and at 100 of 100 the wait for the answer begins.
                         if (sent <= 0) return;
                         if (sent < total)
                             watch(limits.sendMs, "send");
                         else
                             watch(limits.receiveMs, "receive");
                     });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [watch, limits] { watch(limits.receiveMs, "receive"); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, sink, watch, limits] {
        watch(limits.receiveMs, "receive");
        const QByteArray chunk = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The chunk has been read off the reply, but only a 200 body is stored, so the text of a
        // 404 page cannot end up in the backup file.
        if (!sink || status != 200 || state->tooLarge || state->sinkFailed) return;
        // Checked before writing. With a limit of 100 and 90 received, a chunk of 10 is still
        // accepted and one of 11 aborts the reply.
        if (sink->received + chunk.size() > limits.maxDownloadBytes) {
            state->tooLarge = true;
            reply->abort();
            return;
        }
        if (!sink->write(chunk)) {
            state->sinkFailed = true;
            reply->abort();
        }
    });
    // Resumed from the event loop, not inside the reply's own signal, so that the reply can go right after.
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); }, Qt::QueuedConnection);

    co_await done;
    watchdog.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    // The handlers refer to the watchdog in this frame, so they are cut off before the coroutine
    // can end and take it away.
    reply->disconnect();
    reply->deleteLater();

    auto fail = [&](const QString& why, LogLevel level = LogLevel::warning) {
        commonPrint().log(QStringLiteral("[DAV] %1 %2 failed: %3").arg(QString::fromLatin1(verb), shown, why),
                          level);
    };
    // The code's own reasons for aborting are tested first; otherwise the connection check below
    // would claim them, since an aborted reply carries an error too.
    if (!state->timedOut.isEmpty()) {
        fail(QStringLiteral("no progress within the %1 time limit").arg(state->timedOut));
        throw HttpError(
            HttpError::Kind::timeout, QStringLiteral("TimeoutError"),
            QStringLiteral("WebDAV %1 timed out (%2)").arg(QString::fromLatin1(verb), state->timedOut));
    }
    if (state->sinkFailed) {
        fail(sink->error);
        throw AppError(ErrorKind::io, sink->error);
    }
    if (state->tooLarge) {
        fail(QStringLiteral("larger than %1 bytes").arg(limits_.maxDownloadBytes));
        throw HttpError(
            HttpError::Kind::tooLarge, QStringLiteral("TooLargeError"),
            QStringLiteral("The WebDAV file is larger than %1 bytes").arg(limits_.maxDownloadBytes));
    }
    // A status of 400 or more is the server's answer (Qt reports it as an error too); any error with a
    // lower or no status is the transport's: refused, reset, a body cut short.
    if (status == 0 || (status < 400 && error != QNetworkReply::NoError)) {
        fail(errorName(error));
        throw HttpError(
            HttpError::Kind::connection, errorName(error),
            QStringLiteral("WebDAV %1 failed: %2").arg(QString::fromLatin1(verb), redactSecrets(errorText)),
            status);
    }
    commonPrint().log(QStringLiteral("[DAV] %1 %2 -> %3").arg(QString::fromLatin1(verb), shown).arg(status),
                      LogLevel::debug);
    co_return status;
}

QCoro::Task<void> DavClient::expect(QByteArray verb, QString path, QList<int> accepted,
                                    std::shared_ptr<Body> body, std::shared_ptr<Sink> sink) {
    // Verb and path are copied rather than moved, because the log line and the exception below
    // still need them.
    auto sending = send(verb, path, std::move(body), std::move(sink));
    const int status = co_await std::move(sending);
    if (accepted.contains(status)) co_return;
    commonPrint().log(
        QStringLiteral("[DAV] %1 %2 answered %3").arg(QString::fromLatin1(verb), path).arg(status),
        LogLevel::warning);
    throw HttpError(HttpError::Kind::badResponse, QStringLiteral("HttpStatusError"),
                    QStringLiteral("WebDAV %1 %2: HTTP %3").arg(QString::fromLatin1(verb), path).arg(status),
                    status);
}

// Any failure gives false, including a bad address and a refused consent. Only 200 counts as
// success; a 204 does not.
QCoro::Task<bool> DavClient::ping() {
    try {
        auto consenting = ensureConsent();
        co_await std::move(consenting);
        auto sending = send("OPTIONS", QStringLiteral("/"), {}, {});
        const int status = co_await std::move(sending);
        co_return status == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

// WebDAV answers 201 for a new folder and 405 when something already exists at that address, so
// repeated calls succeed. Uploads and downloads get their consent check here, ahead of their first
// request.
QCoro::Task<void> DavClient::createFolder() {
    auto consenting = ensureConsent();
    co_await std::move(consenting);
    auto making = expect("MKCOL", folder() + QLatin1Char('/'), {201, 405});
    co_await std::move(making);
}

// The cheap checks come first, so the body is sent only when the name, the folder and the OPTIONS
// probe have passed. PUT may answer 201 for a new file and 200 or 204 for a replaced one.
QCoro::Task<void> DavClient::upload(std::shared_ptr<Body> body) {
    const QString file = folder() + QLatin1Char('/') + checkedFileName();
    auto making = createFolder();
    co_await std::move(making);
    auto probing = expect("OPTIONS", file, {200});
    co_await std::move(probing);
    auto putting = expect("PUT", file, {200, 201, 204}, std::move(body));
    co_await std::move(putting);
}

QCoro::Task<void> DavClient::uploadFile(QString localPath) {
    auto body = std::make_shared<Body>();
    body->path = localPath;
    // The opened device is dropped at once; send opens its own when the PUT is made.
    body->open(); // an unreadable file fails before anything is sent
    auto uploading = upload(std::move(body));
    co_await std::move(uploading);
}

QCoro::Task<void> DavClient::uploadBytes(QByteArray bytes) {
    auto body = std::make_shared<Body>();
    body->bytes = std::move(bytes);
    auto uploading = upload(std::move(body));
    co_await std::move(uploading);
}

// An exception at any step skips the commit, so a refused, broken or oversized download does not
// replace the local file.
QCoro::Task<void> DavClient::download(std::shared_ptr<Sink> sink) {
    const QString file = folder() + QLatin1Char('/') + checkedFileName();
    auto making = createFolder();
    co_await std::move(making);
    auto probing = expect("OPTIONS", file, {200});
    co_await std::move(probing);
    auto getting = expect("GET", file, {200}, {}, sink);
    co_await std::move(getting);
    sink->commit();
}

QCoro::Task<void> DavClient::downloadFile(QString localPath) {
    auto sink = std::make_shared<Sink>();
    sink->path = localPath;
    auto downloading = download(sink);
    co_await std::move(downloading);
}

// The sink has no path, so the whole file is gathered in memory, up to the download limit.
QCoro::Task<QByteArray> DavClient::downloadBytes() {
    auto sink = std::make_shared<Sink>();
    auto downloading = download(sink);
    co_await std::move(downloading);
    QByteArray out = sink->bytes;
    co_return out;
}

QCoro::Task<bool> DavClient::backup(QString localPath) {
    auto uploading = uploadFile(std::move(localPath));
    co_await std::move(uploading);
    co_return true;
}

// Puts the downloaded file at the app's backup path and does nothing further with its content.
// Like backup, it returns true or throws; it does not return false.
QCoro::Task<bool> DavClient::restore() {
    auto downloading = downloadFile(appPath().backupFilePath());
    co_await std::move(downloading);
    co_return true;
}

} // namespace qv
