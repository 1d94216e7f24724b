#pragma once

// A web page shown in the window: the page runs in QuorvelPage, a process of its own beside the client, so
// that the client never loads the web engine nor creates an OpenGL context. Where the platform can take in
// another process's window (X11, Windows) the page's window is embedded here and follows this widget's
// geometry; elsewhere (offscreen, Wayland) it is a frameless window of its own placed over this widget. The
// process starts with start() and ends with the widget or stop(); one that ends unasked is reported, never
// more than that.

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>

class QProcess;

namespace qv {

struct WebPageOptions {
    // Main-frame addresses the page may go to: an origin (any path on it) or an origin with a path (that path
    // alone). Other navigations and new windows are refused and reported by openRequested.
    QStringList pages;
    // The web channel object whose post(text) gives messagePosted; empty for none.
    QString channel;
    // Run in the main frame at document creation (after the web channel's library when there is a channel).
    QString script;
    // The page's background until it paints its own.
    QColor background = Qt::white;
};

class WebPageView : public QWidget {
    Q_OBJECT
public:
    enum class Load { started, stopped, succeeded, failed };
    Q_ENUM(Load)
    // Whether to accept a certificate that the engine refused: the page's address and the chain, leaf first.
    using CertificatePolicy = std::function<bool(const QUrl&, const QList<QSslCertificate>&)>;

    explicit WebPageView(WebPageOptions options, QWidget* parent = nullptr);
    ~WebPageView() override;

    // The program beside this one.
    static QString programPath();

    void setCertificatePolicy(CertificatePolicy policy) { certificates_ = std::move(policy); }
    // Starts the program; a no-op while it runs.
    void start();
    // Ends the program (its window first); the view can start again.
    void stop();
    bool isRunning() const { return process_ != nullptr; }
    // The page's window is there (embedded or placed).
    bool hasWindow() const { return hasWindow_; }
    bool isEmbedded() const { return container_ != nullptr; }
    // Loads url (queued until the program reads it).
    void load(const QUrl& url);
    // The page's address as the program last reported it.
    QUrl url() const { return url_; }
    // The program's process id while it runs, else 0.
    qint64 processId() const;

signals:
    void windowReady();
    void loadChanged(qv::WebPageView::Load status, const QUrl& url, const QString& error, int code);
    void messagePosted(const QString& text, const QUrl& pageUrl);
    void openRequested(const QUrl& url);
    // The page at url painted first, and first painted content, at these times (milliseconds since the
    // epoch).
    void painted(const QUrl& url, qint64 firstPaint, qint64 contentfulPaint);
    // The program ended without being asked (it crashed, could not start, or gave up): why, in words.
    void ended(const QString& why);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void send(const nlohmann::json& op);
    void readEvents();
    void handle(const nlohmann::json& event);
    void takeWindow(quintptr id);
    void placeWindow();
    void dropWindow();
    void onFinished(const QString& why);

    WebPageOptions options_;
    CertificatePolicy certificates_;
    QProcess* process_ = nullptr;
    QPointer<QWidget> container_;
    bool hasWindow_ = false;
    QUrl url_;
};

} // namespace qv
