#include "service_client.h"

#include "profile.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "yaml_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using servicetest::Client;
using servicetest::Json;
using servicetest::Reply;

namespace {

// One service for the whole suite: starting it makes a CA and keys, which takes a moment.
class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new qvtest::StandInService();
        ASSERT_TRUE(service_->start()) << service_->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(service_, nullptr);
        service_->control("POST", QStringLiteral("/control/reset"), Json::object());
        // Tests change just the switches they need and do not always put them back, and a failed
        // ASSERT leaves a test early. Writing out all the switches here keeps one test's fault
        // from reaching the next.
        service_->setFaults({{"plan", "active"},
                             {"failing_hosts", 0},
                             {"fail_mode", "502"},
                             {"slow_ms", 0},
                             {"captcha", true},
                             {"email_verify", true},
                             {"subscription", "ok"},
                             {"web_sign_in", "ok"},
                             {"download_cut_after", -1},
                             {"download_corrupt_at", -1},
                             {"freeze", false}});
    }

    static QUrl api(const QString& path, int host = 0) {
        return QUrl(service_->origin(host) + "/api/v1" + path);
    }

    // Signs the demo account in and gives its session token.
    QByteArray signIn() {
        const Reply r =
            client_.post(api("/passport/auth/login"), {{"email", service_->email().toStdString()},
                                                       {"password", service_->password().toStdString()}});
        // This has to be EXPECT, because the ASSERT macros only work in functions that return
        // void. A caller that depends on the token checks it itself.
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return QByteArray::fromStdString(r.json()["data"].value("auth_data", ""));
    }

    // The token goes into the header bare, with no scheme word before it. The whole answer comes
    // back, so callers pick out "data" or "message" themselves.
    Json user(const QByteArray& token, const QString& path = "/user/getSubscribe") {
        return client_.get(api(path), {{"Authorization", token}}).json();
    }

    static qvtest::StandInService* service_;
    // Built with each test object, which googletest creates after SetUpTestSuite has run, so the
    // path of the CA file is known by then. Each test thus has a network manager of its own and
    // shares no open connections with the others.
    Client client_{service_->caFile()};
};
qvtest::StandInService* ServiceTest::service_ = nullptr;

TEST_F(ServiceTest, ReadyLineNamesOriginsCaAndClientEnvironment) {
    const QStringList origins = service_->origins();
    ASSERT_EQ(origins.size(), 3);
    for (int i = 0; i < origins.size(); ++i) {
        const QUrl url(origins[i]);
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.%1").arg(i + 1));
        EXPECT_EQ(url.port(), QUrl(origins[0]).port()) << "every origin shares one port";
        EXPECT_TRUE(url.path().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(service_->caFile()));
    // Nobody can sign with the CA once the server certificate exists.
    const QString state = QString::fromStdString(service_->ready()["state_dir"].get<std::string>());
    EXPECT_FALSE(QFile::exists(QDir(state).filePath("ca.key")));
    EXPECT_EQ(service_->email(), "demo@quorvel.test");
    EXPECT_GE(service_->password().size(), 8);
    const auto env = service_->clientEnv();
    // The client gets the origins as one comma-joined string, in the same order as the ready line
    // gives them.
    EXPECT_EQ(env.value("QUORVEL_ZENTORRA_ORIGINS"), origins.join(','));
    EXPECT_EQ(env.value("QUORVEL_ZENTORRA_CA_FILE"), service_->caFile());
}

TEST_F(ServiceTest, EveryOriginSpeaksTlsWithTheServiceCaOnly) {
    for (const QString& origin : service_->origins()) {
        const Reply trusted = client_.get(QUrl(origin + "/api/v1/guest/comm/config"));
        EXPECT_EQ(trusted.status, 200) << origin.toStdString() << ' ' << int(trusted.error);
        EXPECT_EQ(trusted.header("content-type"), "application/json");
    }
    // An empty path leaves this client without any authority. It cannot verify the server's chain,
    // so the request ends in the handshake, before HTTP, and the status stays 0.
    Client stranger{QString()};
    const Reply refused = stranger.get(QUrl(service_->origin(1) + "/api/v1/guest/comm/config"));
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(refused.status, 0);
}

TEST_F(ServiceTest, PasswordSignInGivesASessionForTheAccountEndpoints) {
    const Reply wrong = client_.post(api("/passport/auth/login"),
                                     {{"email", "demo@quorvel.test"}, {"password", "not-the-password"}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json().value("message", ""), "Incorrect email or password");

    const QByteArray token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const Json data = user(token)["data"];
    EXPECT_EQ(data["email"], "demo@quorvel.test");
    EXPECT_EQ(data["plan_id"], 1);
    EXPECT_EQ(data["plan"]["name"], "Starter");
    EXPECT_GT(data["expired_at"].get<qint64>(), QDateTime::currentSecsSinceEpoch());
    EXPECT_GT(data["transfer_enable"].get<qint64>(), data["u"].get<qint64>() + data["d"].get<qint64>());
    const QUrl subscribe(QString::fromStdString(data["subscribe_url"].get<std::string>()));
    EXPECT_EQ(subscribe.scheme(), "https");
    // The subscribe URL may name any of the hosts, so just the port is compared; all origins share
    // it.
    EXPECT_EQ(subscribe.port(), QUrl(service_->origin()).port());

    const Json info = user(token, "/user/info")["data"];
    EXPECT_EQ(info["balance"], 2000);
    EXPECT_EQ(info["commission_balance"], 6800);

    // Without a session, or with one the service forgot, the account answers 403 with a message.
    EXPECT_EQ(client_.get(api("/user/getSubscribe")).status, 403);
    service_->control("POST", "/control/revoke-sessions", Json::object());
    // The token itself has not changed since it last worked, so this 403 can come only from the
    // service having dropped its sessions.
    const Reply revoked = client_.get(api("/user/getSubscribe"), {{"Authorization", token}});
    EXPECT_EQ(revoked.status, 403);
    EXPECT_FALSE(revoked.json().value("message", "").empty());
}

TEST_F(ServiceTest, PlanSwitchesChangeTheAccountAndTheSubscription) {
    struct Case {
        const char* plan;
        bool hasPlan;
        bool expired;
        int subscriptionStatus;
    };
    for (const Case& c : {Case{"active", true, false, 200}, Case{"expired", true, true, 403},
                          Case{"none", false, false, 403}}) {
        SCOPED_TRACE(c.plan);
        service_->setFaults({{"plan", c.plan}});
        const Json data = user(signIn())["data"];
        // An expired account still has its plan id; it is null only for "none". A client therefore
        // has to look at the expiry time to tell "expired" from "active".
        EXPECT_EQ(!data["plan_id"].is_null(), c.hasPlan);
        if (c.hasPlan) {
            // The comparison gives true for a time in the past and is checked against the case's
            // flag, so one line covers both "active" and "expired".
            EXPECT_EQ(data["expired_at"].get<qint64>() < QDateTime::currentSecsSinceEpoch(), c.expired);
        } else {
            // Without a plan the time is null, and reading it as a number would throw, hence the
            // separate branch.
            EXPECT_TRUE(data["expired_at"].is_null());
        }
        // No Authorization header goes with this request: the URL alone has to identify the
        // account, and the plan's state decides between 200 and 403.
        const Reply sub = client_.get(QUrl(QString::fromStdString(data["subscribe_url"].get<std::string>())));
        EXPECT_EQ(sub.status, c.subscriptionStatus);
    }
}

TEST_F(ServiceTest, SubscriptionIsAProfileWhoseNodesRelayRealTraffic) {
    const Json data = user(signIn())["data"];
    QUrl url(QString::fromStdString(data["subscribe_url"].get<std::string>()));
    url.setHost("127.0.0.2"); // any origin's host with the subscribe URL's port serves it
    const Reply sub = client_.get(url, {{"X-OB-Device", "v1;0123456789abcdef0123456789abcdef;windows;TEST"}});
    ASSERT_EQ(sub.status, 200);
    const QString yaml = QString::fromUtf8(sub.body);
    const core::Profile profile = core::parseProfile(core::yamlToJson(sub.body.toStdString()));
    EXPECT_EQ(profile.proxies.size(), 3u);

    // Works on the raw YAML text, where a node is written on one line in flow style. Captures 1, 2
    // and 3 are the node's name, its type and its port.
    static const QRegularExpression node(
        R"re(name: "([^"]+)", type: (socks5|http), server: 127\.0\.0\.1, port: (\d+))re");
    // Takes a snapshot of the nodes' "down" counters, keyed by name. One is taken before and one
    // after each request, so the difference belongs to that request alone.
    auto counts = [&] {
        std::map<std::string, qint64> down;
        const Json list = service_->control("GET", "/control/nodes");
        for (const Json& n : list["nodes"])
            down[n["name"].get<std::string>()] = n["down"].get<qint64>();
        return down;
    };
    int nodes = 0;
    // The loop has no step expression because next() moves the iterator on.
    for (auto it = node.globalMatch(yaml); it.hasNext();) {
        const auto m = it.next();
        ++nodes;
        SCOPED_TRACE(m.captured(0).toStdString());
        const auto before = counts();
        // Through the node to the service's own plain origin: the probe answers 204.
        QNetworkAccessManager http;
        http.setProxy(
            QNetworkProxy(m.captured(2) == "socks5" ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                          "127.0.0.1", quint16(m.captured(3).toUInt())));
        QNetworkReply* reply = http.get(QNetworkRequest(QUrl(service_->httpOrigin() + "/generate_204")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return reply->isFinished(); }, 10000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204)
            << reply->errorString().toStdString();
        // The reply is a child of http, so deleting it first is fine and takes it off its parent.
        // If the ASSERT above returns early, http frees it instead.
        delete reply;
        // Only the node that relayed it counts the reply, under the name the profile gives it.
        const auto after = counts();
        ASSERT_EQ(after.size(), 3u);
        // Both directions matter: the counter of the node in use must grow, and the others must
        // stand still. Otherwise a reply that went through the wrong node, or was counted for all
        // of them, would pass.
        for (const auto& [name, down] : after) {
            if (name == m.captured(1).toStdString()) {
                EXPECT_GT(down, before.at(name));
            } else {
                EXPECT_EQ(down, before.at(name)) << name;
            }
        }
    }
    // Guards the loop itself. If the YAML layout changed and the pattern matched nothing, no node
    // would be tried and the checks inside would never run.
    EXPECT_EQ(nodes, 3);

    // The request log keeps the device header and never the subscription token.
    const Json log = service_->requests();
    Json last;
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" test. Later matches overwrite earlier ones, which leaves the last logged subscription
    // request.
    for (const Json& entry : log)
        if (entry["path"].get<std::string>().rfind("/api/v1/client/subscribe", 0) == 0) last = entry;
    // A default Json is null, so this fails when no subscription request was logged, before the
    // fields are read.
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last["origin"], service_->origin(1).toStdString());
    EXPECT_EQ(last["device"], "v1;0123456789abcdef0123456789abcdef;windows;TEST");
    EXPECT_EQ(last["path"].get<std::string>().find(data["token"].get<std::string>()), std::string::npos);
    // Searching the dumped entry covers all its fields at once, including any that are added to
    // the log later.
    for (const Json& entry : log)
        EXPECT_EQ(entry.dump().find(data["token"].get<std::string>()), std::string::npos);
}

// Both switches keep the status at 200 and change just the body, so a client cannot tell from the
// status that it got no usable profile.
TEST_F(ServiceTest, SubscriptionBodySwitch) {
    const QUrl url(QString::fromStdString(user(signIn())["data"]["subscribe_url"].get<std::string>()));
    service_->setFaults({{"subscription", "empty"}});
    const Reply empty = client_.get(url);
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.isEmpty());
    service_->setFaults({{"subscription", "invalid"}});
    const Reply invalid = client_.get(url);
    EXPECT_EQ(invalid.status, 200);
    // Either the YAML step or the profile step may reject the text, but the exception must be a
    // ProfileError in both cases; another type fails the test.
    EXPECT_THROW(core::parseProfile(core::yamlToJson(invalid.body.toStdString())), core::ProfileError);
}

TEST_F(ServiceTest, FailingFirstHostsFailTheirWayAndTheRestAnswer) {
    struct Case {
        const char* mode;
        int status;
        QNetworkReply::NetworkError error;
    };
    for (const Case& c : {Case{"502", 502, QNetworkReply::InternalServerError},
                          Case{"refuse", 0, QNetworkReply::ConnectionRefusedError},
                          Case{"drop", 0, QNetworkReply::RemoteHostClosedError}}) {
        SCOPED_TRACE(c.mode);
        // With failing_hosts at 2, origins 0 and 1 fail and origin 2 still answers, which is what
        // a client that moves on to the next origin relies on.
        service_->setFaults({{"failing_hosts", 2}, {"fail_mode", c.mode}});
        for (int host : {0, 1}) {
            const Reply r = client_.get(api("/guest/comm/config", host));
            EXPECT_EQ(r.status, c.status);
            // Without a status, the network error is what tells a refused connection from a
            // dropped one. For 502 the status already says enough.
            if (c.status == 0) {
                EXPECT_EQ(r.error, c.error);
            }
        }
        EXPECT_EQ(client_.get(api("/guest/comm/config", 2)).status, 200);
    }
    service_->setFaults({{"failing_hosts", 0}});
    EXPECT_EQ(client_.get(api("/guest/comm/config", 0)).status, 200) << "a refused origin listens again";
    // A bad switch is refused whole: nothing of it changes.
    service_->control("POST", "/control/faults", {{"slow_ms", 10}, {"plan", "sometimes"}});
    // Read before the next control call, which has a status of its own.
    EXPECT_EQ(service_->lastStatus(), 400);
    // The 10 for slow_ms was valid by itself, but it came together with a bad plan, so the value
    // must still be the 0 that SetUp wrote.
    EXPECT_EQ(service_->control("GET", "/control/state")["faults"]["slow_ms"], 0);
}

// The bytes the server side of this connection has not read yet, from the kernel's table (none when the
// connection is not in it).
std::optional<qint64> frozenUnreadBytes(const QTcpSocket& client) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto endpoint = [](const QHostAddress& address, quint16 port) {
        return QStringLiteral("%1:%2")
            .arg(qToBigEndian(address.toIPv4Address()), 8, 16, QLatin1Char('0'))
            .arg(port, 4, 16, QLatin1Char('0'))
            .toUpper();
    };
    // Both ends of a loopback connection are in the table, as two rows with the addresses swapped.
    // The server's row has the client's peer as its local address, so the two are exchanged here;
    // otherwise the client's own receive queue would be read.
    const QString server = endpoint(client.peerAddress(), client.peerPort());
    const QString peer = endpoint(client.localAddress(), client.localPort());
    // Files under /proc report a size of 0, so a loop that asks for the end of the file could stop
    // at once; readAll reads until nothing more comes. The heading row and the empty last line
    // match no endpoint.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // Field 4 holds the send and receive queues as two hex numbers with a colon between them.
        // "00000000:00000027" gives 0x27, that is 39 unread bytes.
        if (f.size() > 4 && f[1] == server && f[2] == peer)
            return f[4].section(QLatin1Char(':'), 1).toLongLong(nullptr, 16);
    }
    // An empty optional never equals a number, so a missing connection fails the comparison in the
    // test instead of passing for zero unread bytes.
    return std::nullopt;
}

TEST_F(ServiceTest, AFrozenServiceTakesConnectionsAndReadsNothingUntilItThaws) {
    const QUrl plain(service_->httpOrigin());
    const QUrl https(service_->origin(1));
    const quint16 nodePort = quint16(service_->ready()["nodes"][0]["port"].get<int>());
    const QByteArray get = "GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto open = [](QTcpSocket& socket, const QString& host, quint16 port) {
        socket.connectToHost(host, port);
        return socket.waitForConnected(5000);
    };
    // A kept-alive connection that was answered before the freeze.
    QTcpSocket before;
    ASSERT_TRUE(open(before, plain.host(), quint16(plain.port())));
    before.write(get);
    // Reading the answer also empties the socket's buffer. Bytes left in it would later look like
    // an answer given during the freeze.
    ASSERT_TRUE(qvtest::waitUntil([&] { return before.readAll().startsWith("HTTP/1.1 204"); }, 5000));

    service_->setFaults({{"freeze", true}});
    // Each new connection comes about (the kernel's backlog), to the origins and to the nodes alike.
    QTcpSocket toPlain, toHttps, toNode;
    ASSERT_TRUE(open(toPlain, plain.host(), quint16(plain.port())));
    ASSERT_TRUE(open(toHttps, https.host(), quint16(https.port())));
    ASSERT_TRUE(open(toNode, QStringLiteral("127.0.0.1"), nodePort));
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end. Five bytes of head, whose last two announce a length of 5, and the five of "hello" make
    // 10.
    const QByteArray hello("\x16\x03\x01\x00\x05hello", 10); // a TLS record's head, as a handshake starts
    toPlain.write(get);
    toHttps.write(hello);
    // Here too the length is needed, as the last byte is zero: version 5, one method offered, no
    // authentication.
    toNode.write(QByteArray("\x05\x01\x00", 3)); // a SOCKS5 greeting
    before.write(get);
    QList<QTcpSocket*> all{&before, &toPlain, &toHttps, &toNode};
    // The condition is the unwanted event, a socket that has data or is no longer connected, so
    // running into the timeout is the good outcome. A passing run therefore spends the full 1500
    // ms here, in which the buffered writes also go out.
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            return std::any_of(all.begin(), all.end(), [](QTcpSocket* s) {
                return s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState;
            });
        },
        1500))
        << "nothing answers and nothing is closed";
    // Not a byte of them was read: everything sent waits in the kernel.
    EXPECT_EQ(frozenUnreadBytes(toPlain), get.size());
    EXPECT_EQ(frozenUnreadBytes(toHttps), hello.size());
    EXPECT_EQ(frozenUnreadBytes(toNode), 3);
    // This connection has sent the request twice. The first was read and answered before the
    // freeze, so just the second one, 39 bytes, may be waiting.
    EXPECT_EQ(frozenUnreadBytes(before), get.size());
    EXPECT_EQ(service_->control("GET", "/control/state")["faults"]["freeze"], true) << "control answers";

    // Thawed, what waited in the backlog is served; a connection open before the freeze is closed.
    service_->setFaults({{"freeze", false}});
    EXPECT_TRUE(qvtest::waitUntil([&] { return toPlain.readAll().startsWith("HTTP/1.1 204"); }, 5000));
    // The two bytes are the SOCKS5 answer "version 5, no authentication". They answer the greeting
    // sent during the freeze, so the node kept the connection and its data.
    EXPECT_TRUE(qvtest::waitUntil([&] { return toNode.readAll() == QByteArray("\x05\x00", 2); }, 5000));
    EXPECT_TRUE(qvtest::waitUntil([&] { return before.state() != QAbstractSocket::ConnectedState; }, 5000));
    // The bytes sent on toHttps are no complete handshake and can get no useful answer, so a new
    // request shows that HTTPS works again.
    EXPECT_EQ(client_.get(api("/guest/comm/config", 1)).status, 200);
}

TEST_F(ServiceTest, SlowRepliesWaitAtLeastTheSetTime) {
    service_->setFaults({{"slow_ms", 400}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client_.get(api("/guest/comm/config")).status, 200);
    // Only the lower bound is checked. The clock starts before the connection is made, and a busy
    // machine may add any amount on top.
    EXPECT_GE(clock.elapsed(), 400);
}

TEST_F(ServiceTest, SignUpNeedsACaptchaTokenAndTheMailedCode) {
    const QString email = "new.user@quorvel.test";
    // The captcha page posts its token to the embedding view.
    const Reply page = client_.get(QUrl(service_->origin(1) + "/ob/captcha.html?k=site-key&t=dark"));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("window.chrome.webview.postMessage"));
    // Takes the token out of the page's script text, since no browser runs the page here. It must
    // be at least 21 hex digits long.
    static const QRegularExpression tokenAt("var token = '([0-9a-f]{21,})'");
    const auto match = tokenAt.match(QString::fromUtf8(page.body));
    ASSERT_TRUE(match.hasMatch());
    const std::string captcha = match.captured(1).toStdString();

    const Reply noCaptcha =
        client_.post(api("/passport/comm/sendEmailVerify"), {{"email", email.toStdString()}});
    EXPECT_EQ(noCaptcha.status, 400);
    const Reply sent = client_.post(api("/passport/comm/sendEmailVerify"),
                                    {{"email", email.toStdString()}, {"turnstile_token", captcha}});
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json()["data"], true);
    const QString code = service_->mailCode(email);
    ASSERT_EQ(code.size(), 6);

    // The captcha token was used up by the code request; the sign-up needs a fresh one.
    const Json form{{"email", email.toStdString()},
                    {"password", "long-enough"},
                    {"email_code", code.toStdString()},
                    {"turnstile_token", captcha}};
    EXPECT_EQ(client_.post(api("/passport/auth/register"), form).status, 400);
    // With the captcha check off, a refusal that follows can be blamed on the mailed code alone.
    service_->setFaults({{"captcha", false}});
    Json wrongCode = form;
    // The wrong code must differ from the real one even if that happens to be "000000"; in that
    // case "111111" is used.
    wrongCode["email_code"] = "000000" == code.toStdString() ? "111111" : "000000";
    EXPECT_EQ(client_.post(api("/passport/auth/register"), wrongCode).json().value("message", ""),
              "Incorrect email verification code");
    // The same code still works after the two refused attempts, so a failed sign-up must not use
    // it up.
    const Reply made = client_.post(api("/passport/auth/register"), form);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QByteArray token = QByteArray::fromStdString(made.json()["data"]["auth_data"].get<std::string>());
    const Json data = user(token)["data"];
    EXPECT_EQ(data["email"], email.toStdString());
    EXPECT_TRUE(data["plan_id"].is_null()) << "a new account has no plan";
    // The unchanged form is sent again, and the answer must now name the taken address, not the
    // code.
    EXPECT_EQ(client_.post(api("/passport/auth/register"), form).json().value("message", ""),
              "This email is already registered");
}

TEST_F(ServiceTest, BrowserSignInRedirectsToTheLoopbackCallbackOnly) {
    const QString callback = "http://127.0.0.1:45678/";
    QUrlQuery query;
    query.addQueryItem("redirect", QString::fromLatin1(QUrl::toPercentEncoding(callback)));
    query.addQueryItem("state", "s-42");
    QUrl start(service_->origin() + "/api/v2/passport/auth/google");
    start.setQuery(query);
    const Reply r = client_.get(start);
    // The client does not follow redirects, so the 302 itself arrives here and nothing has to
    // listen on port 45678.
    ASSERT_EQ(r.status, 302);
    const QUrl location(QString::fromLatin1(r.header("location")));
    EXPECT_EQ(location.toString(QUrl::RemoveQuery), callback);
    const QUrlQuery back(location);
    EXPECT_EQ(back.queryItemValue("state"), "s-42");
    // The token comes back in the callback's query and must open the account endpoints just like
    // one from a password sign-in.
    const QByteArray token = back.queryItemValue("auth_data").toLatin1();
    EXPECT_EQ(user(token)["data"]["email"], "demo@quorvel.test");

    service_->setFaults({{"web_sign_in", "no_token"}});
    EXPECT_FALSE(QUrlQuery(QUrl(QString::fromLatin1(client_.get(start).header("location"))))
                     .hasQueryItem("auth_data"));

    // Each address breaks the callback's form in one way or more: a host that is not loopback,
    // https in place of http, no port, and a user name before the host.
    for (const char* elsewhere : {"http://evil.example:8080/", "https://127.0.0.1:45678/",
                                  "http://127.0.0.1/", "http://user@127.0.0.1:45678/"}) {
        QUrl bad(service_->origin() + "/api/v2/passport/auth/google");
        bad.setQuery("redirect=" + QString::fromLatin1(QUrl::toPercentEncoding(elsewhere)));
        EXPECT_EQ(client_.get(bad).status, 400) << elsewhere;
    }
}

TEST_F(ServiceTest, SignInLinkCodesWorkOnce) {
    const QString code = service_->webLoginCode();
    ASSERT_FALSE(code.isEmpty());
    const Reply first = client_.get(api("/passport/auth/token2Login?verify=" + code));
    ASSERT_EQ(first.status, 200);
    const QByteArray token = QByteArray::fromStdString(first.json()["data"]["auth_data"].get<std::string>());
    EXPECT_EQ(user(token)["data"]["email"], "demo@quorvel.test");
    // The first use spent the code, so the same request that just gave a session is now refused.
    EXPECT_EQ(client_.get(api("/passport/auth/token2Login?verify=" + code)).status, 400);
}

TEST_F(ServiceTest, UpdateManifestNamesAFileThatMatchesItsDigestAndResumes) {
    const Reply manifest = client_.get(QUrl(service_->origin(2) + "/downloads/version.json"));
    ASSERT_EQ(manifest.status, 200);
    const Json windows = manifest.json()["platforms"]["windows"];
    const QUrl url(QString::fromStdString(windows["download_url"].get<std::string>()));
    // Qt asks for compressed replies by default and unpacks them itself. Asking for "identity"
    // gives the bytes as stored, which the digest and the offsets below refer to.
    const Reply whole = client_.get(url, {{"Accept-Encoding", "identity"}});
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(QCryptographicHash::hash(whole.body, QCryptographicHash::Sha256).toHex().toStdString(),
              windows["sha256"].get<std::string>());
    const QByteArray etag = whole.header("etag");
    const qint64 size = whole.body.size();

    // The entity tag still matches, so the range is honoured with a 206. For a file of 8000 bytes
    // the header would read "bytes 1000-7999/8000", as the last index is one less than the size.
    const Reply rest = client_.get(url, {{"Range", "bytes=1000-"}, {"If-Range", etag}});
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.header("content-range"),
              "bytes 1000-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size));
    EXPECT_EQ(rest.body, whole.body.mid(1000));
    // Byte numbers start at 0, so the size itself is the first position past the end, and the
    // range cannot be met.
    const Reply beyond = client_.get(url, {{"Range", "bytes=" + QByteArray::number(size) + "-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("content-range"), "bytes */" + QByteArray::number(size));
    // A tag that does not match means the file has changed since the first part was fetched. The
    // range is then ignored and the whole file comes with a 200, so old and new parts are never
    // joined.
    EXPECT_EQ(client_.get(url, {{"Range", "bytes=1000-"}, {"If-Range", "\"changed\""}}).status, 200);

    // A cut transfer breaks once; the next one is whole.
    service_->setFaults({{"download_cut_after", 5000}});
    const Reply cut = client_.get(url);
    EXPECT_NE(cut.error, QNetworkReply::NoError);
    EXPECT_LT(cut.body.size(), size);
    EXPECT_EQ(client_.get(url).body.size(), size);

    // A corrupt byte keeps the length and the entity tag, whole or resumed, until switched off.
    service_->setFaults({{"download_corrupt_at", 1500}});
    const Reply corrupt = client_.get(url);
    ASSERT_EQ(corrupt.body.size(), size);
    EXPECT_EQ(corrupt.header("etag"), etag);
    EXPECT_NE(corrupt.body[1500], whole.body[1500]);
    // Leaving out index 1500 on both sides and comparing the rest shows that this one byte is the
    // whole difference.
    EXPECT_EQ(corrupt.body.left(1500) + corrupt.body.mid(1501), whole.body.left(1500) + whole.body.mid(1501));
    // A resumed download must show the same fault: byte 1500 of the file is byte 500 of a rest
    // that starts at 1000.
    EXPECT_EQ(client_.get(url, {{"Range", "bytes=1000-"}, {"If-Range", etag}}).body, corrupt.body.mid(1000));
    service_->setFaults({{"download_corrupt_at", -1}});
    EXPECT_EQ(client_.get(url).body, whole.body);
    const auto logged = service_->requests();
    const auto& resumed = logged.back();
    // The last entry is the plain download just above, which sent no Range header. The default
    // value makes an absent key and a null one look the same.
    EXPECT_EQ(resumed.value("range", Json()), nullptr);
    bool sawRange = false;
    for (const auto& r : logged)
        if (r.value("range", Json()) == "bytes=1000-" && r.value("if_range", Json()) == etag.toStdString())
            sawRange = true;
    EXPECT_TRUE(sawRange);
}

TEST_F(ServiceTest, OrdersRefuseWithTheMarkersTheShopRecoversFrom) {
    const QByteArray token = signIn();
    const QList<std::pair<QByteArray, QByteArray>> auth = {{"Authorization", token}};
    // Another plan while Starter runs: the replace question, then an order once confirmed.
    const Reply replace =
        client_.post(api("/user/order/save"), {{"plan_id", 2}, {"period", "month_price"}}, auth);
    EXPECT_EQ(replace.status, 400);
    // The message must begin with these words, which say that a subscription is in effect; an
    // index of 0 rules out a match further in.
    EXPECT_EQ(QString::fromStdString(replace.json().value("message", "")).indexOf("你当前有生效中的订阅"), 0);
    const Reply placed = client_.post(
        api("/user/order/save"), {{"plan_id", 2}, {"period", "month_price"}, {"confirm_replace", 1}}, auth);
    ASSERT_EQ(placed.status, 200);
    const std::string tradeNo = placed.json()["data"].get<std::string>();
    // A second order while that one is unpaid.
    const Reply pending =
        client_.post(api("/user/order/save"), {{"plan_id", 1}, {"period", "month_price"}}, auth);
    // Compared in lower case and anywhere in the message, so capitals and the words around the
    // marker may vary.
    EXPECT_NE(QString::fromStdString(pending.json().value("message", ""))
                  .toLower()
                  .indexOf("unpaid or pending order"),
              -1);
    // Paying by page: the checkout names the page, opening it pays the order and applies the plan.
    const Reply checkout =
        client_.post(api("/user/order/checkout"), {{"trade_no", tradeNo}, {"method", 2}}, auth);
    ASSERT_EQ(checkout.status, 200);
    EXPECT_EQ(checkout.json()["type"], 1);
    // The order's state is 0 as long as the page has not been opened, even though the checkout was
    // made. It becomes 3 after the page request below, which needs no session.
    EXPECT_EQ(client_.get(api("/user/order/check?trade_no=" + QString::fromStdString(tradeNo)), auth)
                  .json()["data"],
              0);
    EXPECT_EQ(client_.get(QUrl(QString::fromStdString(checkout.json()["data"].get<std::string>()))).status,
              200);
    EXPECT_EQ(client_.get(api("/user/order/check?trade_no=" + QString::fromStdString(tradeNo)), auth)
                  .json()["data"],
              3);
    EXPECT_EQ(user(token)["data"]["plan_id"], 2);
}

} // namespace

namespace {

// A service whose parent went away must not linger on the shared machine, nor leave its keys behind.
TEST(StandInServiceLifetime, EndsAndRemovesItsStateWhenStoppedOrOrphaned) {
    for (const bool byInput : {true, false}) {
        SCOPED_TRACE(byInput ? "standard input closed" : "SIGTERM");
        QProcess process;
        process.start(QDir(qvtest::binDir()).filePath("quorvel_stand_in_service"),
                      {"--watch-stdin", "--hosts", "1"});
        ASSERT_TRUE(qvtest::waitUntil([&] { return process.canReadLine(); }, 20000));
        // The ready line has six characters before its JSON, and mid(6) drops them. Parsing is
        // told not to throw, so bad text gives a value that is no object and fails the next check.
        const Json ready = Json::parse(process.readLine().mid(6).toStdString(), nullptr, false);
        ASSERT_TRUE(ready.is_object());
        const QString state = QString::fromStdString(ready["state_dir"].get<std::string>());
        // The directory must be there first, or finding it gone at the end would prove nothing.
        ASSERT_TRUE(QDir(state).exists());
        if (byInput) {
            process.closeWriteChannel();
        } else {
            process.terminate();
        }
        ASSERT_TRUE(process.waitForFinished(10000));
        // Qt reports a process killed by a signal as crashed, so after SIGTERM this holds only if
        // the service caught the signal and ended by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_FALSE(QDir(state).exists());
    }
}

} // namespace

namespace {

// A start that fails says whether the service ended (and how) or was still running at the bound, with what
// it printed.
TEST(StandInStart, AFailedStartSaysWhetherTheServiceEndedOrStillRan) {
    struct Case {
        QStringList args;
        int boundMs;
        QStringList said;
    };
    // The first case is refused for its host count and ends by itself well within 20 seconds. The
    // second has valid options but a bound of 1 ms, too short to make the CA and keys, so it is
    // still running when the wait ends.
    const Case cases[] = {
        {{"--hosts", "9"}, 20000, {"exited with code 2 after", "an option is out of range"}},
        {{}, 1, {"still running after", "s of CPU"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        qvtest::StandInService service(c.args);
        EXPECT_FALSE(service.start(c.boundMs));
        for (const QString& words : c.said)
            EXPECT_TRUE(service.error().contains(words)) << service.error().toStdString();
        // This matters most after the timeout: a start that gives up must also stop the process it
        // started.
        EXPECT_FALSE(service.running());
    }
}

} // namespace
