/*
 * Runs the round trip as one coroutine: zentorraDesktopWebAuth keeps a ZentorraLoopbackCallback in
 * its frame, builds the start address from its port and state, hands that to the opener and
 * suspends in wait. Incoming sockets go through accept to readFrom, which checks the request,
 * answers it and calls finish. The time limit, cancel, fail and an accept error end in finish too,
 * each behind a done_ check, so the first outcome stands. wait then returns the stored result or
 * throws the stored failure. listen has to come before redirectUrl, because the port is unknown
 * until then.
 */
#include "views/session/zentorra_browser_sign_in.h"

#include "l10n/app_localizations.h"
#include "zentorra/session/session_port.h"

#include <QCoroSignal>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <array>

namespace qv {

QString zentorraDesktopLandingHtml(const AppLocalizations& l10n) {
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>Zentorra</title></head>"
                          "<body style=\"font-family:-apple-system,Segoe UI,Roboto,sans-serif;"
                          "background:#0B0B12;color:#fff;display:flex;align-items:center;"
                          "justify-content:center;height:100vh;margin:0;text-align:center\">") +
           l10n.ztOauthSuccessHtmlHead() + l10n.ztOauthSuccessHtmlBody() +
           QStringLiteral("<script>setTimeout(function(){window.close();},1200);</script></body></html>");
}

QUrl zentorraGoogleStartUrl(const QString& origin, const QString& redirect, const QString& state) {
    return QUrl(origin + QStringLiteral("/api/v2/passport/auth/google?redirect=") +
                QString::fromLatin1(QUrl::toPercentEncoding(redirect)) + QStringLiteral("&state=") +
                QString::fromLatin1(QUrl::toPercentEncoding(state)));
}

namespace {

QString randomState() {
    // Eight 32-bit words from the system generator make 32 bytes, which is 43 characters of
    // URL-safe Base64 once the padding is left off.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Equal texts, compared in time that does not depend on where they differ.
bool sameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // This early return tells only that the lengths differ, and a generated state has a fixed
    // length of 43.
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

const char kBuffer[] = "qvCallbackBuffer";

} // namespace

ZentorraLoopbackCallback::ZentorraLoopbackCallback(QString landingHtml, QObject* parent)
    : QObject(parent), landing_(std::move(landingHtml)), state_(randomState()) {}

ZentorraLoopbackCallback::~ZentorraLoopbackCallback() {
    close();
}

bool ZentorraLoopbackCallback::listen() {
    // Created once, so a second call to listen does not connect the signals twice.
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &ZentorraLoopbackCallback::accept);
        connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            // No failure code is set here, so wait reports the server's error text as kListener.
            if (!done_) finish(server_->errorString());
        });
    }
    return server_->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

bool ZentorraLoopbackCallback::isListening() const {
    return server_ && server_->isListening();
}

quint16 ZentorraLoopbackCallback::port() const {
    return server_ ? server_->serverPort() : 0;
}

QString ZentorraLoopbackCallback::redirectUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void ZentorraLoopbackCallback::close() {
    if (server_) server_->close();
    // accept makes each socket a child of this object, which is how it is found here. deleteLater
    // is needed because close can run inside a signal of one of these sockets.
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* s : sockets) {
        s->abort();
        s->deleteLater();
    }
}

void ZentorraLoopbackCallback::cancel() {
    if (!done_) finish(QStringLiteral("cancelled"));
}

void ZentorraLoopbackCallback::fail(const QString& code, const QString& text) {
    if (done_) return;
    // Set before finish, whose signal lets wait go on and read the code.
    failureCode_ = code;
    finish(text);
}

void ZentorraLoopbackCallback::finish(const QString& failure) {
    failure_ = failure;
    // done_ and the failure are already stored at this point, so whatever close or the signal sets
    // off sees the wait as over.
    done_ = true;
    // The limit goes now: whoever waits resumes later, when the clock may be gone.
    if (clock_ && limit_) clock_->cancel(limit_);
    limit_ = 0;
    close();
    emit finished();
}

void ZentorraLoopbackCallback::accept() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        s->setParent(this);
        // Connections still queued when the outcome is in are dropped without an answer.
        if (done_) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

bool ZentorraLoopbackCallback::isGoodRequest(const QByteArray& head, QString* url) const {
    // For "GET /?state=abc HTTP/1.1" the split gives three parts; a stray space in the address
    // would give four and the request is refused.
    const QByteArray line = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/') ||
        !parts[2].startsWith("HTTP/1."))
        return false;
    const QString full = QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromLatin1(parts[1]);
    const QUrl parsed(full, QUrl::StrictMode);
    // Only the root path counts, so a browser's own request for /favicon.ico does not end the
    // wait.
    if (!parsed.isValid() || parsed.path() != QLatin1String("/")) return false;
    const QUrlQuery query(parsed);
    // Exactly one state value is accepted; a repeated one is refused rather than the first being
    // picked.
    const QList<QString> states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.size() != 1 || !sameSecret(states.first(), state_)) return false;
    *url = full;
    return true;
}

void ZentorraLoopbackCallback::readFrom(QTcpSocket* s) {
    // A request may arrive in pieces, so what came earlier is kept on the socket as a property
    // until the blank line shows up.
    QByteArray buffer = s->property(kBuffer).toByteArray() + s->readAll();
    // The cap covers everything received so far and comes before the search for the end, so 16385
    // bytes are refused even when they hold a complete head.
    if (done_ || buffer.size() > kMaxRequestBytes) {
        s->abort();
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        s->setProperty(kBuffer, buffer);
        return;
    }
    QString url;
    // The + 2 keeps the line break after the last head line. A request without headers, "GET /
    // HTTP/1.1" and a blank line, would otherwise lack the break that isGoodRequest cuts the first
    // line at.
    if (!isGoodRequest(buffer.left(end + 2), &url)) {
        // Not ours: no answer, and the wait goes on.
        s->abort();
        return;
    }
    const QByteArray body = landing_.toUtf8();
    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
             "Connection: close\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
    s->flush();
    // The answer outlives the listener: the socket goes once it has written it.
    s->setParent(nullptr);
    s->disconnectFromHost();
    // On a connection that is already down, no later disconnected signal would free the socket.
    if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
    // Stored before finish, since wait reads it after the signal.
    result_ = url;
    finish({});
}

QCoro::Task<QString> ZentorraLoopbackCallback::wait(Clock& clock, qint64 limitMs) {
    QPointer<ZentorraLoopbackCallback> self(this);
    // The outcome may be in already, for example from an opener that refused at once. Awaiting
    // finished() then would never resume, as the signal has been emitted.
    if (!done_) {
        clock_ = &clock;
        limit_ = clock.schedule(limitMs, [self] {
            if (!self || self->done_) return;
            // The timer is firing, so its id is cleared first and finish does not try to cancel
            // it.
            self->limit_ = 0;
            self->finish(QStringLiteral("timed out waiting for the browser"));
        });
        co_await qCoro(this, &ZentorraLoopbackCallback::finished);
    }
    // The object may have been destroyed during the wait; no member may be read before this check.
    if (!self)
        throw ZentorraWebAuthError(QString::fromLatin1(ZentorraWebAuthError::kListener),
                                   QStringLiteral("the listener went away"));
    if (!result_.isEmpty()) co_return QString(result_);
    if (!failureCode_.isEmpty()) throw ZentorraWebAuthError(failureCode_, failure_);
    // The code hangs on the wording used in the timer callback above, so the two texts must change
    // together. Other failures without a code, "cancelled" among them, become kListener.
    const bool timedOut = failure_.startsWith(QLatin1String("timed out"));
    throw ZentorraWebAuthError(
        QString::fromLatin1(timedOut ? ZentorraWebAuthError::kTimeout : ZentorraWebAuthError::kListener),
        failure_);
}

QCoro::Task<QString> zentorraDesktopWebAuth(SessionPort& services, Clock& clock, const AppLocalizations& l10n,
                                            QObject* owner) {
    ZentorraLoopbackCallback listener(zentorraDesktopLandingHtml(l10n));
    // With the listener as receiver, the connection ends with it, so an owner that outlives the
    // round trip calls nothing. A null owner just means no cancelling.
    if (owner) QObject::connect(owner, &QObject::destroyed, &listener, &ZentorraLoopbackCallback::cancel);
    if (!listener.listen())
        throw ZentorraWebAuthError(QString::fromLatin1(ZentorraWebAuthError::kListener),
                                   QStringLiteral("cannot listen on 127.0.0.1"));
    const QStringList hosts = services.hosts();
    if (hosts.isEmpty())
        throw ZentorraWebAuthError(QString::fromLatin1(ZentorraWebAuthError::kListener),
                                   QStringLiteral("no panel origin"));
    // The opener's verdict may come at once or only when it ends; a "no" ends the wait either way.
    auto opening = [](QCoro::Task<bool> opened, QPointer<ZentorraLoopbackCallback> waiter,
                      QString text) -> QCoro::Task<void> {
        // The lambda takes what it needs as parameters because the coroutine frame keeps those,
        // while captures would stay in a closure that may be gone by the time this resumes. waiter
        // is null once the listener is destroyed.
        const bool ok = co_await std::move(opened);
        if (!ok && waiter) waiter->fail(QString::fromLatin1(ZentorraWebAuthError::kFailed), text);
    };
    // Not awaited: a QCoro task starts at once and runs on after its Task object is dropped, so
    // the wait below begins while the browser is still opening.
    opening(services.openUrl(zentorraGoogleStartUrl(hosts.first(), listener.redirectUrl(), listener.state())),
            QPointer<ZentorraLoopbackCallback>(&listener), l10n.ztCannotOpenBrowser());
    auto waiting = listener.wait(clock);
    QString url = co_await std::move(waiting);
    co_return url;
}

} // namespace qv
