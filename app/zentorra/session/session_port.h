#pragma once

// What the screens reach of the session with the service: the session and import flags as one watched
// value, and the session's operations (refresh, sign-out, the subscription import and refresh, the trial,
// the subscription link's reset and the password), the plan tests and the remote configuration's texts and
// banner; for the sign-in page, its captcha and browser sign-in: the sign-in state and operations, the client
// configuration, the panel origins and their authorities, connectivity, the remembered e-mail and the default
// browser. The port signs its requests with the session's token itself.

#include "base/state.h"
#include "enum/enum.h"
#include "models/outcome.h"
#include "models/profile.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/session/session_access.h"
#include "zentorra/session/zentorra_auth.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

// The session as the screens see it, with the two import flags.
struct ZentorraSessionView {
    ZentorraAuthStatus status = ZentorraAuthStatus::restoring;
    // Names the session without its token (which never leaves the ports): none while nobody is signed in,
    // another value for another sign-in.
    std::optional<QString> sessionKey;
    std::optional<ZentorraUser> user;
    bool unreachable = false;                  // the last read of the account brought none
    std::optional<ZentorraUser> lastKnownUser; // stored by an earlier run, for showing while unreachable
    bool importing = false;
    bool importFailed = false;
    int configRevision = 0; // changes with every new remote configuration

    bool signedIn() const { return status == ZentorraAuthStatus::loggedIn && hasSession(); }
    bool hasSession() const { return sessionKey && !sessionKey->isEmpty(); }
    bool operator==(const ZentorraSessionView&) const = default;
};
class ZentorraSessionViewNotifier : public AutoDisposeNotifierMixin<ZentorraSessionView> {};
// Kept up to date by the session port; lives for the whole run.
extern const NotifierProvider<ZentorraSessionViewNotifier> zentorraSessionViewProvider;

// The one message the service publishes in its remote configuration.
struct ZentorraBannerInfo {
    QString id;
    QString text;
    QString level;  // "warn" or "info"
    QString action; // "none", "open_cs", "update_app", "update_sub"
    bool operator==(const ZentorraBannerInfo&) const = default;
};

class SessionPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionPort() override = default;

    // A fresh read of the user, and the end of the session with the service's profiles removed.
    virtual QCoro::Task<void> refreshUser() = 0;
    virtual QCoro::Task<void> signOut() = 0;
    // The subscription import (one run at a time), whether the stored profile was imported under the
    // current session, and the refresh of an existing service profile; true on success.
    virtual QCoro::Task<bool> importSubscription() = 0;
    virtual QCoro::Task<bool> profileOwnedByCurrentToken() = 0;
    virtual QCoro::Task<bool> refreshServiceProfile(Profile profile) = 0;
    virtual bool isServiceProfile(const Profile& profile) const = 0;
    // The profiles in storage, once storage has answered.
    virtual QCoro::Task<QList<Profile>> storedProfiles() = 0;
    virtual bool isCurrentServiceProfileUrl(const QString& url) const = 0;
    // Plan tests on the account.
    virtual bool planExpired(const std::optional<ZentorraUser>& user) const = 0;
    virtual bool lacksPlan(const std::optional<ZentorraUser>& user) const = 0;
    // The trial.
    virtual QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus() = 0;
    virtual QCoro::Task<Outcome<ZentorraTrialApplied>> applyTrial() = 0;
    // The subscription link's reset (the next import asks for the new link) and the password.
    virtual QCoro::Task<Outcome<void>> resetSecurity() = 0;
    virtual QCoro::Task<Outcome<void>> changePassword(QString newPassword, QString oldPassword) = 0;
    // The remote configuration: a text the service may replace per locale, and the banner in force.
    virtual QString remoteText(const QString& key, const QString& fallback) const = 0;
    virtual std::optional<ZentorraBannerInfo> activeBanner() const = 0;
    // Hides the banner of id from now on (dismissedProvider), also after a restart.
    virtual void dismissBanner(const QString& id) = 0;

    // The sign-in. The client configuration once loaded; none while it is loading. Reading it starts the
    // loading (clientConfigChanged says when it came).
    virtual ZentorraAuthState authState() const = 0;
    virtual std::optional<ZentorraClientConfig> clientConfig() = 0;
    // Asks the service once; the defaults when it cannot be reached.
    virtual QCoro::Task<ZentorraClientConfig> fetchClientConfig() = 0;
    virtual QCoro::Task<bool> login(QString email, QString password) = 0;
    virtual QCoro::Task<bool> register_(QString email, QString password, QString inviteCode,
                                        QString emailCode, std::optional<QString> captchaToken) = 0;
    virtual QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) = 0;
    virtual QCoro::Task<bool> loginWithToken(QString token) = 0;
    // The panel origins in fail-over order, and the authorities trusted besides the system's for the
    // service's pages.
    virtual QStringList hosts() const = 0;
    virtual QList<QSslCertificate> extraCaCertificates() const = 0;
    // The current connectivity; empty when unknown.
    virtual QList<ConnectivityKind> connectivity() const = 0;
    // The e-mail the sign-in remembers (none when none is), and its change: none forgets it.
    virtual std::optional<QString> rememberedEmail() const = 0;
    virtual void rememberEmail(std::optional<QString> email) = 0;
    // Opens the address in the default browser: false when no browser could be opened, which the desktop's
    // opener may say only when it ends; true once it opened one. It may not end while the browser runs.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
    // True once in a run when a sign-in would last only until the client quits (no keyring).
    virtual bool takeSessionOnlyNotice() = 0;

signals:
    void authStateChanged();
    void clientConfigChanged();
};

inline constexpr char kZentorraRememberEmailKey[] = "zentorra_remember_email";

// Opens url in the default browser through the desktop's opener (opener: its program, empty for the
// platform's own) and ends with its verdict: false when it did not start or ended with a failure.
QCoro::Task<bool> zentorraOpenInBrowser(QUrl url, QString opener = {});

// The port over the state's session, service client, profiles and remote configuration.
class ClientSessionPort final : public SessionPort {
public:
    // Keeps zentorraSessionViewProvider of state in step with the session and the import flags while the
    // port lives. connectivity: the platform's current connectivity; none counts as unknown but online.
    explicit ClientSessionPort(StateContainer& state,
                               std::function<QList<ConnectivityKind>()> connectivity = {});
    ~ClientSessionPort() override;
    ClientSessionPort(const ClientSessionPort&) = delete;
    ClientSessionPort& operator=(const ClientSessionPort&) = delete;

    QCoro::Task<void> refreshUser() override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<bool> importSubscription() override;
    QCoro::Task<bool> profileOwnedByCurrentToken() override;
    QCoro::Task<bool> refreshServiceProfile(Profile profile) override;
    bool isServiceProfile(const Profile& profile) const override;
    QCoro::Task<QList<Profile>> storedProfiles() override;
    bool isCurrentServiceProfileUrl(const QString& url) const override;
    bool planExpired(const std::optional<ZentorraUser>& user) const override;
    bool lacksPlan(const std::optional<ZentorraUser>& user) const override;
    QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus() override;
    QCoro::Task<Outcome<ZentorraTrialApplied>> applyTrial() override;
    QCoro::Task<Outcome<void>> resetSecurity() override;
    QCoro::Task<Outcome<void>> changePassword(QString newPassword, QString oldPassword) override;
    QString remoteText(const QString& key, const QString& fallback) const override;
    std::optional<ZentorraBannerInfo> activeBanner() const override;
    void dismissBanner(const QString& id) override;
    ZentorraAuthState authState() const override;
    std::optional<ZentorraClientConfig> clientConfig() override;
    QCoro::Task<ZentorraClientConfig> fetchClientConfig() override;
    QCoro::Task<bool> login(QString email, QString password) override;
    QCoro::Task<bool> register_(QString email, QString password, QString inviteCode, QString emailCode,
                                std::optional<QString> captchaToken) override;
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) override;
    QCoro::Task<bool> loginWithToken(QString token) override;
    QStringList hosts() const override;
    QList<QSslCertificate> extraCaCertificates() const override;
    QList<ConnectivityKind> connectivity() const override;
    std::optional<QString> rememberedEmail() const override;
    void rememberEmail(std::optional<QString> email) override;
    QCoro::Task<bool> openUrl(QUrl url) override;
    bool takeSessionOnlyNotice() override;

private:
    void mirror();
    StateContainer& state_;
    ZentorraAccess access_;
    std::function<QList<ConnectivityKind>()> connectivity_;
    std::vector<Subscription> watching_;
    Subscription config_;
    QMetaObject::Connection revision_;
};

} // namespace qv
