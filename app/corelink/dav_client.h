#pragma once

// The WebDAV client of the backup: it keeps the archive in the folder "/Ondril zentorra" of the user's server
// (below the path of the server address). Requests carry "accept-charset: utf-8" and "Content-Type:
// text/xml"; basic and digest authentication are answered through QAuthenticator with the account's user name
// and password, once per request, so a wrong password fails instead of asking again. Bodies stream in both
// directions. The password is never written anywhere by the client, and log lines name the server without its
// user-info.
//
// Over plain http to another machine the password could be read on the way: before the first request of such
// a client the consent hook is asked, and without consent nothing is sent.

#include "models/config_parts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace qv {

struct DavLimits {
    qint64 connectMs = 8'000;            // until the server takes the request (first bytes out or in)
    qint64 sendMs = 60'000;              // of silence while the body goes out
    qint64 receiveMs = 60'000;           // of silence while the answer comes
    qint64 maxDownloadBytes = 1LL << 30; // an archive larger than this is refused
};

// Why a name cannot be the archive's name in the folder: empty, a folder separator ("/" or "\\"), or "..".
// None when it can.
std::optional<QString> davFileNameProblem(const QString& name);

class DavClient {
public:
    // Asked with the server's host before a password would go out over plain http; true lets it go.
    using CleartextConsent = std::function<QCoro::Task<bool>(QString host)>;

    // Sends nothing.
    explicit DavClient(DAVProps props, DavLimits limits = {});
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    // "/Ondril zentorra".
    static QString folder();
    // The folder, "/" and the file name.
    QString backupFile() const;
    const QString& fileName() const { return props_.fileName; }
    // The server address without user-info: the form to show and to log.
    QString displayAddress() const;
    // Whether the password would travel unencrypted to another machine (http, not loopback).
    bool sendsPasswordInClear() const;
    void setCleartextConsent(CleartextConsent consent) { consent_ = std::move(consent); }

    // OPTIONS "/" answered with 200; every other answer or failure is false. Never throws.
    QCoro::Task<bool> ping();
    // MKCOL of the folder; 201 and 405 (already there) pass.
    QCoro::Task<void> createFolder();

    // The folder, then the archive: OPTIONS must answer 200, then PUT (200, 201 or 204). Throw HttpError
    // (status, time-out, connection) or std::runtime_error (unreadable file, a name davFileNameProblem
    // refuses, before anything is sent).
    QCoro::Task<void> uploadFile(QString localPath);
    QCoro::Task<void> uploadBytes(QByteArray bytes);
    // The folder, then OPTIONS (200), then GET (200). A file is replaced only when the whole archive arrived:
    // on any failure the local file is left as it was and nothing partial stays behind.
    QCoro::Task<void> downloadFile(QString localPath);
    QCoro::Task<QByteArray> downloadBytes();

    // The backup screen's two steps: upload the archive at localPath; download into AppPath's backup file.
    QCoro::Task<bool> backup(QString localPath);
    QCoro::Task<bool> restore();

private:
    struct Body;
    struct Sink;
    QCoro::Task<int> send(QByteArray verb, QString path, std::shared_ptr<Body> body,
                          std::shared_ptr<Sink> sink);
    QCoro::Task<void> expect(QByteArray verb, QString path, QList<int> accepted,
                             std::shared_ptr<Body> body = {}, std::shared_ptr<Sink> sink = {});
    QCoro::Task<void> ensureConsent();
    QCoro::Task<void> upload(std::shared_ptr<Body> body);
    QCoro::Task<void> download(std::shared_ptr<Sink> sink);
    QUrl urlOf(const QString& path) const;
    // The file name, or a throw when davFileNameProblem finds one.
    QString checkedFileName() const;

    DAVProps props_;
    DavLimits limits_;
    QUrl base_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    CleartextConsent consent_;
    bool consented_ = false;
};

using DAVClient = DavClient;

} // namespace qv
