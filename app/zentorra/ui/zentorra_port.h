#pragma once
// Layer: gui.

// What the service's screens reach below the window: the session and import flags as one watched value,
// and the operations of the session, the subscription import, the trial and the service's other screens.
// The application seeds zentorraPortProvider with the port over the service client; tests seed their own.
// Without a port the screens show the signed-out face and their actions do nothing.

#include "common/state.h"
#include "models/profile.h"
#include "zentorra/zentorra_auth.h"
#include "zentorra/zentorra_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace qv {

class ViewContext;

// The session as the screens see it, with the two import flags.
struct ZentorraSessionView {
    ZentorraAuthStatus status = ZentorraAuthStatus::restoring;
    std::optional<QString> token;
    std::optional<ZentorraUser> user;
    bool unreachable = false;                  // the last read of the account brought none
    std::optional<ZentorraUser> lastKnownUser; // stored by an earlier run, for showing while unreachable
    bool importing = false;
    bool importFailed = false;
    int configRevision = 0; // changes with every new remote configuration

    bool signedIn() const { return status == ZentorraAuthStatus::loggedIn && hasToken(); }
    bool hasToken() const { return token && !token->isEmpty(); }
    bool operator==(const ZentorraSessionView&) const = default;
};
class ZentorraSessionViewNotifier : public AutoDisposeNotifierMixin<ZentorraSessionView> {};
// Kept up to date by the port; lives for the whole run.
extern const NotifierProvider<ZentorraSessionViewNotifier> zentorraSessionViewProvider;

// The one message the service publishes in its remote configuration.
struct ZentorraBannerInfo {
    QString id;
    QString text;
    QString level;  // "warn" or "info"
    QString action; // "none", "open_cs", "update_app", "update_sub"
    bool operator==(const ZentorraBannerInfo&) const = default;
};

class ZentorraPort {
public:
    virtual ~ZentorraPort() = default;

    // Session: a fresh read of the user, and the end of the session with the service's profiles removed.
    virtual QCoro::Task<void> refreshUser() = 0;
    virtual QCoro::Task<void> signOut() = 0;
    // Subscription: the import (one run at a time), whether the stored profile was imported under the
    // current token, and the refresh of an existing service profile; true on success.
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
    // Trial.
    virtual QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus(QString token) = 0;
    virtual QCoro::Task<ZentorraActionResult> applyTrial(QString token) = 0;
    // Remote configuration: a text the service may replace per locale and the banner in force.
    virtual QString remoteText(const QString& key, const QString& fallback) const {
        Q_UNUSED(key);
        return fallback;
    }
    virtual std::optional<ZentorraBannerInfo> activeBanner() const { return std::nullopt; }

    // The subscription link's reset and the password; without a service: nothing.
    virtual QCoro::Task<ZentorraActionResult> resetSecurity(QString token);
    virtual QCoro::Task<ZentorraActionResult> changePassword(QString token, QString newPassword,
                                                             QString oldPassword);

    // The service's other screens. The sign-in page is built by the gate; the others open from a widget.
    virtual QWidget* buildLoginPage(ViewContext& ctx, QWidget* parent);
    virtual void openShop(ViewContext& ctx, QWidget* from);
    // The user centre as a page pushed over from's (the narrow layouts).
    virtual void openUserCenterPage(ViewContext& ctx, QWidget* from);
    virtual void openCsPanel(ViewContext& ctx) { Q_UNUSED(ctx); }
    // The dashboard's quick settings; whether the first-run tip was seen, and its end for good (after "Got
    // it" or once a connection was seen started); the guided tour 1200 ms after that (once per
    // installation), and its replay from the tools page. The client's port keeps the two flags in the
    // preference store; without it the tip counts as seen and the first-run tour never comes.
    virtual void showQuickSettings(ViewContext& ctx);
    virtual bool tipSeen() { return true; }
    virtual void markTipSeen() {}
    virtual void maybeStartTour(ViewContext& ctx) { Q_UNUSED(ctx); }
    virtual void startTour(ViewContext& ctx);
    // The update check by hand, done when its outcome has been shown.
    virtual QCoro::Task<void> manualCheckUpdate(ViewContext& ctx) {
        Q_UNUSED(ctx);
        co_return;
    }
};

class ZentorraPortHolder : public AutoDisposeNotifierMixin<std::shared_ptr<ZentorraPort>> {};
extern const NotifierProvider<ZentorraPortHolder> zentorraPortProvider;

// The port of the container, or none.
ZentorraPort* zentorraPort(StateContainer& state);

// The page shown for signing in until the sign-in page exists: the service's name and a short line.
QWidget* zentorraPlaceholderLoginPage(ViewContext& ctx, QWidget* parent);

} // namespace qv
