/*
 * Holds the account session: it is restored from the credential store at start, changed by
 * sign-in, refresh and sign-out, and written back in the background. didBuild starts
 * restoreSession; login and register_ share authenticate, loginWithToken tests a token it is
 * handed, and both routes end in signedIn and storeSignIn. Code that changes the state after a
 * wait first tests a MountGuard, since the notifier may be gone by then. A sign-out is noted in
 * the preferences, and that note outweighs whatever token the credential store still holds.
 */
#include "zentorra/session/zentorra_auth.h"

#include "base/completion.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/state/action_services.h"
#include "storage/credential_store.h"
#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "zentorra/client/zentorra_api.h"

#include <nlohmann/json.hpp>

namespace qv {

const NotifierProvider<ZentorraAuthNotifier> zentorraAuthProvider{"zentorraAuthProvider", Lifetime::wholeRun};

const AsyncComputed<ZentorraClientConfig> zentorraClientConfigProvider{
    "zentorraClientConfigProvider",
    [](StateRef& ref) -> QCoro::Task<ZentorraClientConfig> {
        const std::shared_ptr<ZentorraApi> api = ref.read(zentorraApiProvider);
        auto loading = api->getClientConfig();
        co_return co_await std::move(loading);
    },
    Lifetime::wholeRun};

// An absent member leaves its field as it was, so the error is the one field this can clear, and
// clearError wins over a new error. Other fields, such as unreachable, are not handled here:
// callers set them on the state itself.
ZentorraAuthState ZentorraAuthState::copyWith(const Changes& changes) const {
    ZentorraAuthState next = *this;
    if (changes.status) next.status = *changes.status;
    if (changes.user) next.user = changes.user;
    if (changes.subscribeUrl) next.subscribeUrl = changes.subscribeUrl;
    if (changes.clearError)
        next.error.reset();
    else if (changes.error)
        next.error = changes.error;
    return next;
}

struct ZentorraAuthNotifier::Private {
    Completion<> restored;
    bool sessionOnlyNoticeGiven = false;
};

namespace {

// Applies to each of the two reads in restoreSession, so a slow store can hold up the restore for
// about 10 seconds: nearly 5 for the token, then 5 for the account.
constexpr qint64 kRestoreLimitMs = 5'000;

std::shared_ptr<ActionServices> servicesOf(StateRef& ref) {
    return ref.container().read(actionServicesProvider);
}

CredentialStore* credentialsOf(const std::shared_ptr<ActionServices>& services) {
    return services ? services->credentials : nullptr;
}

// A stored secret, or none on failure; completes the completion either way.
QCoro::Task<void> readStored(std::shared_ptr<ActionServices> services, QString key,
                             Completion<std::optional<QString>> done) {
    // Stays none for a missing store and for a throw alike, so the waiter takes a failed read for
    // no stored session.
    std::optional<QString> secret;
    try {
        if (CredentialStore* store = credentialsOf(services)) {
            auto reading = store->readSecret(key);
            secret = co_await std::move(reading);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra: the stored session could not be read"),
                          LogLevel::warning);
    }
    done.complete(secret);
}

// Whether a sign-out is not undone yet (kZentorraSignedOutKey). A removal from the credential store may fail
// or be left undone without a word (a locked keyring), so the sign-out is kept outside it.
bool signedOutMarked() {
    const PreferencesStore* store = preferences().store();
    return store && store->getBool(QString::fromLatin1(kZentorraSignedOutKey)).value_or(false);
}

// Taking the note back removes the key instead of writing false; signedOutMarked reads a missing
// key as false.
void markSignedOut(bool signedOut) {
    PreferencesStore* store = preferences().store();
    if (!store) return;
    const QString key = QString::fromLatin1(kZentorraSignedOutKey);
    const bool written = signedOut ? store->setBool(key, true) : store->remove(key);
    if (!written)
        commonPrint().log(QStringLiteral("zentorra: the sign-out could not be noted"), LogLevel::warning);
}

// still: whether the session still holds this token once the store answers.
QCoro::Task<void> writeToken(std::shared_ptr<ActionServices> services, QString token,
                             std::function<bool()> still) {
    // The note of an earlier sign-out goes only once the new token is kept beyond this run. Say A
    // signed out, its removal failed, and B signs in: if B's write throws, the store may still
    // hold A, and the remaining note keeps the next start from signing A in.
    try {
        if (CredentialStore* store = credentialsOf(services)) {
            auto writing = store->writeSecret(QString::fromLatin1(kZentorraAuthTokenKey), token);
            // A sign-out may come during this wait. logout has then set the note, still answers
            // false, and the note is left alone.
            const SecretKeeping keeping = co_await std::move(writing);
            if (keeping == SecretKeeping::sessionOnly)
                commonPrint().log(
                    QStringLiteral("zentorra: no protected store; the session lasts until exit"),
                    LogLevel::warning);
            // The store now holds this token in place of one signed out: the next start may sign in with it.
            else if (still())
                markSignedOut(false);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra: the session could not be stored"), LogLevel::warning);
    }
}

QCoro::Task<void> forgetStored(std::shared_ptr<ActionServices> services, QString key) {
    try {
        if (CredentialStore* store = credentialsOf(services)) {
            auto deleting = store->deleteSecret(key);
            co_await std::move(deleting);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra: the stored session could not be removed"),
                          LogLevel::warning);
    }
}

// Keeps the account beside the token, for a start that cannot reach the service.
QCoro::Task<void> writeLastAccount(std::shared_ptr<ActionServices> services, ZentorraUser user) {
    try {
        if (CredentialStore* store = credentialsOf(services)) {
            const QString text = QString::fromStdString(user.toJson().dump());
            auto writing = store->writeSecret(QString::fromLatin1(kZentorraLastAccountKey), text);
            co_await std::move(writing);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("zentorra: the account could not be stored"), LogLevel::warning);
    }
}

// Two layers of none can arrive: the outer when the time limit ran out, the inner when the read
// failed or found nothing.
std::optional<ZentorraUser> lastAccountOf(const std::optional<std::optional<QString>>& stored) {
    if (!stored || !*stored || (*stored)->isEmpty()) return std::nullopt;
    // With exceptions switched off, broken text yields a discarded value, which is no object.
    // Cut-off text and a list such as [] therefore both end as none.
    const Json data = Json::parse((*stored)->toStdString(), nullptr, false);
    if (!data.is_object()) return std::nullopt;
    return ZentorraUser::fromJson(data);
}

// The account bundle, or none when the call failed (the failure is logged, redacted).
QCoro::Task<std::optional<ZentorraSubscribeBundle>> bundleOf(std::shared_ptr<ZentorraApi> api,
                                                             QString token) {
    // None means that the call threw. A refusal arrives as a bundle with status 401 or 403, and
    // refreshUser and loginWithToken treat the two differently.
    std::optional<ZentorraSubscribeBundle> bundle;
    try {
        auto loading = api->getSubscribeBundle(token);
        bundle = co_await std::move(loading);
    } catch (...) {
        zentorraNetErrorReason(std::current_exception());
    }
    co_return bundle;
}

} // namespace

ZentorraAuthState ZentorraAuthNotifier::build() {
    d_ = std::make_shared<Private>();
    return ZentorraAuthState::initial();
}

namespace {

// Reads the stored session within the limit and decides between signed in and signed out.
QCoro::Task<void> restoreSession(ZentorraAuthNotifier* self, MountGuard guard, Completion<> restored,
                                 std::shared_ptr<ActionServices> services) {
    if (signedOutMarked()) {
        // Whatever the store still holds was signed out: it signs no one in, and its removal is tried again.
        forgetStored(services, QString::fromLatin1(kZentorraAuthTokenKey));   // not awaited
        forgetStored(services, QString::fromLatin1(kZentorraLastAccountKey)); // likewise
        if (guard) self->setValue(ZentorraAuthState::signedOut());
        // Completed even when the notifier is gone, so that nobody awaiting restored() is left
        // hanging.
        restored.complete();
        co_return;
    }
    Completion<std::optional<QString>> read;
    // Not awaited: the limits below bound the waits.
    readStored(services, QString::fromLatin1(kZentorraAuthTokenKey), read);
    auto waiting = waitFor(read, kRestoreLimitMs);
    const std::optional<std::optional<QString>> token = co_await std::move(waiting);
    std::optional<ZentorraUser> lastKnown;
    if (guard && token && *token && !(*token)->isEmpty()) {
        Completion<std::optional<QString>> account;
        readStored(services, QString::fromLatin1(kZentorraLastAccountKey), account);
        auto reading = waitFor(account, kRestoreLimitMs);
        const std::optional<std::optional<QString>> stored = co_await std::move(reading);
        lastKnown = lastAccountOf(stored);
    }
    if (guard) {
        if (token && *token && !(*token)->isEmpty()) {
            ZentorraAuthState signedIn;
            signedIn.status = ZentorraAuthStatus::loggedIn;
            signedIn.token = **token;
            signedIn.lastKnownUser = std::move(lastKnown);
            // Has to come before refreshUser, which takes its token from the value and returns at
            // once without one.
            self->setValue(std::move(signedIn));
            self->refreshUser(); // not awaited: the session counts as signed in already
        } else {
            self->setValue(ZentorraAuthState::signedOut());
        }
    }
    // Comes after the state is decided, so whoever awaited restored() finds the restoring over.
    // The account refresh may still be running.
    restored.complete();
}

} // namespace

void ZentorraAuthNotifier::didBuild() {
    restoreSession(this, mountGuard(), d_->restored, servicesOf(ref()));
}

// The local copy keeps this build's completion in hand during the wait, even if build replaces d_.
QCoro::Task<void> ZentorraAuthNotifier::restored() {
    const Completion<> done = d_->restored;
    co_await done;
}

// The flag is set only when the answer is true, so a call made while the store keeps secrets for
// longer does not use up the notice.
bool ZentorraAuthNotifier::takeSessionOnlyNotice() {
    if (!d_ || d_->sessionOnlyNoticeGiven) return false;
    const CredentialStore* store = credentialsOf(servicesOf(ref()));
    if (!store || !store->keepsForSessionOnly()) return false;
    d_->sessionOnlyNoticeGiven = true;
    return true;
}

// One read of the account with three endings: a refusal signs out, an answer without an account
// sets unreachable, and an account replaces the user and clears unreachable.
QCoro::Task<void> ZentorraAuthNotifier::refreshUser() {
    const MountGuard guard = mountGuard();
    const std::optional<QString> token = value().token;
    if (!token || token->isEmpty()) co_return;
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    auto loading = bundleOf(api, *token);
    const std::optional<ZentorraSubscribeBundle> bundle = co_await std::move(loading);
    if (!guard) co_return;
    // A sign-out or another sign-in meanwhile wins over this answer.
    if (value().status != ZentorraAuthStatus::loggedIn || value().token != token) co_return;
    // Only these two statuses end the session. A bundle with status 500 and no user, or no bundle
    // at all, goes on to unreachable, so an outage signs nobody out.
    if (bundle && (bundle->status == 401 || bundle->status == 403)) {
        logout();
        co_return;
    }
    if (!bundle || !bundle->user) {
        // No account came (unreachable, or an answer without one): the session stays as it was, and the
        // screens learn that what they show may be old.
        if (value().unreachable) co_return;
        ZentorraAuthState next = value();
        next.unreachable = true;
        setValue(std::move(next));
        co_return;
    }
    ZentorraAuthState::Changes changes;
    changes.user = bundle->user;
    changes.subscribeUrl = bundle->subscribeUrl;
    // The store is written only when the account changed since it was last read.
    const bool changed = value().user != bundle->user && value().lastKnownUser != bundle->user;
    // changed is worked out before the value is set, or the new user would be compared with
    // itself. After a start with stored account A, user is none and lastKnownUser is A: an answer
    // of A writes nothing, an answer of B writes B.
    ZentorraAuthState next = value().copyWith(changes);
    next.unreachable = false;
    setValue(std::move(next));
    if (changed) writeLastAccount(servicesOf(ref()), *bundle->user); // not awaited
}

namespace {

ZentorraAuthState::Changes loggingIn() {
    ZentorraAuthState::Changes changes;
    changes.status = ZentorraAuthStatus::loggingIn;
    changes.clearError = true;
    return changes;
}

// The state an accepted token gives, with the user and subscription of its bundle when one came.
ZentorraAuthState signedIn(const QString& token, const std::optional<ZentorraSubscribeBundle>& bundle) {
    // Starts from an empty state and not from copyWith, so the user, link, error and lastKnownUser
    // of an earlier session do not carry over.
    ZentorraAuthState next;
    next.status = ZentorraAuthStatus::loggedIn;
    next.token = token;
    if (bundle) {
        next.user = bundle->user;
        next.subscribeUrl = bundle->subscribeUrl;
    }
    // A missing account does not undo the sign-in; it only marks that the account could not be
    // read.
    next.unreachable = !bundle || !bundle->user;
    return next;
}

// After a sign-in: the token, and the account when it was read; a failure to store either is only logged.
void storeSignIn(ZentorraAuthNotifier* self, MountGuard guard,
                 const std::shared_ptr<ActionServices>& services, const QString& token,
                 const std::optional<ZentorraSubscribeBundle>& bundle) {
    // guard comes first, because self may be touched only while it holds. The token is compared as
    // well as the status, since another account may have signed in while the write ran.
    auto still = [self, guard, token] {
        return guard && self->value().status == ZentorraAuthStatus::loggedIn && self->value().token == token;
    };
    writeToken(services, token, std::move(still)); // not awaited
    if (bundle && bundle->user) writeLastAccount(services, *bundle->user);
}

// Shared by sign-in and sign-up: the service's answer decides the state.
QCoro::Task<bool> authenticate(ZentorraAuthNotifier* self, MountGuard guard, std::shared_ptr<ZentorraApi> api,
                               std::shared_ptr<ActionServices> services, QCoro::Task<Outcome<QString>> call) {
    const Outcome<QString> result = co_await std::move(call);
    if (!guard) co_return false;
    if (!result.ok()) {
        ZentorraAuthState::Changes changes;
        changes.status = ZentorraAuthStatus::loggedOut;
        changes.error = result.failure().text;
        self->setValue(self->value().copyWith(changes));
        co_return false;
    }
    // The answer carries the token alone, so a second request brings the account. If that one
    // fails, the sign-in still counts and returns true.
    const QString token = result.value();
    auto loading = bundleOf(api, token);
    const std::optional<ZentorraSubscribeBundle> bundle = co_await std::move(loading);
    if (!guard) co_return false;
    // Set before storing, because the still test in storeSignIn compares the token with this
    // value.
    self->setValue(signedIn(token, bundle));
    storeSignIn(self, guard, services, token, bundle);
    co_return true;
}

} // namespace

QCoro::Task<bool> ZentorraAuthNotifier::login(QString email, QString password) {
    const MountGuard guard = mountGuard();
    setValue(value().copyWith(loggingIn()));
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    auto call = api->login(email, password);
    auto running = authenticate(this, guard, api, servicesOf(ref()), std::move(call));
    co_return co_await std::move(running);
}

QCoro::Task<bool> ZentorraAuthNotifier::register_(QString email, QString password, QString inviteCode,
                                                  QString emailCode, std::optional<QString> captchaToken) {
    const MountGuard guard = mountGuard();
    setValue(value().copyWith(loggingIn()));
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    auto call = api->register_(email, password, inviteCode, emailCode, captchaToken);
    auto running = authenticate(this, guard, api, servicesOf(ref()), std::move(call));
    co_return co_await std::move(running);
}

QCoro::Task<bool> ZentorraAuthNotifier::sendEmailVerify(QString email, std::optional<QString> captchaToken) {
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    auto sending = api->sendEmailVerify(email, captchaToken);
    co_return co_await std::move(sending);
}

// Reading the account is the test of the token: 401 or 403 refuses it, another result or a failed
// call takes it. After a failed call the session counts as signed in but unreachable, and a later
// refreshUser signs out if the service then refuses the token.
QCoro::Task<bool> ZentorraAuthNotifier::loginWithToken(QString token) {
    if (token.isEmpty()) co_return false;
    const MountGuard guard = mountGuard();
    setValue(value().copyWith(loggingIn()));
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    const std::shared_ptr<ActionServices> services = servicesOf(ref());
    auto loading = bundleOf(api, token);
    const std::optional<ZentorraSubscribeBundle> bundle = co_await std::move(loading);
    if (!guard) co_return false;
    if (bundle && (bundle->status == 401 || bundle->status == 403)) {
        ZentorraAuthState::Changes refused;
        refused.status = ZentorraAuthStatus::loggedOut;
        refused.error = currentAppLocalizations().ztSessionExpiredSignInAgain();
        setValue(value().copyWith(refused));
        co_return false;
    }
    setValue(signedIn(token, bundle));
    storeSignIn(this, guard, services, token, bundle);
    co_return true;
}

// Finds the account behind a web sign-in code without signing in: neither the state nor the store
// changes. A refused code gives only the error text; a good one gives the token, with the e-mail
// if the account could be read.
QCoro::Task<ZentorraWebLoginPeek> ZentorraAuthNotifier::peekWebLogin(QString code) {
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    auto exchanging = api->exchangeWebLoginCode(code);
    const Outcome<QString> result = co_await std::move(exchanging);
    if (!result.ok()) co_return ZentorraWebLoginPeek{std::nullopt, result.failure().text, std::nullopt};
    const QString token = result.value();
    auto loading = bundleOf(api, token);
    const std::optional<ZentorraSubscribeBundle> bundle = co_await std::move(loading);
    std::optional<QString> email;
    if (bundle && bundle->user) email = bundle->user->email;
    co_return ZentorraWebLoginPeek{email, std::nullopt, token};
}

// A link already in the state is answered without a request. One fetched here is returned but not
// put into the state, so the next call asks again unless refreshUser has brought a link meanwhile.
QCoro::Task<std::optional<QString>> ZentorraAuthNotifier::fetchSubscribeUrl() {
    if (value().subscribeUrl && !value().subscribeUrl->isEmpty()) co_return value().subscribeUrl;
    const std::optional<QString> token = value().token;
    if (!token) co_return std::nullopt;
    const std::shared_ptr<ZentorraApi> api = ref().container().read(zentorraApiProvider);
    std::optional<QString> url;
    try {
        auto loading = api->getSubscribeUrl(*token);
        url = co_await std::move(loading);
    } catch (...) {
        zentorraNetErrorReason(std::current_exception());
    }
    co_return url;
}

// copyWith cannot clear the link, hence the reset on a copy.
void ZentorraAuthNotifier::forgetSubscribeUrl() {
    if (!value().subscribeUrl) return;
    ZentorraAuthState next = value();
    next.subscribeUrl.reset();
    setValue(std::move(next));
}

void ZentorraAuthNotifier::logout() {
    // Noted first: a removal that fails, or that the store reports done without doing it, signs no one in.
    markSignedOut(true);
    // Not awaited.
    forgetStored(servicesOf(ref()), QString::fromLatin1(kZentorraAuthTokenKey));
    // The account goes with the token, so a later start cannot show it under another sign-in.
    forgetStored(servicesOf(ref()), QString::fromLatin1(kZentorraLastAccountKey));
    // The state changes without waiting for the removals. A refresh or token write still under way
    // sees the change and leaves the new state and the note alone.
    setValue(ZentorraAuthState::signedOut());
}

} // namespace qv
