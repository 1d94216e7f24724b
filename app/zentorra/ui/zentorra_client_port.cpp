#include "zentorra/ui/zentorra_client_port.h"

#include "zentorra/ui/zentorra_cs.h"
#include "zentorra/ui/zentorra_login_page.h"
#include "zentorra/ui/zentorra_login_services.h"

#include "common/preferences.h"
#include "providers/action_services.h"
#include "providers/common_actions.h"
#include "providers/database.h"
#include "providers/profiles_action.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_tour.h"
#include "zentorra/zentorra_api.h"
#include "zentorra/zentorra_hosts.h"
#include "zentorra/zentorra_remote_config.h"
#include "zentorra/zentorra_subscription.h"
#include "zentorra/zentorra_tips.h"

namespace qv {

ZentorraClientPort::ZentorraClientPort(StateContainer& state) : state_(state) {
    const auto changed = [this](const auto&) { mirror(); };
    watching_.push_back(state.listen(zentorraAuthProvider, changed));
    watching_.push_back(state.listen(zentorraImportingProvider, changed));
    watching_.push_back(state.listen(zentorraImportFailedProvider, changed));
    revision_ = QObject::connect(&zentorraAppConfigRevision(), &ZentorraAppConfigRevision::changed,
                                 [this](int) { mirror(); });
    mirror();
}

ZentorraClientPort::~ZentorraClientPort() {
    QObject::disconnect(revision_);
}

void ZentorraClientPort::mirror() {
    const ZentorraAuthState& auth = state_.read(zentorraAuthProvider);
    ZentorraSessionView next = state_.read(zentorraSessionViewProvider);
    next.status = auth.status;
    next.token = auth.token;
    next.user = auth.user;
    next.unreachable = auth.unreachable;
    next.lastKnownUser = auth.lastKnownUser;
    next.importing = state_.read(zentorraImportingProvider);
    next.importFailed = state_.read(zentorraImportFailedProvider);
    next.configRevision = zentorraAppConfigRevision().value();
    state_.notifier(zentorraSessionViewProvider).setValue(next);
}

QCoro::Task<void> ZentorraClientPort::refreshUser() {
    auto refreshing = state_.notifier(zentorraAuthProvider).refreshUser();
    co_await std::move(refreshing);
}

QCoro::Task<void> ZentorraClientPort::signOut() {
    auto clearing = clearZentorraProfiles(state_);
    co_await std::move(clearing);
    state_.notifier(zentorraAuthProvider).logout();
}

QCoro::Task<bool> ZentorraClientPort::importSubscription() {
    auto importing = importZentorraSubscription(state_);
    co_return co_await std::move(importing);
}

QCoro::Task<bool> ZentorraClientPort::profileOwnedByCurrentToken() {
    auto asking = zentorraProfileOwnedByCurrentToken(state_);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> ZentorraClientPort::refreshServiceProfile(Profile profile) {
    auto refreshing =
        state_.notifier(profilesActionProvider).refreshZentorraProfile(std::move(profile), true);
    co_return co_await std::move(refreshing);
}

bool ZentorraClientPort::isServiceProfile(const Profile& profile) const {
    return isZentorraProfile(profile);
}

QCoro::Task<QList<Profile>> ZentorraClientPort::storedProfiles() {
    auto reading = state_.future(profilesStreamProvider);
    co_return co_await std::move(reading);
}

bool ZentorraClientPort::isCurrentServiceProfileUrl(const QString& url) const {
    return isZentorraCurrentProfileUrl(url);
}

bool ZentorraClientPort::planExpired(const std::optional<ZentorraUser>& user) const {
    return zentorraPlanExpired(user);
}

bool ZentorraClientPort::lacksPlan(const std::optional<ZentorraUser>& user) const {
    return zentorraUserLacksPlan(user);
}

QCoro::Task<std::optional<ZentorraTrialStatus>> ZentorraClientPort::getTrialStatus(QString token) {
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    auto asking = api->getTrialStatus(std::move(token));
    co_return co_await std::move(asking);
}

QCoro::Task<ZentorraActionResult> ZentorraClientPort::applyTrial(QString token) {
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    auto applying = api->applyTrial(std::move(token));
    co_return co_await std::move(applying);
}

QCoro::Task<ZentorraActionResult> ZentorraClientPort::resetSecurity(QString token) {
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    auto asking = api->resetSecurity(std::move(token));
    ZentorraActionResult result = co_await std::move(asking);
    // The link of the last reload is dead now: the import that follows asks for the new one.
    if (result.ok) state_.notifier(zentorraAuthProvider).forgetSubscribeUrl();
    co_return result;
}

QCoro::Task<ZentorraActionResult> ZentorraClientPort::changePassword(QString token, QString newPassword,
                                                                     QString oldPassword) {
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    auto asking = api->changePassword(std::move(token), std::move(newPassword), std::move(oldPassword));
    co_return co_await std::move(asking);
}

void ZentorraClientPort::openCsPanel(ViewContext& ctx) {
    ZentorraCsPanel::open(ctx);
}

QString ZentorraClientPort::remoteText(const QString& key, const QString& fallback) const {
    return zentorraText(key, fallback);
}

std::optional<ZentorraBannerInfo> ZentorraClientPort::activeBanner() const {
    const std::optional<ZentorraBanner> b = zentorraActiveBanner();
    if (!b) return std::nullopt;
    return ZentorraBannerInfo{b->id, b->text, b->level, b->action};
}

QCoro::Task<void> ZentorraClientPort::manualCheckUpdate(ViewContext& ctx) {
    Q_UNUSED(ctx);
    auto checking = state_.notifier(commonActionProvider).manualCheckUpdate();
    co_await std::move(checking);
}

PreferencesStore* ZentorraClientPort::hintsStore() const {
    const std::shared_ptr<ActionServices>& services = state_.read(actionServicesProvider);
    Preferences& prefs = services && services->preferences ? *services->preferences : preferences();
    return prefs.store();
}

bool ZentorraClientPort::tipSeen() {
    return zentorraTipSeen(hintsStore());
}

void ZentorraClientPort::markTipSeen() {
    markZentorraTipSeen(hintsStore());
}

void ZentorraClientPort::maybeStartTour(ViewContext& ctx) {
    maybeStartZentorraTour(ctx, hintsStore());
}

QWidget* ZentorraClientPort::buildLoginPage(ViewContext& ctx, QWidget* parent) {
    // The page's services go with the page.
    auto* services = new ZentorraSessionLoginServices(state_);
    auto* page = new ZentorraLoginPage(ctx, *services, parent);
    services->setParent(page);
    return page;
}

void installZentorraClientPort(StateContainer& state) {
    state.notifier(zentorraPortProvider).setValue(std::make_shared<ZentorraClientPort>(state));
}

} // namespace qv
