/*
 * Gathers the sign-in state, the two import flags and the remote configuration's revision into one
 * view value, and passes the screens' operations on to the notifiers, the service client and the
 * preference store. The constructor subscribes to these sources, and a change in one of them runs
 * mirror, which reads them all again. The trial, reset and password requests go through access_,
 * which adds the token; the view carries only a digest of it. Opening a browser is a free
 * coroutine that runs a helper program and waits for its exit code.
 */
#include "zentorra/session/session_port.h"

#include "database/storage_notifiers.h"
#include "providers/profiles/profiles_action.h"
#include "storage/preferences_store.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"
#include "zentorra/session/zentorra_banner_dismissals.h"
#include "zentorra/session/zentorra_subscription.h"

#include "base/completion.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QProcess>

#include <utility>

namespace qv {

const NotifierProvider<ZentorraSessionViewNotifier>
    zentorraSessionViewProvider(QStringLiteral("zentorraSessionViewProvider"), Lifetime::wholeRun);

ClientSessionPort::ClientSessionPort(StateContainer& state,
                                     std::function<QList<ConnectivityKind>()> connectivity)
    : state_(state), access_(ZentorraAccess::of(state)), connectivity_(std::move(connectivity)) {
    // Accepts the auth state as well as a flag and ignores the value, since mirror reads
    // everything afresh.
    const auto changed = [this](const auto&) { mirror(); };
    watching_.push_back(state.listen(zentorraAuthProvider, changed));
    // A subscription of its own, so that authStateChanged is raised by the sign-in state alone and
    // not by an import flag.
    watching_.push_back(
        state.listen(zentorraAuthProvider, [this](const ZentorraAuthState&) { emit authStateChanged(); }));
    watching_.push_back(state.listen(zentorraImportingProvider, changed));
    watching_.push_back(state.listen(zentorraImportFailedProvider, changed));
    // No receiver object is given, so Qt does not end this connection when the port goes: the
    // handle is kept for the destructor to do it.
    revision_ = QObject::connect(&zentorraAppConfigRevision(), &ZentorraAppConfigRevision::changed,
                                 [this](int) { mirror(); });
    mirror();
}

ClientSessionPort::~ClientSessionPort() {
    QObject::disconnect(revision_);
}

// The copy starts from the current view, but all eight fields are then overwritten. A field added
// to ZentorraSessionView needs its line here, or it stays at its default.
void ClientSessionPort::mirror() {
    const ZentorraAuthState& auth = state_.read(zentorraAuthProvider);
    ZentorraSessionView next = state_.read(zentorraSessionViewProvider);
    next.status = auth.status;
    // The first 16 of the digest's 64 hex digits name the session: the token abc would give
    // ba7816bf8f01cfea. The same token gives the same key in every run; a missing and an empty
    // token both give none. A token still held during loggingIn gives a key too, which is why
    // signedIn also tests the status.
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

// The profiles go first, and the session ends only when that has finished: whoever reacts to the
// signed-out state finds the clearing done.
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
    // The answer type is itself an optional, so a missing session and a service that gave no
    // status look the same to the caller.
    return access_.request<std::optional<ZentorraTrialStatus>>(
        [](ZentorraApi& api, const QString& token) { return api.getTrialStatus(token); }, std::nullopt);
}

QCoro::Task<Outcome<ZentorraTrialApplied>> ClientSessionPort::applyTrial() {
    return access_.requestOutcome<ZentorraTrialApplied>(
        [](ZentorraApi& api, const QString& token) { return api.applyTrial(token); });
}

QCoro::Task<Outcome<void>> ClientSessionPort::resetSecurity() {
    auto asking = access_.requestOutcome<void>(
        [](ZentorraApi& api, const QString& token) { return api.resetSecurity(token); });
    const Outcome<void> result = co_await std::move(asking);
    // The link of the last reload is dead now: the import that follows asks for the new one.
    if (result.ok()) state_.notifier(zentorraAuthProvider).forgetSubscribeUrl();
    co_return result;
}

QCoro::Task<Outcome<void>> ClientSessionPort::changePassword(QString newPassword, QString oldPassword) {
    // The passwords are captured by value: this function returns at once, and the lambda moves
    // into the frame of request, where it lives as long as the wait.
    return access_.requestOutcome<void>([newPassword, oldPassword](ZentorraApi& api, const QString& token) {
        return api.changePassword(token, newPassword, oldPassword);
    });
}

QString ClientSessionPort::remoteText(const QString& key, const QString& fallback) const {
    return zentorraText(key, fallback);
}

std::optional<ZentorraBannerInfo> ClientSessionPort::activeBanner() const {
    const std::optional<ZentorraBanner> b = zentorraActiveBanner();
    if (!b) return std::nullopt;
    return ZentorraBannerInfo{b->id, b->text, b->level, b->action};
}

void ClientSessionPort::dismissBanner(const QString& id) {
    state_.notifier(dismissedProvider).add(id);
}

// ---- the sign-in ------------------------------------------------------------------------------------------

ZentorraAuthState ClientSessionPort::authState() const {
    return state_.read(zentorraAuthProvider);
}

// Subscribes at the first call and only once. That comes before the read, so that an answer to the
// loading this read sets off is reported by clientConfigChanged.
std::optional<ZentorraClientConfig> ClientSessionPort::clientConfig() {
    if (!config_.active())
        config_ =
            state_.listen(zentorraClientConfigProvider,
                          [this](const AsyncValue<ZentorraClientConfig>&) { emit clientConfigChanged(); });
    const AsyncValue<ZentorraClientConfig>& v = state_.read(zentorraClientConfigProvider);
    if (const ZentorraClientConfig* c = v.valueOrNull()) return *c;
    return std::nullopt;
}

// Goes past zentorraClientConfigProvider: the answer is for this caller alone. The local pointer
// keeps the client alive during the wait, even if the state takes another one.
QCoro::Task<ZentorraClientConfig> ClientSessionPort::fetchClientConfig() {
    const std::shared_ptr<ZentorraApi> api = state_.read(zentorraApiProvider);
    co_return co_await api->getClientConfig();
}

QCoro::Task<bool> ClientSessionPort::login(QString email, QString password) {
    return state_.notifier(zentorraAuthProvider).login(std::move(email), std::move(password));
}

QCoro::Task<bool> ClientSessionPort::register_(QString email, QString password, QString inviteCode,
                                               QString emailCode, std::optional<QString> captchaToken) {
    return state_.notifier(zentorraAuthProvider)
        .register_(std::move(email), std::move(password), std::move(inviteCode), std::move(emailCode),
                   std::move(captchaToken));
}

QCoro::Task<bool> ClientSessionPort::sendEmailVerify(QString email, std::optional<QString> captchaToken) {
    return state_.notifier(zentorraAuthProvider).sendEmailVerify(std::move(email), std::move(captchaToken));
}

QCoro::Task<bool> ClientSessionPort::loginWithToken(QString token) {
    return state_.notifier(zentorraAuthProvider).loginWithToken(std::move(token));
}

QStringList ClientSessionPort::hosts() const {
    return zentorraHosts();
}

QList<QSslCertificate> ClientSessionPort::extraCaCertificates() const {
    return zentorraExtraCaCertificates();
}

QList<ConnectivityKind> ClientSessionPort::connectivity() const {
    // Without a source nothing is known: that must not read as offline, or nobody could sign in.
    return connectivity_ ? connectivity_() : QList<ConnectivityKind>{ConnectivityKind::other};
}

std::optional<QString> ClientSessionPort::rememberedEmail() const {
    PreferencesStore* store = access_.store ? access_.store() : nullptr;
    if (!store) return std::nullopt;
    std::optional<QString> email = store->getString(QString::fromLatin1(kZentorraRememberEmailKey));
    if (email && email->isEmpty()) email.reset();
    return email;
}

// None removes the key. An empty string is stored as it is, but rememberedEmail reads it back as
// none.
void ClientSessionPort::rememberEmail(std::optional<QString> email) {
    PreferencesStore* store = access_.store ? access_.store() : nullptr;
    if (!store) return;
    const QString key = QString::fromLatin1(kZentorraRememberEmailKey);
    if (email)
        store->setString(key, *email);
    else
        store->remove(key);
}

bool ClientSessionPort::takeSessionOnlyNotice() {
    return state_.notifier(zentorraAuthProvider).takeSessionOnlyNotice();
}

QCoro::Task<bool> ClientSessionPort::openUrl(QUrl url) {
    return zentorraOpenInBrowser(std::move(url));
}

// The opener exits, crashes or never starts. Both handlers share verdict with this frame, and one
// of them completes it in each case.
QCoro::Task<bool> zentorraOpenInBrowser(QUrl url, QString opener) {
#ifdef Q_OS_WIN
    if (opener.isEmpty()) co_return QDesktopServices::openUrl(url);
#endif
    // Qt's own opening only says whether the opener started; xdg-open fails later, by its exit code, when no
    // browser is there. The process is not owned by this frame: some openers run as long as the browser.
    if (opener.isEmpty()) opener = QStringLiteral("xdg-open");
    Completion<bool> verdict;
    // It has no parent and may outlive this frame, so the handlers delete it themselves.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process,
                     [process, verdict](int code, QProcess::ExitStatus status) mutable {
                         // Both tests are needed: a normal exit with code 0 gives true and with
                         // code 3 false, while after a crash the code means nothing.
                         verdict.complete(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, verdict](QProcess::ProcessError error) mutable {
                         // A crash is reported here too, but finished follows it and gives the
                         // verdict. A failed start brings no finished signal, so without this
                         // handler the wait would not end.
                         if (error != QProcess::FailedToStart) return;
                         verdict.complete(false);
                         process->deleteLater();
                     });
    // The opener gets no input, and its output goes to the client's own streams, so no pipe has to
    // be drained while it runs.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Started after both handlers are connected, because a failed start may be reported from
    // within start. The address is passed as one argument without a shell, so a character such as
    // & needs no quoting.
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    const bool opened = co_await verdict;
    co_return opened;
}

} // namespace qv
