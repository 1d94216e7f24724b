#pragma once

// Browser sign-in: a one-shot HTTP listener on 127.0.0.1 takes the browser's return from the service's
// Google sign-in. The start address carries a random state value that the service adds to the redirect;
// only a GET on the redirect's path whose state matches ends the wait (it is answered with the landing page);
// any other request gets no answer and the wait goes on. The listener closes after that one request or at the
// time limit. The token in the callback is never logged.

#include "base/clock.h"
#include "models/error.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <stdexcept>

class QTcpServer;
class QTcpSocket;

namespace qv {

class AppLocalizations;
class SessionPort;

// A failure of the browser round trip: a code and the text to show.
class ZentorraWebAuthError : public AppError {
public:
    static constexpr char kFailed[] = "FAILED";     // the browser could not be opened
    static constexpr char kTimeout[] = "TIMEOUT";   // no callback within the limit
    static constexpr char kListener[] = "LISTENER"; // the listener could not be opened or failed
    ZentorraWebAuthError(QString code, QString text)
        : AppError(code == QLatin1String(kTimeout)    ? ErrorKind::timeout
                   : code == QLatin1String(kListener) ? ErrorKind::io
                                                      : ErrorKind::internal,
                   text),
          code_(std::move(code)), text_(std::move(text)) {}
    const QString& code() const { return code_; }
    const QString& text() const { return text_; }

private:
    QString code_;
    QString text_;
};

// The page answered to the browser, in the current language.
QString zentorraDesktopLandingHtml(const AppLocalizations& l10n);

// The service's sign-in start address for a redirect address and a state value.
QUrl zentorraGoogleStartUrl(const QString& origin, const QString& redirect, const QString& state);

// The listener of one browser sign-in.
class ZentorraLoopbackCallback : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWaitMs = 300'000;
    static constexpr int kMaxRequestBytes = 16 * 1024;

    // landingHtml is answered to the one good request.
    explicit ZentorraLoopbackCallback(QString landingHtml, QObject* parent = nullptr);
    ~ZentorraLoopbackCallback() override;

    // Listens on 127.0.0.1 with a port the system picks; false when that failed.
    bool listen();
    bool isListening() const;
    quint16 port() const;
    // The random state value the callback must carry.
    const QString& state() const { return state_; }
    // "http://127.0.0.1:<port>/".
    QString redirectUrl() const;

    // The full address of the good request; throws ZentorraWebAuthError on the time limit or a listener
    // failure. The listener is closed when this ends, whichever way.
    QCoro::Task<QString> wait(Clock& clock, qint64 limitMs = kWaitMs);

    // Closes the listener and every open connection.
    void close();
    // Ends the wait with a failure whose text says it was cancelled.
    void cancel();
    // Ends the wait with a failure of that code and text.
    void fail(const QString& code, const QString& text);

signals:
    void finished();

private:
    void accept();
    // Ends the wait: with the result when failure is empty.
    void finish(const QString& failure);
    void readFrom(QTcpSocket* socket);
    // Whether the request line and its head are the good callback; its full address in url.
    bool isGoodRequest(const QByteArray& head, QString* url) const;

    QTcpServer* server_ = nullptr;
    QString landing_;
    QString state_;
    QString result_;
    QString failure_;
    QString failureCode_; // set by fail(); else the code follows from the failure
    bool done_ = false;
    Clock* clock_ = nullptr;
    Clock::TimerId limit_ = 0;
};

// The browser round trip: listens, opens the start address in the default browser and waits for the
// callback, or until the opener says no browser opened; its full address. Throws ZentorraWebAuthError. When
// owner goes, the wait ends as cancelled.
QCoro::Task<QString> zentorraDesktopWebAuth(SessionPort& services, Clock& clock, const AppLocalizations& l10n,
                                            QObject* owner);

} // namespace qv
