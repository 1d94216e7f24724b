#pragma once

// Deep links. The client understands two links: the web sign-in link "orbex://login?verify=<code>" and the
// profile installation link "<any scheme>://install-config?url=<http or https URL>". Links arrive on a
// LinkStream (the one the program was started with, and those that later starts hand to the running client);
// LinkManager reads them and calls the two handlers. Only a link's scheme and host are ever logged: the
// sign-in code is a credential.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace qv {

class AppLocalizations;
class Clock;

inline constexpr char kLinkScheme[] = "orbex";

// A stream of received links. Links delivered while nobody listens wait for the next listener, so the link
// that started the program is not lost before the listener is set up.
class LinkStream {
public:
    using Listener = std::function<void(const QUrl&)>;
    void deliver(const QUrl& link);
    // Links found in a program's arguments (those with a scheme and a host), delivered in order.
    void deliverArguments(const QStringList& arguments);
    quint64 listen(Listener listener);
    void cancel(quint64 id);

private:
    QList<QUrl> waiting_;
    quint64 id_ = 0;
    Listener listener_;
};

// 16 to 64 ASCII letters, digits or hyphens.
bool isWebLoginCode(const QString& text);

struct WebLoginLink {
    QString code;
    bool operator==(const WebLoginLink&) const = default;
};
struct InstallProfileLink {
    QString url;
    bool operator==(const InstallProfileLink&) const = default;
};
using AppLink = std::variant<std::monostate, WebLoginLink, InstallProfileLink>;

// What a link asks for; nothing (monostate) for a malformed or foreign link. A sign-in link of the client's
// scheme never counts as an installation link. The installation URL must be http or https with a host.
AppLink readAppLink(const QUrl& link);

class LinkManager {
public:
    using InstallHandler = std::function<void(const QString& url)>;
    using WebLoginHandler = std::function<void(const QString& code)>;

    explicit LinkManager(LinkStream& stream) : stream_(stream) {}
    ~LinkManager() { destroy(); }
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Replaces any earlier listening.
    void initAppLinksListen(InstallHandler installProfile, WebLoginHandler webLogin);
    void destroy();

private:
    LinkStream& stream_;
    quint64 subscription_ = 0;
};

// ---- The two handlers of the application root -----------------------------------------------------------

// The account session as the web sign-in needs it (the service client's session).
class WebLoginSession {
public:
    struct Peek {
        std::optional<QString> email;
        std::optional<QString> error;
        std::optional<QString> token;
    };
    virtual ~WebLoginSession() = default;
    virtual bool isRestoring() const = 0;
    // Signed in with a stored token.
    virtual bool isSignedIn() const = 0;
    virtual QString signedInEmail() const = 0;
    virtual QCoro::Task<Peek> peekWebLogin(QString code) = 0;
    virtual QCoro::Task<bool> loginWithToken(QString token) = 0;
    virtual std::optional<QString> lastError() const = 0;
};

// What the handlers show and start: dialogs, messages and the profile download of the screens.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    // The "Add Profile" question about url; the dialog names the URL's host. True for yes.
    virtual QCoro::Task<bool> confirmAddProfile(QString url) = 0;
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) = 0;
    virtual void showMessage(QString text) = 0;
    // Back to the first route, the profiles page, and the download under a loading indicator.
    virtual QCoro::Task<void> addProfileFromUrl(QString url) = 0;
};

class AppLinkHandlers {
public:
    AppLinkHandlers(WebLoginSession& session, LinkHost& host, Clock& clock);

    QCoro::Task<void> installProfile(QString url);
    // One sign-in at a time: a link that comes while one runs is dropped.
    QCoro::Task<void> webLogin(QString code);
    bool isWebLoginRunning() const { return busy_; }

private:
    WebLoginSession& session_;
    LinkHost& host_;
    Clock& clock_;
    bool busy_ = false;
};

} // namespace qv
