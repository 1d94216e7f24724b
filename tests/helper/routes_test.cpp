/*
 * Calls the hub directly with built requests and an account number, so no socket is involved. The
 * fixture joins a script standing in for the core, a log buffer shared by test, core and hub, and
 * a two-step call that answers the hub's challenge. Tests that need to see the refusal itself, or
 * to tamper with the proof, call the hub without that step. The last two tests leave the hub out
 * and check the challenge store and the token file reader on their own.
 */
#include "script_core.h"

#include "service/hub/routes.h"

#include <gtest/gtest.h>

namespace {

using helper::HttpReply;
using helper::HttpRequest;

const std::string kToken = std::string(64, 'a');
const std::string kHost = "127.0.0.1:47893";

// Member order matters: core is built from dir's configuration and from logs, and hub takes both.
// Destruction runs in reverse, so the script's directory goes last.
struct RoutesTest : ::testing::Test {
    helpertest::ScriptCoreDir dir;
    std::shared_ptr<helper::LogBuffer> logs = std::make_shared<helper::LogBuffer>();
    // The configuration is taken here, with the digest the script has at this moment. A test that
    // rewrites the script afterwards does not change what this core was given.
    std::shared_ptr<helper::CoreControl> core = std::make_shared<helper::CoreControl>(dir.config(), logs);
    helper::Hub hub{{kHost, kToken}, core, logs};

    // Runs even after a fatal assertion in the test body, so a core that a test started is told to
    // stop before the directory holding its script is removed.
    void TearDown() override { core->stopCore(); }

    // The content type defaults to JSON even for GET. Passing std::nullopt leaves the header out
    // altogether, which is a different case from an empty or wrong value.
    static HttpRequest request(std::string method, std::string target, std::string body = {},
                               std::optional<std::string> contentType = std::string("application/json")) {
        HttpRequest r{std::move(method), std::move(target), {{"Host", kHost}}, std::move(body)};
        if (contentType) r.headers.emplace_back("Content-Type", *contentType);
        return r;
    }

    static std::optional<std::string> challengeOf(const HttpReply& reply) {
        for (const auto& [name, value] : reply.headers) {
            if (name == helper::kChallengeHeader) return value;
        }
        return std::nullopt;
    }

    // As the client calls: the first request is refused with a challenge, the repeat carries the proof.
    HttpReply handle(HttpRequest r, const std::string& token = kToken, helper::Account account = 1000) {
        // Sends the request without a proof to obtain a challenge. The request is kept unchanged,
        // because the proof made below covers its method, target and body.
        const HttpReply first = hub.handle(r, account);
        const auto challenge = challengeOf(first);
        // Any other outcome is final and goes back to the test as it is. This is how the 403
        // replies, and a 401 that carries no challenge, reach the assertions.
        if (first.status != 401 || !challenge) return first;
        r.headers.emplace_back("X-Helper-Auth",
                               *challenge + ":" +
                                   helper::callerProof(token, *challenge, r.method, r.target, r.body));
        // The repeat must come from the same account as the first call, since a challenge given to
        // one account is refused from another.
        return hub.handle(r, account);
    }
    std::string pingBody() const { return R"({"core_sha256":")" + dir.digest() + "\"}"; }
};

const char* const kNotAllowed = "HTTP method not allowed";
const char* const kBadType = "The request's content-type is not supported";

// The path matches by whole segments and by case: /ping/x and /ping?y=1 reach the ping route,
// /pings and /Ping do not. An unknown path and a wrong method both give 405, there is no 404. The
// content type is judged before the body: an empty body to /start gives 415 without the header and
// 400 with it.
TEST_F(RoutesTest, RouteSelectionAndRefusals) {
    const std::string ping = pingBody();
    const struct {
        HttpRequest req;
        int status;
        std::string body;
    } cases[] = {
        {request("POST", "/ping", ping), 200, "ok"},
        {request("POST", "/ping/x", ping), 200, "ok"},
        {request("POST", "/ping?y=1", ping), 200, "ok"},
        {request("POST", "/ping", ping, std::nullopt), 415, kBadType},
        {request("POST", "/ping", ping, "Application/JSON; charset=utf-8"), 200, "ok"},
        {request("POST", "/ping", "[\"" + dir.digest() + "\"]"), 200, "ok"},
        {request("POST", "/ping", ping, "text/plain"), 415, kBadType},
        {request("POST", "/ping", ping, "*/*"), 415, kBadType},
        {request("POST", "/ping", ping, "application/json-seq"), 415, kBadType},
        {request("POST", "/ping", R"({"core_sha256":5})"), 400, ""},
        {request("POST", "/start", ""), 400, ""},
        {request("POST", "/start", "", std::nullopt), 415, kBadType},
        {request("GET", "/ping"), 405, kNotAllowed},
        {request("POST", "/Ping", ping), 405, kNotAllowed},
        {request("POST", "/pings", ping), 405, kNotAllowed},
        {request("POST", "/logs"), 405, kNotAllowed},
        {request("HEAD", "/logs"), 405, kNotAllowed},
        {request("GET", "/unknown"), 405, kNotAllowed},
        {request("POST", "/", ping), 405, kNotAllowed},
        {request("DELETE", "/stop"), 405, kNotAllowed},
        {request("POST", "/stop/extra", R"({"session_id":"x"})"), 200, ""},
    };
    for (const auto& c : cases) {
        const HttpReply reply = handle(c.req);
        EXPECT_EQ(reply.status, c.status) << c.req.method << " " << c.req.target << " " << c.req.body;
        // For a 400 just the fixed prefix is compared, as the rest comes from the decoder and has
        // its own tests. The empty body in those rows is therefore a placeholder, while in the
        // /stop row it is the expected reply.
        if (c.status == 400) {
            EXPECT_EQ(reply.body.rfind("Request body deserialize error: ", 0), 0u) << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.req.method << " " << c.req.target;
        }
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    }
}

// The comparison ignores neither case nor length: the same digest in capitals, cut to 63
// characters or extended to 65 is a mismatch. A mismatch is an ordinary answer in the body, not a
// decoding error.
TEST_F(RoutesTest, PingComparesTheDigestExactly) {
    std::string upper = dir.digest();
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& d : {upper, dir.digest().substr(0, 63), dir.digest() + "0"}) {
        EXPECT_EQ(handle(request("POST", "/ping", R"({"core_sha256":")" + d + "\"}")).body, "mismatch") << d;
    }
    EXPECT_EQ(handle(request("POST", "/ping", R"({"core_sha256":")" + dir.digest() + R"(","x":1})")).body,
              "ok");
}

TEST_F(RoutesTest, StartWithAMissingMemberStartsNothing) {
    const HttpReply reply = handle(request("POST", "/start", R"({"path":"p"})"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("`arg`"), std::string::npos) << reply.body;
    // A pid of -1 means no core is running, so the refused request had no side effect.
    EXPECT_EQ(core->corePid(), -1);
}

// Each entry ends with a line feed and a further one separates entries, so a and b become
// "a\n\nb\n", and an empty buffer gives an empty body. The query and the body of the GET have no
// influence: tail=1 still returns both entries.
TEST_F(RoutesTest, LogsJoinEntriesWithABlankLine) {
    HttpReply reply = handle(request("GET", "/logs"));
    EXPECT_EQ(reply, (HttpReply{200, "text/plain", ""}));
    logs->push("a");
    logs->push("b");
    reply = handle(request("GET", "/logs?tail=1", "ignored"));
    EXPECT_EQ(reply, (HttpReply{200, "text/plain", "a\n\nb\n"}));
}

TEST_F(RoutesTest, CallersWithoutAProofOrFromAPageAreRefused) {
    const HttpReply unauthenticated{401, "text/plain; charset=utf-8", "refused: caller not authenticated"};
    const auto status = [](const HttpReply& r) { return r.status; };
    // Replaces the whole header list, including the Host that request() puts in, so a case that
    // should get past the host check must name Host itself.
    auto withHeaders = [&](std::vector<std::pair<std::string, std::string>> headers) {
        HttpRequest r = request("GET", "/logs");
        r.headers = std::move(headers);
        return r;
    };
    // The control case: the same request with a proper proof is admitted, so the refusals below
    // come from what each of them changes.
    EXPECT_EQ(status(handle(request("GET", "/logs"))), 200);

    // No proof: refused with a fresh challenge each time; the raw token is no proof.
    const HttpReply bare = hub.handle(request("GET", "/logs"), 1000);
    EXPECT_EQ(bare.status, 401);
    EXPECT_EQ(bare.body, unauthenticated.body);
    ASSERT_TRUE(challengeOf(bare));
    EXPECT_EQ(challengeOf(bare)->size(), 64u);
    EXPECT_NE(challengeOf(bare), challengeOf(hub.handle(request("GET", "/logs"), 1000)));
    EXPECT_EQ(status(hub.handle(withHeaders({{"Host", kHost}, {"X-Helper-Token", kToken}}), 1000)), 401);

    // A proof under another token, over another request, with a challenge given to another account, or a
    // challenge used before.
    EXPECT_EQ(status(handle(request("GET", "/logs"), std::string(64, 'b'))), 401);
    const std::string challenge = *challengeOf(hub.handle(request("GET", "/logs"), 1000));
    HttpRequest signedForPing = request("GET", "/logs");
    // The challenge is open and the token is right, but the proof was made for /ping and is sent
    // with /logs. This fails unless the hub computes the proof over the target it received.
    signedForPing.headers.emplace_back(
        "X-Helper-Auth", challenge + ":" + helper::callerProof(kToken, challenge, "GET", "/ping", ""));
    EXPECT_EQ(status(hub.handle(signedForPing, 1000)), 401);
    const std::string other = *challengeOf(hub.handle(request("GET", "/logs"), 2000));
    HttpRequest fromAnother = request("GET", "/logs");
    fromAnother.headers.emplace_back("X-Helper-Auth",
                                     other + ":" + helper::callerProof(kToken, other, "GET", "/logs", ""));
    EXPECT_EQ(status(hub.handle(fromAnother, 1000)), 401);
    const std::string once = *challengeOf(hub.handle(request("GET", "/logs"), 1000));
    HttpRequest replayed = request("GET", "/logs");
    replayed.headers.emplace_back("X-Helper-Auth",
                                  once + ":" + helper::callerProof(kToken, once, "GET", "/logs", ""));
    // The identical request is admitted once and then refused, so the first success must use up
    // the challenge.
    EXPECT_EQ(status(hub.handle(replayed, 1000)), 200);
    EXPECT_EQ(status(hub.handle(replayed, 1000)), 401);

    // Pages: any Origin, even an empty one, and any other Host, before anything else.
    for (const std::string origin : {"null", "", "http://127.0.0.1:47893"}) {
        // The 403 is already the answer to the first, unproven request, which shows that these
        // checks come before authentication. An Origin equal to the hub's own address is refused
        // as well, because the header's presence alone decides.
        EXPECT_EQ(handle(withHeaders({{"Host", kHost}, {"Origin", origin}})),
                  (HttpReply{403, "text/plain; charset=utf-8", "refused: origin not allowed"}))
            << origin;
    }
    EXPECT_EQ(handle(withHeaders({{"Host", "localhost:47893"}})),
              (HttpReply{403, "text/plain; charset=utf-8", "refused: host not allowed"}));
    EXPECT_EQ(status(handle(withHeaders({}))), 403);

    // Without a usable token nobody is admitted, and no challenge is given.
    helper::Hub closed{{kHost, ""}, core, logs};
    // Called without the two-step helper, so that the first reply itself is compared. With an
    // empty token the hub has nothing to check a proof against.
    EXPECT_EQ(closed.handle(request("GET", "/logs"), 1000), unauthenticated);
}

// The reply's proof depends on the token, the caller's nonce, the status and the body. Recomputing
// it with another body or another nonce must give a different value, so a client can tell that the
// answer belongs to its own question.
TEST_F(RoutesTest, AdmittedRepliesCarryTheHelpersProofOverTheCallersNonce) {
    const std::string nonce(64, '9');
    const auto proofOf = [](const HttpReply& reply) -> std::optional<std::string> {
        for (const auto& [name, value] : reply.headers) {
            if (name == helper::kProofHeader) return value;
        }
        return std::nullopt;
    };
    HttpRequest ping = request("POST", "/ping", pingBody());
    ping.headers.emplace_back(helper::kNonceHeader, nonce);
    // The nonce header is part of the request that handle() copies, so it is sent both with the
    // unproven call and with the repeat.
    const HttpReply reply = handle(ping);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_EQ(proofOf(reply), helper::replyProof(kToken, nonce, 200, "ok"));
    EXPECT_NE(proofOf(reply), helper::replyProof(kToken, nonce, 200, "mismatch"));
    EXPECT_NE(proofOf(reply), helper::replyProof(kToken, std::string(64, '8'), 200, "ok"));
    // A refused caller learns no proof; a nonce not of the client's form gets none.
    EXPECT_EQ(proofOf(hub.handle(ping, 1000)), std::nullopt);
    HttpRequest odd = request("POST", "/ping", pingBody());
    odd.headers.emplace_back(helper::kNonceHeader, "x");
    EXPECT_EQ(proofOf(handle(odd)), std::nullopt);
}

// With a limit of N per account, mine takes one place and the loop from 1 fills the other N - 1.
// The next request then gets an empty string instead of displacing an open challenge, and taking
// mine frees one place again.
TEST(Routes, ChallengesStayWithinTheirAccount) {
    helper::ChallengeStore store;
    const std::string mine = store.issue(1000);
    // Another account asking again and again pushes out only its own challenges.
    for (size_t i = 0; i < helper::ChallengeStore::kPerAccount * 4; ++i)
        store.issue(65534);
    EXPECT_TRUE(store.isOpen(mine, 1000));
    // Knowing the text of a challenge is not enough, the account must match too.
    EXPECT_FALSE(store.isOpen(mine, 65534));
    // Nor do the account's own later callers: with all of its challenges open, the next caller gets none.
    for (size_t i = 1; i < helper::ChallengeStore::kPerAccount; ++i)
        EXPECT_FALSE(store.issue(1000).empty());
    EXPECT_EQ(store.issue(1000), "");
    EXPECT_TRUE(store.isOpen(mine, 1000));
    EXPECT_TRUE(store.take(mine, 1000));
    EXPECT_FALSE(store.take(mine, 1000));
    EXPECT_FALSE(store.issue(1000).empty()); // a used challenge makes room
}

TEST(Routes, TokenFileMustBeAsTheInstallWritesIt) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("state");
    const QString stateDir = QDir(dir.path()).filePath("state");
    // The directory's permissions count as well as the file's, so it starts out open to its owner
    // alone. Otherwise the rows below could fail for the wrong reason.
    QFile::setPermissions(stateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string path = QDir(stateDir).filePath("token").toStdString();
    const std::string token(64, 'c');
    const auto write = [&](const std::string& bytes, QFile::Permissions perms) {
        // Removing the old file first is needed after the read-only row, whose file an ordinary
        // user could not reopen for writing. It also keeps permissions from carrying over between
        // rows.
        QFile::remove(QString::fromStdString(path));
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        f.setPermissions(perms);
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        std::string name, bytes;
        QFile::Permissions perms;
        bool trusted;
    } cases[] = {
        {"as written", token + "\n", owner, true},
        {"read-only", token + "\n", QFile::ReadOwner, true},
        {"one character", "a\n", owner, false},
        {"no line end", token, owner, false},
        {"blanks around", "  " + token + "\n", owner, false},
        {"upper case", std::string(64, 'C') + "\n", owner, false},
        {"readable by others", token + "\n", owner | QFile::ReadOther, false},
        {"writable by the group", token + "\n", owner | QFile::WriteGroup, false},
        {"writable by anyone", token + "\n", owner | QFile::WriteGroup | QFile::WriteOther, false},
    };
    for (const auto& c : cases) {
        write(c.bytes, c.perms);
        const helper::TokenFile read = helper::readTokenFile(path);
        // Exactly one of token and problem is filled: an accepted file has no problem text, a
        // refused one yields no token.
        EXPECT_EQ(read.token.empty(), !c.trusted) << c.name << ": " << read.problem;
        EXPECT_EQ(read.problem.empty(), c.trusted) << c.name;
        if (c.trusted) {
            // The file holds 65 bytes, 64 characters and the line feed, and the token comes back
            // without the line feed.
            EXPECT_EQ(read.token, token) << c.name;
        }
    }
    // A link in the file's place, a directory others may write, a missing file.
    write(token + "\n", owner);
    const QString real = QDir(stateDir).filePath("real");
    QFile::rename(QString::fromStdString(path), real);
    QFile::link(real, QString::fromStdString(path));
    // The link leads to a file with valid content and permissions, so being a link is the reason
    // for the refusal.
    EXPECT_FALSE(helper::readTokenFile(path).problem.empty());
    // Removes the link and not its target. The rename below needs this, because QFile::rename does
    // not overwrite an existing file.
    QFile::remove(QString::fromStdString(path));
    QFile::rename(real, QString::fromStdString(path));
    // Confirms that the restored file is accepted again, so the next refusal can only come from
    // the change to the directory.
    ASSERT_TRUE(helper::readTokenFile(path).problem.empty());
    QFile::setPermissions(stateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::WriteOther | QFile::ExeOther);
    EXPECT_NE(helper::readTokenFile(path).problem.find("another account"), std::string::npos);
    EXPECT_FALSE(helper::readTokenFile(path + ".missing").problem.empty());
}

} // namespace
