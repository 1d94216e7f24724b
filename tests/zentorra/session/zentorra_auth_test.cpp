/*
 * Drives sign-in, restore, reload and sign-out against a fake account panel over loopback HTTP.
 * The fixture holds the credential store, one panel and the captured log lines; tests read the
 * outcome from a StateContainer and build further containers over the same stores to play a
 * restart. Store writes and the reload behind a restored session may finish after the call that
 * started them, so those results are awaited with waitUntil. Tests let restored() finish, directly
 * or through restart(), before they sign in or reload, so the start's own read of the store cannot
 * cut across them.
 */
#include "models/core_payloads.h"
#include "models/print.h"
#include "providers/action_fakes.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/fake_panel.h"
#include "zentorra/session/zentorra_auth.h"

using namespace qv;
using zttest::FakePanel;
using zttest::Json;
using zttest::PanelAnswer;
using zttest::PanelRequest;

namespace {

// Distinctive on purpose of the log check: expectNoSecretLogged() searches the captured lines for
// this text and for the token.
constexpr char kPassword[] = "hunter2-Secret!";
constexpr char kToken[] = "zt-token-5f1e2d3c4b5a69788796a5b4";

// A panel that knows one account: e-mail a@b.example with kPassword, token kToken.
PanelAnswer account(const PanelRequest& r, int* subscribeStatus) {
    // Paths are matched by their ending, so the panel does not depend on the prefix the client
    // puts before them.
    const QByteArray p = r.path();
    if (p.endsWith("/passport/auth/login")) {
        const Json body = r.json();
        if (body.value("email", "") == "a@b.example" && body.value("password", "") == kPassword)
            return PanelAnswer::data({{"auth_data", kToken}});
        return PanelAnswer::json(400, {{"message", "Incorrect email or password"}});
    }
    if (p.endsWith("/user/getSubscribe")) {
        // Read through the pointer at each request, so a test can change the answer midway. It
        // comes before the token check, so a 401 refuses even the right token.
        if (*subscribeStatus != 200) return PanelAnswer::json(*subscribeStatus, {{"message", "expired"}});
        // The header must hold the bare token, with no scheme word before it. The lookup is in
        // lower case because the panel stores header names that way.
        if (r.headers.value("authorization") != kToken) return PanelAnswer::json(403, Json::object());
        return PanelAnswer::data({{"subscribe_url", "https://sub.zentorra.com/s/abcdefgh12"},
                                  {"email", "a@b.example"},
                                  {"plan_id", 3}});
    }
    return PanelAnswer::json(404, Json::object());
}

class ZentorraAuthTest : public ::testing::Test {
protected:
    // Declared before the panel, so it is destroyed after it and is still there for as long as the
    // panel can call a handler.
    qvtest::ActionHome h;
    int subscribeStatus = 200;
    // Hands account() the address of the member, so assigning subscribeStatus in a test is enough
    // to change what the panel says.
    FakePanel panel{[this](const PanelRequest& r) { return account(r, &subscribeStatus); }};
    QStringList logged;

    ZentorraAuthTest() {
        // Keeps the payload of each entry from here on, for expectNoSecretLogged() to search.
        commonPrint().attach([this](const Log& entry) { logged << entry.payload; });
        useApi(*h.container, {panel.origin()});
    }
    // The callback captures this, so it has to be detached before the fixture's members go.
    ~ZentorraAuthTest() override { commonPrint().detach(); }

    // Points one container at the given origins. Called again on the same container, it replaces
    // the client, which is how a test moves a running session between a reachable and an
    // unreachable service.
    static void useApi(StateContainer& c, const QStringList& origins) {
        ZentorraApiSettings s;
        s.hosts = [origins] { return origins; };
        // Short limits, so a service that does not answer costs a test seconds at most per wait.
        s.connectTimeoutMs = 2'000;
        s.receiveTimeoutMs = 2'000;
        s.extraCaCertificates = QList<QSslCertificate>{};
        c.notifier(zentorraApiProvider).setValue(std::make_shared<ZentorraApi>(s));
    }
    ZentorraAuthNotifier& auth(StateContainer& c) { return c.notifier(zentorraAuthProvider); }
    ZentorraAuthNotifier& auth() { return auth(*h.container); }
    ZentorraAuthState state() { return h.container->read(zentorraAuthProvider); }
    std::optional<QString> stored() { return h.credentials.value(kZentorraAuthTokenKey); }
    // A second run of the client over the same stores.
    std::unique_ptr<StateContainer> restart(const QStringList& origins) {
        // The services are shared with the first run, so the stored token carries over, while the
        // sign-in state begins anew and has to come from the store.
        auto c = std::make_unique<StateContainer>(QList<StateSeed>{actionServicesProvider.seed(h.services)});
        useApi(*c, origins);
        // Waits for the restore only. The account reload may still be under way on return, so
        // callers wait for its outcome themselves.
        qvtest::run(auth(*c).restored());
        return c;
    }
    void expectNoSecretLogged() {
        for (const QString& line : logged) {
            EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        }
    }
};

} // namespace

TEST_F(ZentorraAuthTest, SignInByPasswordStoresTheTokenProtectedAndARestartRestoresIt) {
    qvtest::run(auth().restored());
    EXPECT_EQ(state().status, ZentorraAuthStatus::loggedOut);

    // The panel compares the e-mail exactly, so this succeeds only if the blanks around it are
    // removed before sending.
    EXPECT_TRUE(qvtest::run(auth().login(" a@b.example ", kPassword)));
    const ZentorraAuthState signedIn = state();
    EXPECT_EQ(signedIn.status, ZentorraAuthStatus::loggedIn);
    EXPECT_EQ(signedIn.token, QString(kToken));
    ASSERT_TRUE(signedIn.user);
    EXPECT_EQ(signedIn.user->email, QString("a@b.example"));
    EXPECT_EQ(signedIn.subscribeUrl, QString("https://sub.zentorra.com/s/abcdefgh12"));
    EXPECT_FALSE(signedIn.error);
    // ASSERT, because the restart below would have no token to restore if the write had not
    // landed.
    ASSERT_TRUE(qvtest::waitUntil([&] { return stored().has_value(); }));
    EXPECT_EQ(stored(), QString(kToken));
    // Nothing of the session lands in the preference file.
    QFile prefs(h.home.file("shared_preferences.json"));
    // The file need not exist; if nothing wrote preferences there is nothing to search.
    if (prefs.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(prefs.readAll().contains(kToken));
    }

    // The first container stays alive, but the new one shares only the stores with it, so what it
    // knows was read back from there.
    const auto again = restart({panel.origin()});
    const ZentorraAuthState restored = again->read(zentorraAuthProvider);
    EXPECT_EQ(restored.status, ZentorraAuthStatus::loggedIn);
    EXPECT_EQ(restored.token, QString(kToken));
    // The reload fills the account in behind the restored sign-in.
    EXPECT_TRUE(qvtest::waitUntil([&] { return again->read(zentorraAuthProvider).user.has_value(); }));
    expectNoSecretLogged();
}

TEST_F(ZentorraAuthTest, WithoutAProtectedStoreTheNoticeThatTheSessionEndsWithTheClientFallsDueOnce) {
    qvtest::run(auth().restored());
    EXPECT_FALSE(auth().takeSessionOnlyNotice()); // the store keeps it

    // Declared before the container that uses it, so the store outlives it; the services hold only
    // a plain pointer.
    MemoryCredentialStore sessionOnly(SecretKeeping::sessionOnly);
    // A copy, so that swapping the credential store leaves the fixture's own services as they
    // were.
    auto services = std::make_shared<ActionServices>(*h.services);
    services->credentials = &sessionOnly;
    StateContainer c(QList<StateSeed>{actionServicesProvider.seed(services)});
    useApi(c, {panel.origin()});
    qvtest::run(auth(c).restored());
    // Taking the notice also uses it up, so the second call gives false, and the later sign-in
    // does not raise it again.
    EXPECT_TRUE(auth(c).takeSessionOnlyNotice());
    EXPECT_FALSE(auth(c).takeSessionOnlyNotice());
    // Signing in still works, for this run.
    EXPECT_TRUE(qvtest::run(auth(c).login("a@b.example", kPassword)));
    EXPECT_EQ(c.read(zentorraAuthProvider).status, ZentorraAuthStatus::loggedIn);
    EXPECT_FALSE(auth(c).takeSessionOnlyNotice());
}

TEST_F(ZentorraAuthTest, AWrongPasswordSignsOutWithTheServicesWordsOrTheFallback) {
    qvtest::run(auth().restored());
    // Sign-in reports failure through its result, and the reason is left in the state's error.
    EXPECT_FALSE(qvtest::run(auth().login("a@b.example", "wrong")));
    EXPECT_EQ(state().status, ZentorraAuthStatus::loggedOut);
    EXPECT_EQ(state().error, QString("Incorrect email or password"));
    EXPECT_FALSE(stored());

    // An empty object carries no message, so the client's own wording has to stand in for the
    // service's.
    panel.setHandler([](const PanelRequest&) { return PanelAnswer::json(400, Json::object()); });
    EXPECT_FALSE(qvtest::run(auth().login("a@b.example", "wrong")));
    EXPECT_EQ(state().error, QString("Wrong email or password"));
    // A new attempt clears the old failure while it runs.
    panel.setHandler([this](const PanelRequest& r) { return account(r, &subscribeStatus); });
    // Checks the end of the attempt: the success leaves no trace of the earlier error.
    EXPECT_TRUE(qvtest::run(auth().login("a@b.example", kPassword)));
    EXPECT_FALSE(state().error);
    expectNoSecretLogged();
}

TEST_F(ZentorraAuthTest, ARestoredTokenStaysSignedInOfflineAndSignsOutWhenRefusedEverywhere) {
    // Puts the token straight into the store, as if an earlier run had signed in, so no login
    // request is involved.
    h.credentials.setValue(kZentorraAuthTokenKey, kToken);
    const auto offline = restart({zttest::refusedOrigin()});
    EXPECT_EQ(offline->read(zentorraAuthProvider).status, ZentorraAuthStatus::loggedIn);
    // A refused connection says nothing about the token, so the session stays, with neither an
    // account nor an error.
    qvtest::run(auth(*offline).refreshUser());
    const ZentorraAuthState afterReload = offline->read(zentorraAuthProvider);
    EXPECT_EQ(afterReload.status, ZentorraAuthStatus::loggedIn);
    EXPECT_FALSE(afterReload.user);
    EXPECT_FALSE(afterReload.error);

    // Both panels read this one member, so from here each origin refuses the token with 401.
    subscribeStatus = 401;
    FakePanel second([this](const PanelRequest& r) { return account(r, &subscribeStatus); });
    // The second panel is declared before the container, so it is still listening for as long as
    // the container may ask it.
    const auto refused = restart({panel.origin(), second.origin()});
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return refused->read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedOut; }));
    EXPECT_EQ(refused->read(zentorraAuthProvider), ZentorraAuthState::signedOut());
    // One origin's refusal is not enough to sign out: the count shows that the second was asked
    // too, and exactly once.
    EXPECT_EQ(second.requests().size(), 1); // the refusal was asked of every origin
    EXPECT_TRUE(qvtest::waitUntil([&] { return !stored().has_value(); }));
}

// The account read at a sign-in is kept protected beside the token; a start that cannot reach the service
// offers it as the last known account, marks the session unreachable, and the next answer clears the mark.
TEST_F(ZentorraAuthTest, AnUnreachableStartOffersTheLastKnownAccountUntilTheServiceAnswers) {
    // Reads the store anew at each call, which lets waitUntil poll it.
    const auto lastAccount = [this] { return h.credentials.value(kZentorraLastAccountKey); };
    qvtest::run(auth().restored());
    ASSERT_TRUE(qvtest::run(auth().login("a@b.example", kPassword)));
    EXPECT_FALSE(state().unreachable);
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastAccount().has_value(); }));
    // A copy, since state() returns a temporary; it is compared with what later containers read
    // back.
    const ZentorraUser known = *state().user;

    const auto offline = restart({zttest::refusedOrigin()});
    // Already there when restart() returns, as it comes from the store. The unreachable mark needs
    // the failed request first, so it is waited for.
    EXPECT_EQ(offline->read(zentorraAuthProvider).lastKnownUser, known);
    ASSERT_TRUE(qvtest::waitUntil([&] { return offline->read(zentorraAuthProvider).unreachable; }));
    ZentorraAuthState s = offline->read(zentorraAuthProvider);
    EXPECT_EQ(s.status, ZentorraAuthStatus::loggedIn);
    EXPECT_FALSE(s.user); // never taken for the current account
    EXPECT_EQ(s.lastKnownUser, known);
    EXPECT_FALSE(s.error);

    // The service answers again: the account is current and the mark goes.
    useApi(*offline, {panel.origin()});
    // The same container and session go on: only the client was replaced, and the reload uses the
    // new one.
    qvtest::run(auth(*offline).refreshUser());
    s = offline->read(zentorraAuthProvider);
    EXPECT_FALSE(s.unreachable);
    EXPECT_EQ(s.user, known);

    // A sign-in by token whose account cannot be read is unreachable from the start, not loading.
    useApi(*offline, {zttest::refusedOrigin()});
    // Returns true although the account could not be read, because not reaching the service is no
    // refusal. The token "stale" in the last test is refused by the panel and gives false.
    EXPECT_TRUE(qvtest::run(auth(*offline).loginWithToken(kToken)));
    EXPECT_TRUE(offline->read(zentorraAuthProvider).unreachable);
    EXPECT_FALSE(offline->read(zentorraAuthProvider).user);

    // A sign-out forgets the account with the token.
    auth(*offline).logout();
    // Both entries must be gone before the next step, or a late removal could take away the token
    // that is put back.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !lastAccount().has_value() && !stored().has_value(); }));
    // Only the token is put back, so an account offered after this restart could only be one that
    // the sign-out had left behind.
    h.credentials.setValue(kZentorraAuthTokenKey, kToken);
    EXPECT_FALSE(restart({zttest::refusedOrigin()})->read(zentorraAuthProvider).lastKnownUser);
    expectNoSecretLogged();
}

TEST_F(ZentorraAuthTest, ASignOutDuringAReloadDropsTheReloadsAnswer) {
    qvtest::run(auth().restored());
    ASSERT_TRUE(qvtest::run(auth().login("a@b.example", kPassword)));
    bool answered = false;
    // Runs inside the event loop while refreshUser() waits, so the sign-out falls between request
    // and reply. The reply itself is a valid 200 with the account, which would sign the user in
    // again if it were applied.
    panel.setHandler([&](const PanelRequest& r) {
        auth().logout(); // the user signs out while the reply is on its way
        answered = true;
        return account(r, &subscribeStatus);
    });
    qvtest::run(auth().refreshUser());
    // Shows that the request did reach the panel; without it, a reload that never asked would pass
    // as well.
    EXPECT_TRUE(answered);
    EXPECT_EQ(state(), ZentorraAuthState::signedOut());
}

TEST_F(ZentorraAuthTest, TokenSignInChecksTheTokenFirst) {
    qvtest::run(auth().restored());
    // An empty token is turned away before any request and leaves the state as it was, whereas a
    // refused one below also sets an error.
    const ZentorraAuthState before = state();
    EXPECT_FALSE(qvtest::run(auth().loginWithToken("")));
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(panel.requests().isEmpty());

    // The panel answers 403 to a token it does not know, which becomes the expired-session text,
    // and nothing is stored.
    EXPECT_FALSE(qvtest::run(auth().loginWithToken("stale")));
    EXPECT_EQ(state().status, ZentorraAuthStatus::loggedOut);
    EXPECT_EQ(state().error, QString("Your session expired. Please sign in again."));
    EXPECT_FALSE(stored());

    EXPECT_TRUE(qvtest::run(auth().loginWithToken(kToken)));
    EXPECT_EQ(state().status, ZentorraAuthStatus::loggedIn);
    EXPECT_TRUE(state().user);
    EXPECT_TRUE(qvtest::waitUntil([&] { return stored() == QString(kToken); }));

    // The known subscribe URL is given without asking the service.
    const qsizetype asked = panel.requests().size();
    EXPECT_EQ(qvtest::run(auth().fetchSubscribeUrl()), QString("https://sub.zentorra.com/s/abcdefgh12"));
    EXPECT_EQ(panel.requests().size(), asked);

    auth().logout();
    // The state changes at once, while the stored token may go a little later and is waited for.
    EXPECT_EQ(state(), ZentorraAuthState::signedOut());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !stored().has_value(); }));
    expectNoSecretLogged();
}
