#pragma once

// The account session: whether somebody is signed in to the service and with which token. The token lives in
// the credential store ("zentorra_auth_token"), never in the preference file or a log; the account last read
// with it lives beside it, so that a start that cannot reach the service still has an account to show.
// Screens read the state (status, token, account, last sign-in failure) and call the operations; none of them
// raises.

#include "base/state.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

enum class ZentorraAuthStatus {
    restoring, // the stored session is being read at start-up
    loggedOut,
    loggingIn, // a sign-in is running
    loggedIn,
};

struct ZentorraAuthState {
    ZentorraAuthStatus status = ZentorraAuthStatus::restoring;
    std::optional<QString> token;
    std::optional<ZentorraUser> user;    // of the last successful reload
    std::optional<QString> subscribeUrl; // of the last successful reload
    std::optional<QString> error;        // the last sign-in failure text
    // The last reload (or the sign-in's read of the account) brought no account: the service could not be
    // reached or answered without one. Cleared by the next account read.
    bool unreachable = false;
    // The account as stored at the last successful reload of an earlier run, for showing while the service
    // cannot be reached; never taken for the current account (plan checks read `user`).
    std::optional<ZentorraUser> lastKnownUser;

    bool isLoggedIn() const { return status == ZentorraAuthStatus::loggedIn; }

    // The changes copyWith may make: an absent option keeps the old value.
    struct Changes {
        std::optional<ZentorraAuthStatus> status;
        std::optional<ZentorraUser> user;
        std::optional<QString> subscribeUrl;
        std::optional<QString> error;
        bool clearError = false;
    };
    // A new state with the same token.
    ZentorraAuthState copyWith(const Changes& changes) const;

    static ZentorraAuthState initial() { return {}; }
    static ZentorraAuthState signedOut() { return {ZentorraAuthStatus::loggedOut, {}, {}, {}, {}}; }

    bool operator==(const ZentorraAuthState&) const = default;
};

// The outcome of peeking at a sign-in link code: a token (and the account's e-mail when it could be read),
// or the failure text.
struct ZentorraWebLoginPeek {
    std::optional<QString> email;
    std::optional<QString> error;
    std::optional<QString> token;
    bool operator==(const ZentorraWebLoginPeek&) const = default;
};

// The credential-store names of the session token, of the account last read with it and of the
// profile-owner marker. The account goes where the token goes: protected, and removed at sign-out.
inline constexpr char kZentorraAuthTokenKey[] = "zentorra_auth_token";
inline constexpr char kZentorraLastAccountKey[] = "zentorra_last_account";
inline constexpr char kZentorraProfileOwnerKey[] = "zentorra_profile_owner";
// The preference key that says the last sign-out is not undone yet: no secret, only that the stored token,
// whatever the credential store still holds, is not to sign anyone in. A token stored later clears it.
inline constexpr char kZentorraSignedOutKey[] = "zentorra_signed_out";

class ZentorraAuthNotifier : public AutoDisposeNotifierMixin<ZentorraAuthState> {
public:
    // Starts as restoring and reads the stored session.
    ZentorraAuthState build() override;
    void didBuild() override;
    // Every new state is news, even with equal fields.
    bool updateShouldNotify(const ZentorraAuthState&, const ZentorraAuthState&) const override {
        return true;
    }

    // Reloads the account and subscription URL with the current token; signs out on 401 or 403.
    QCoro::Task<void> refreshUser();
    // True when signed in; a failure's text goes to the state's error.
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> register_(QString email, QString password, QString inviteCode, QString emailCode,
                                std::optional<QString> captchaToken);
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken);
    // Signs in with a token obtained elsewhere (browser sign-in, sign-in link).
    QCoro::Task<bool> loginWithToken(QString token);
    // Exchanges a sign-in link code for a token without signing in.
    QCoro::Task<ZentorraWebLoginPeek> peekWebLogin(QString code);
    // The account's subscription URL, or none: the one of the last reload, else asked of the service.
    QCoro::Task<std::optional<QString>> fetchSubscribeUrl();
    // The service issued a new subscription URL (the old one no longer works): the next fetchSubscribeUrl
    // asks the service again.
    void forgetSubscribeUrl();
    // Signs out and forgets the stored token.
    void logout();

    // Resolves once the start-up restore has decided (tests and the splash).
    QCoro::Task<void> restored();

    // True once in a run, when the credential store is known to keep a sign-in only until the client quits
    // (no keyring answered): the sign-in page tells the user.
    bool takeSessionOnlyNotice();

private:
    struct Private;
    std::shared_ptr<Private> d_;
};
extern const NotifierProvider<ZentorraAuthNotifier> zentorraAuthProvider;

// The service's public sign-in settings, loaded once on first read; never fails (defaults on failure).
extern const AsyncComputed<ZentorraClientConfig> zentorraClientConfigProvider;

} // namespace qv
