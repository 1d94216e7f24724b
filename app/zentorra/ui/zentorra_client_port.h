#pragma once
// Layer: gui.

// The port of the service's screens over the service client: the session notifier, the subscription import
// and its flags, the profile actions and the API client of the state container.

#include "zentorra/ui/zentorra_port.h"

#include <QMetaObject>

#include <memory>
#include <vector>

namespace qv {

class PreferencesStore;

class ZentorraClientPort : public ZentorraPort {
public:
    // Keeps zentorraSessionViewProvider of state in step with the session and the import flags while the
    // port lives.
    explicit ZentorraClientPort(StateContainer& state);
    ~ZentorraClientPort() override;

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
    QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus(QString token) override;
    QCoro::Task<ZentorraActionResult> applyTrial(QString token) override;
    QCoro::Task<ZentorraActionResult> resetSecurity(QString token) override;
    QCoro::Task<ZentorraActionResult> changePassword(QString token, QString newPassword,
                                                     QString oldPassword) override;
    QString remoteText(const QString& key, const QString& fallback) const override;
    std::optional<ZentorraBannerInfo> activeBanner() const override;
    QCoro::Task<void> manualCheckUpdate(ViewContext& ctx) override;
    QWidget* buildLoginPage(ViewContext& ctx, QWidget* parent) override;
    bool tipSeen() override;
    void markTipSeen() override;
    void maybeStartTour(ViewContext& ctx) override;
    void openCsPanel(ViewContext& ctx) override;

private:
    void mirror();
    // The preference store of the tip's and the tour's flags: the actions' own, else the process's.
    PreferencesStore* hintsStore() const;
    StateContainer& state_;
    std::vector<Subscription> watching_;
    QMetaObject::Connection revision_;
};

// Seeds the container with the client port (main() calls it once, before the window).
void installZentorraClientPort(StateContainer& state);

} // namespace qv
