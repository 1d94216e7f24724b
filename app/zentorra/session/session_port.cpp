#include "zentorra/session/session_port.h"

#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "providers/profiles/profiles_action.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QCryptographicHash>

#include <utility>

namespace qv {

const NotifierProvider<ZentorraSessionViewNotifier>
    zentorraSessionViewProvider(QStringLiteral("zentorraSessionViewProvider"), Lifetime::wholeRun);

ClientSessionPort::ClientSessionPort(StateContainer& state)
    : state_(state), access_(ZentorraAccess::of(state)) {
    const auto changed = [this](const auto&) { mirror(); };
    watching_.push_back(state.listen(zentorraAuthProvider, changed));
    watching_.push_back(state.listen(zentorraImportingProvider, changed));
    watching_.push_back(state.listen(zentorraImportFailedProvider, changed));
    revision_ = QObject::connect(&zentorraAppConfigRevision(), &ZentorraAppConfigRevision::changed,
                                 [this](int) { mirror(); });
    mirror();
}

ClientSessionPort::~ClientSessionPort() {
    QObject::disconnect(revision_);
}

void ClientSessionPort::mirror() {
    const ZentorraAuthState& auth = state_.read(zentorraAuthProvider);
    ZentorraSessionView next = state_.read(zentorraSessionViewProvider);
    next.status = auth.status;
    next.sessionKey = auth.token && !auth.token->isEmpty()
                          ? std::optional<QString>(QString::fromLatin1(
                                QCryptographicHash::hash(auth.token->toUtf8(), QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(16)))
                          : std::nullopt;
    next.user = auth.user;
    next.unreachable = auth.unreachable;
    next.lastKnownUser = auth.lastKnownUser;
    next.importing = state_.read(zentorraImportingProvider);
    next.importFailed = state_.read(zentorraImportFailedProvider);
    next.configRevision = zentorraAppConfigRevision().value();
    state_.notifier(zentorraSessionViewProvider).setValue(next);
}

QCoro::Task<void> ClientSessionPort::refreshUser() {
    auto refreshing = state_.notifier(zentorraAuthProvider).refreshUser();
    co_await std::move(refreshing);
}

QCoro::Task<void> ClientSessionPort::signOut() {
    auto clearing = clearZentorraProfiles(state_);
    co_await std::move(clearing);
    state_.notifier(zentorraAuthProvider).logout();
}

QCoro::Task<bool> ClientSessionPort::importSubscription() {
    auto importing = importZentorraSubscription(state_);
    co_return co_await std::move(importing);
}

QCoro::Task<bool> ClientSessionPort::profileOwnedByCurrentToken() {
    auto asking = zentorraProfileOwnedByCurrentToken(state_);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> ClientSessionPort::refreshServiceProfile(Profile profile) {
    auto refreshing =
        state_.notifier(profilesActionProvider).refreshZentorraProfile(std::move(profile), true);
    co_return co_await std::move(refreshing);
}

bool ClientSessionPort::isServiceProfile(const Profile& profile) const {
    return isZentorraProfile(profile);
}

QCoro::Task<QList<Profile>> ClientSessionPort::storedProfiles() {
    auto reading = state_.future(profilesStreamProvider);
    co_return co_await std::move(reading);
}

bool ClientSessionPort::isCurrentServiceProfileUrl(const QString& url) const {
    return isZentorraCurrentProfileUrl(url);
}

bool ClientSessionPort::planExpired(const std::optional<ZentorraUser>& user) const {
    return zentorraPlanExpired(user);
}

bool ClientSessionPort::lacksPlan(const std::optional<ZentorraUser>& user) const {
    return zentorraUserLacksPlan(user);
}

// Each call holds the client of its start for its whole wait; without a session nothing is sent.
QCoro::Task<std::optional<ZentorraTrialStatus>> ClientSessionPort::getTrialStatus() {
    return access_.request<std::optional<ZentorraTrialStatus>>(
        [](ZentorraApi& api, const QString& token) { return api.getTrialStatus(token); }, std::nullopt);
}

QCoro::Task<ZentorraActionResult> ClientSessionPort::applyTrial() {
    return access_.request<ZentorraActionResult>(
        [](ZentorraApi& api, const QString& token) { return api.applyTrial(token); },
        ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false});
}

QCoro::Task<ZentorraActionResult> ClientSessionPort::resetSecurity() {
    auto asking = access_.request<ZentorraActionResult>(
        [](ZentorraApi& api, const QString& token) { return api.resetSecurity(token); },
        ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false});
    ZentorraActionResult result = co_await std::move(asking);
    // The link of the last reload is dead now: the import that follows asks for the new one.
    if (result.ok) state_.notifier(zentorraAuthProvider).forgetSubscribeUrl();
    co_return result;
}

QCoro::Task<ZentorraActionResult> ClientSessionPort::changePassword(QString newPassword,
                                                                    QString oldPassword) {
    return access_.request<ZentorraActionResult>(
        [newPassword, oldPassword](ZentorraApi& api, const QString& token) {
            return api.changePassword(token, newPassword, oldPassword);
        },
        ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false});
}

QString ClientSessionPort::remoteText(const QString& key, const QString& fallback) const {
    return zentorraText(key, fallback);
}

std::optional<ZentorraBannerInfo> ClientSessionPort::activeBanner() const {
    const std::optional<ZentorraBanner> b = zentorraActiveBanner();
    if (!b) return std::nullopt;
    return ZentorraBannerInfo{b->id, b->text, b->level, b->action};
}

} // namespace qv
