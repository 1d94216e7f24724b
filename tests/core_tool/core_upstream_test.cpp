// Connections carried through real upstream proxies (Debian's microsocks and tinyproxy, started here) to a
// counting sink: each upstream sends from a loopback address of its own, so the sink tells which one carried
// the bytes.

#include "core_harness.h"

#include <QNetworkProxy>

using coretest::CoreHarness;
using coretest::CountingSink;
using coretest::freePort;
using coretest::Json;
using coretest::parseText;
using coretest::ThirdPartyProxy;

namespace {

// Puts a core between test clients and a sink that sends back what it gets, and checks which path
// the bytes took. The fixture starts the proxies and the core for each test and loads one YAML
// config that names them, along with entries meant to fail. A test then picks a path with
// select(), connects through the core's mixed port with open(), and compares the sink's counters
// per source address with the core's connection records and log events. Ports must be known before
// the config text is built, and logging has to be on before a test counts log lines.
const QString kViaSocks = QStringLiteral("127.0.0.2");
const QString kViaSocksAuth = QStringLiteral("127.0.0.4");
const QString kViaHttp = QStringLiteral("127.0.0.3");
// The source address the sink would see if the core connected by itself; the test expects zero
// bytes from it.
const QString kDirect = QStringLiteral("127.0.0.1");

// A loopback server that answers each connection's first bytes with a scripted reply (a broken proxy).
class ScriptedUpstream {
public:
    ScriptedUpstream() {
        // No port is given, so the system picks a free one; port() is therefore valid as soon as
        // the object is built, which SetUp relies on when it writes the config.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request is thrown away: the reply doesn't depend on what the core sent.
                    s->readAll();
                    // readyRead can fire again when the core sends its next handshake step. A
                    // connection gets one reply, so a script that covers two steps must hold both
                    // in the same bytes.
                    if (s->property("answered").toBool()) return;
                    s->setProperty("answered", true);
                    s->write(reply);
                    // disconnectFromHost() sends the pending bytes before it closes, so the core
                    // gets the whole scripted reply and then the end of the stream.
                    if (closeAfter) s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Read when a connection is answered, so a test can change it between connections without a
    // new server or port.
    QByteArray reply;
    // True cuts the stream after the reply, as a truncated answer needs; false leaves it open, so
    // the core has to give up because of the bytes themselves.
    bool closeAfter = true;

private:
    QTcpServer server_;
};

// Members are built before SetUp runs, so the sink and the scripted server already have their
// ports when the config is written; the proxies and the core are started explicitly, in that
// order.
class CoreUpstream : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing proxies fail the test instead of skipping it, so a machine without them can't
        // pass unnoticed.
        if (!ThirdPartyProxy::available(ThirdPartyProxy::Kind::socks5) ||
            !ThirdPartyProxy::available(ThirdPartyProxy::Kind::http))
            GTEST_FAIL() << "microsocks or tinyproxy is not installed (scripts/test.sh installs them)";
        ASSERT_TRUE(socks.start());
        ASSERT_TRUE(socksAuth.start());
        ASSERT_TRUE(web.start());
        port = freePort();
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.init());
        // logs() counts log events, so the log stream is switched on before any connection is
        // made.
        ASSERT_EQ(core.call("startLog"), true);
        // The wrong-password entries use the same servers as the good ones, so only the
        // credentials differ. The entries vm and web-tls name the sink itself as their server,
        // which makes even a bare connection to them countable. Inner and Loop list each other, so
        // a loop arises once both are selected; until then Inner offers web first.
        const std::string yaml = "mixed-port: " + std::to_string(port) + R"(
mode: rule
proxies:
  - )" + socks.yaml("socks") + "\n  - " +
                                 socksAuth.yaml("socks-auth") + "\n  - " +
                                 socksAuth.yaml("socks-wrong", "nope") + "\n  - " + web.yaml("web") +
                                 "\n  - " + web.yaml("web-wrong", "nope") + R"(
  - {name: vm, type: vmess, server: 127.0.0.1, port: )" +
                                 std::to_string(sink.port()) + R"(, uuid: x}
  - {name: web-tls, type: http, server: 127.0.0.1, port: )" +
                                 std::to_string(sink.port()) + R"(, tls: true}
  - {name: broken-socks, type: socks5, server: 127.0.0.1, port: )" +
                                 std::to_string(broken.port()) + R"(}
  - {name: broken-http, type: http, server: 127.0.0.1, port: )" +
                                 std::to_string(broken.port()) + R"(}
proxy-groups:
  - {name: Proxy, type: select, proxies: [socks, web, socks-auth, socks-wrong, web-wrong, vm, web-tls, broken-socks, broken-http, Inner]}
  - {name: Inner, type: select, proxies: [web, Loop]}
  - {name: Loop, type: select, proxies: [Inner]}
rules:
  - DOMAIN,blocked.test,REJECT
  - MATCH,Proxy
)";
        // An empty string is the success answer; any other text would be shown by the failed
        // assertion. The listener is started after the config that carries its port.
        ASSERT_EQ(core.setup(yaml), "");
        ASSERT_EQ(core.call("startListener"), true);
    }

    // A failed ASSERT in here returns from this helper only: the test is marked as failed but runs
    // on.
    void select(const std::string& group, const std::string& proxy) {
        ASSERT_EQ(core.call("changeProxy", Json{{"group-name", group}, {"proxy-name", proxy}}.dump()), "");
    }

    // A client of the mixed port (SOCKS5 or HTTP CONNECT inbound) asking for the sink.
    std::unique_ptr<QTcpSocket> open(QNetworkProxy::ProxyType inbound = QNetworkProxy::Socks5Proxy,
                                     const QString& host = QStringLiteral("127.0.0.1")) {
        // Waits for either outcome and returns the socket in whatever state it reached, so the
        // caller must check the state. With a proxy set, Qt reports ConnectedState after the proxy
        // handshake, which here means that the core's inbound side accepted the request.
        auto client = std::make_unique<QTcpSocket>();
        client->setProxy(QNetworkProxy(inbound, QStringLiteral("127.0.0.1"), port));
        client->connectToHost(host, sink.port());
        qvtest::waitUntil(
            [&] {
                return client->state() == QAbstractSocket::ConnectedState ||
                       client->state() == QAbstractSocket::UnconnectedState;
            },
            15000);
        return client;
    }

    bool refused(QTcpSocket& client) {
        // Also holds for a connection that was open first and closed later, so it serves both for
        // failed dials and for an upstream that dies during a transfer.
        return qvtest::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 15000);
    }

    Json connections() { return parseText(core.call("getConnections"))["connections"]; }

    int delay(const std::string& name) {
        // The proxy is named directly, so the result doesn't depend on the current selection. The
        // tests expect -1 for a failure and at least 1 for a success.
        const Json params = {{"proxy-name", name},
                             {"timeout", 3000},
                             {"test-url", "http://127.0.0.1:" + std::to_string(sink.port()) + "/"}};
        return parseText(core.call("asyncTestDelay", params.dump()))["value"].get<int>();
    }

    // Log lines at the level that hold every word, so far.
    int logs(const std::string& level, const std::vector<std::string>& words) const {
        int n = 0;
        for (const Json& e : core.events()) {
            // The type is checked first, so the data fields are read from log events alone.
            if (e["type"] != "log" || e["data"]["LogLevel"] != level) continue;
            const std::string text = e["data"]["Payload"].get<std::string>();
            bool all = true;
            for (const auto& w : words)
                all = all && text.find(w) != std::string::npos;
            // All words must occur in the same payload: a line with "via web-wrong" but without
            // "error" doesn't count.
            n += all ? 1 : 0;
        }
        return n;
    }
    // Waits for one more such line than there were before.
    bool logged(int before, const std::string& level, const std::vector<std::string>& words) const {
        // Log events pile up during a test, so the caller takes the count before the action. With
        // 1 matching line before, the wait ends at the second; an old line can't satisfy it.
        return qvtest::waitUntil([&] { return logs(level, words) > before; });
    }

    CountingSink sink;
    ScriptedUpstream broken;
    ThirdPartyProxy socks{ThirdPartyProxy::Kind::socks5, kViaSocks};
    ThirdPartyProxy socksAuth{ThirdPartyProxy::Kind::socks5, kViaSocksAuth, "bob", "pw"};
    ThirdPartyProxy web{ThirdPartyProxy::Kind::http, kViaHttp, "alice", "secret"};
    // Declared after the sink and the proxies, so it is destroyed before them, while the servers
    // it dials still exist.
    CoreHarness core;
    quint16 port = 0;
};

} // namespace

// Uses a different size for each path (1000 + 500, 3000 and 3 bytes), so a byte count alone shows
// where the traffic went.
TEST_F(CoreUpstream, TheSelectedProxyCarriesTheBytesAndANewSelectionMovesTheNextConnection) {
    select("Proxy", "socks");
    auto first = open();
    ASSERT_EQ(first->state(), QAbstractSocket::ConnectedState);
    first->write(QByteArray(1000, 'a'));
    EXPECT_EQ(coretest::readAtLeast(*first, 1000).size(), 1000);
    EXPECT_EQ(sink.received(kViaSocks), 1000);

    // The next connection goes where the new selection says; the open one stays on its path.
    select("Proxy", "web");
    auto second = open(QNetworkProxy::HttpProxy);
    ASSERT_EQ(second->state(), QAbstractSocket::ConnectedState);
    second->write(QByteArray(3000, 'b'));
    EXPECT_EQ(coretest::readAtLeast(*second, 3000).size(), 3000);
    // Written after the switch to web: these 500 bytes must raise the SOCKS5 total from 1000 to
    // 1500 and leave the HTTP total at 3000.
    first->write(QByteArray(500, 'a'));
    EXPECT_EQ(coretest::readAtLeast(*first, 500).size(), 500);
    EXPECT_EQ(sink.received(kViaHttp), 3000);
    EXPECT_EQ(sink.received(kViaSocks), 1500);
    EXPECT_EQ(sink.received(kDirect), 0);
    EXPECT_EQ(sink.received(kViaSocksAuth), 0);

    // The records are those of the real path: chain, rule, bytes past the handshakes.
    Json list;
    // The counters may lag behind the sockets, so this polls until both records add up to 1500 +
    // 3000 = 4500. The last polled list is the one examined below.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        list = connections();
        return list.size() == 2 && list[0]["upload"].get<qint64>() + list[1]["upload"].get<qint64>() == 4500;
    }));
    for (const Json& c : list) {
        // The order of the records isn't assumed; the first chain entry, the proxy that carried
        // the connection, tells which numbers to expect. The group it was chosen from follows.
        const bool viaSocks = c["chains"][0] == "socks";
        EXPECT_EQ(c["chains"], Json::array({viaSocks ? "socks" : "web", "Proxy"}));
        EXPECT_EQ(c["rule"], "Match");
        EXPECT_EQ(c["upload"], viaSocks ? 1500 : 3000);
        // The sink returns what it receives, so both directions show the same count.
        EXPECT_EQ(c["download"], viaSocks ? 1500 : 3000);
        EXPECT_EQ(c["metadata"]["destinationIP"], "127.0.0.1");
    }

    // User and password reach a SOCKS5 proxy that wants them.
    select("Proxy", "socks-auth");
    auto third = open();
    ASSERT_EQ(third->state(), QAbstractSocket::ConnectedState);
    third->write("xyz");
    EXPECT_EQ(coretest::readAtLeast(*third, 3), "xyz");
    EXPECT_EQ(sink.received(kViaSocksAuth), 3);
    const Json totals = parseText(core.call("getTotalTraffic", true));
    // The earlier 4500 bytes plus the 3 just sent. It is a lower bound, so extra counted bytes
    // don't break the test.
    EXPECT_GE(totals["up"].get<qint64>(), 4503);
}

// Runs the wrong and the right credentials against the same server, which shows that the password
// is what decides.
TEST_F(CoreUpstream, AWrongPasswordFailsTheConnectionAndTheDelayTest) {
    struct Case {
        std::string proxy;
        // The source address shared by the wrong and the good entry of a case. The two cases use
        // different addresses, so both start with a count of 0.
        QString via;
        std::string good;
    };
    for (const Case& c :
         {Case{"socks-wrong", kViaSocksAuth, "socks-auth"}, Case{"web-wrong", kViaHttp, "web"}}) {
        SCOPED_TRACE(c.proxy);
        select("Proxy", c.proxy);
        const int before = logs("warning", {"via " + c.proxy, "error"});
        auto client = open();
        EXPECT_TRUE(refused(*client));
        EXPECT_TRUE(logged(before, "warning", {"via " + c.proxy, "error"}));
        EXPECT_EQ(delay(c.proxy), -1);
        // The proxy turned down the login before it dialled on, so neither the client nor the
        // delay test reached the sink.
        EXPECT_EQ(sink.accepted(c.via), 0);
        // The right password: the delay is the time until the proxy had reached the test address.
        EXPECT_GE(delay(c.good), 1);
        // Exactly one: the successful delay test, with nothing left over from the failed attempts.
        EXPECT_EQ(sink.accepted(c.via), 1);
    }
    EXPECT_TRUE(connections().empty());
}

// Covers the refusals the core decides by itself. The sink's total must stay at 0, since falling
// back to a direct connection would leak traffic the user meant for a proxy.
TEST_F(CoreUpstream, UnsupportedTypesGroupLoopsAndRejectRulesAreRefusedNeverSentDirectly) {
    struct Case {
        std::string proxy, type;
    };
    for (const Case& c : {Case{"vm", "Vmess"}, Case{"web-tls", "Http"}}) {
        SCOPED_TRACE(c.proxy);
        select("Proxy", c.proxy);
        auto client = open();
        EXPECT_TRUE(refused(*client));
        // Counting from 0 is enough here, as the words hold the proxy's name and each entry is
        // tried once in this test.
        EXPECT_TRUE(
            logged(0, "warning", {"proxy " + c.proxy + " of type " + c.type, "not carried by this core"}));
        EXPECT_EQ(delay(c.proxy), -1);
    }
    // Both name the sink as their server: not even a bare connection reached it.
    EXPECT_EQ(sink.acceptedTotal(), 0);

    // Now Proxy leads to Inner, Inner to Loop and Loop back to Inner, so no real proxy is ever
    // reached; the core must notice this and log the circle.
    select("Proxy", "Inner");
    select("Inner", "Loop");
    auto looped = open();
    EXPECT_TRUE(refused(*looped));
    EXPECT_TRUE(logged(0, "error", {"Inner -> Loop -> Inner"}));

    // The name is passed to the core unresolved, so the DOMAIN rule can match it. That rule stands
    // before MATCH, so the loop still selected in Proxy plays no part.
    auto blocked = open(QNetworkProxy::Socks5Proxy, QStringLiteral("blocked.test"));
    EXPECT_TRUE(refused(*blocked));
    EXPECT_TRUE(logged(0, "info", {"blocked.test", "(rejected)"}));
    EXPECT_EQ(sink.acceptedTotal(), 0);
    EXPECT_TRUE(connections().empty());
}

TEST_F(CoreUpstream, AnUpstreamThatDiesMidTransferEndsTheClientConnection) {
    select("Proxy", "socks");
    auto client = open();
    ASSERT_EQ(client->state(), QAbstractSocket::ConnectedState);
    client->write(QByteArray(2000, 'z'));
    EXPECT_EQ(coretest::readAtLeast(*client, 2000).size(), 2000);
    ASSERT_EQ(connections().size(), 1u);
    // The client stays idle from here on, so its connection has to end because the upstream went
    // away, not because a write failed.
    socks.kill();
    EXPECT_TRUE(refused(*client));
    // The record may disappear slightly later than the socket closes, hence the wait.
    EXPECT_TRUE(qvtest::waitUntil([&] { return connections().empty(); }));
    // The core goes on carrying through the others.
    select("Proxy", "web");
    auto next = open();
    ASSERT_EQ(next->state(), QAbstractSocket::ConnectedState);
    next->write("ok");
    EXPECT_EQ(coretest::readAtLeast(*next, 2), "ok");
}

TEST_F(CoreUpstream, MalformedUpstreamRepliesEndOnlyThatConnection) {
    // The start of the head is 27 bytes and the filler 17 * 1024 = 17408, together 17435, which is
    // past the limit of 16384 named in the expected log line.
    const QByteArray oversized = "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(17 * 1024, 'f');
    const QByteArray closed = "closed the connection before its reply";
    struct Case {
        const char* what;
        std::string proxy;
        QByteArray reply;
        bool closeAfter;
        std::string logged;
    };
    // Replies with zero bytes are built with an explicit length, since a plain C string would stop
    // at the first zero. In the longer SOCKS5 replies the first two bytes answer the method
    // request and the rest is the connect reply, sent in one write. For example, "\x05\x00"
    // followed by "\x04" passes the first step and fails on the version of the second.
    const Case cases[] = {
        {"short method reply", "broken-socks", QByteArray("\x05", 1), true, closed.toStdString()},
        {"wrong version", "broken-socks", QByteArray("\x04\x00", 2), true, "not a SOCKS5 reply (version 4)"},
        {"short connect reply", "broken-socks", QByteArray("\x05\x00\x05\x00\x00\x01\x7f", 7), true,
         closed.toStdString()},
        {"connect reply of another version", "broken-socks",
         QByteArray("\x05\x00\x04\x5a\x00\x01\x00\x00\x00\x00", 10), false, "not a SOCKS5 reply (version 4)"},
        {"unknown address type", "broken-socks", QByteArray("\x05\x00\x05\x00\x00\x09\x00\x00\x00\x00", 10),
         false, "address type 9"},
        {"not HTTP", "broken-http", "SSH-2.0-OpenSSH\r\n\r\n", false, "not an HTTP reply"},
        {"short status", "broken-http", "HTTP/1.1 200", true, closed.toStdString()},
        {"refusal", "broken-http", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false,
         "answered 407"},
        {"oversized head", "broken-http", oversized, false, "longer than 16384 bytes"},
        {"oversized head that ends", "broken-http", oversized + "\r\n\r\n", false, "longer than 16384 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        broken.reply = c.reply;
        broken.closeAfter = c.closeAfter;
        select("Proxy", c.proxy);
        const std::vector<std::string> words = {"via " + c.proxy, c.logged};
        // Some cases expect the same words, such as the two truncated SOCKS5 replies, so the count
        // has to be taken anew before each dial.
        const int before = logs("warning", words);
        auto client = open();
        // Ended at once with a log line, not by the dial's time limit.
        EXPECT_TRUE(
            qvtest::waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000));
        EXPECT_TRUE(logged(before, "warning", words));
    }
    EXPECT_TRUE(connections().empty());
    // The same core must still carry a normal connection after ten bad replies.
    select("Proxy", "socks");
    auto healthy = open();
    ASSERT_EQ(healthy->state(), QAbstractSocket::ConnectedState);
    healthy->write("still here");
    EXPECT_EQ(coretest::readAtLeast(*healthy, 10), "still here");
}
