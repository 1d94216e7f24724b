// The mixed port and delay tests of the built core, against loopback servers of the test's own.

#include "core_harness.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using coretest::CoreHarness;
using coretest::EchoTarget;
using coretest::freePort;
using coretest::HttpTarget;
using coretest::Json;
using coretest::parseText;
using coretest::ThirdPartyProxy;

namespace {

// A loopback listener whose accept queue is full, so that a further connection attempt hangs.
class StuckListener {
public:
    // The listener never calls accept. On Linux a backlog of 0 still has room for one finished
    // connection, which the first filler takes; later attempts get no answer and hang instead of
    // being refused.
    StuckListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The address starts out zeroed, so the port is 0 and the system picks a free one, which
        // getsockname reads back after the bind.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        for (auto& f : fillers_)
            f.connectToHost(QHostAddress::LocalHost, port_);
        // connectToHost only begins a connection, so the queue is not filled until the first
        // filler is connected. The second is not waited for, since it may stay pending.
        qvtest::waitUntil([&] { return fillers_[0].state() == QAbstractSocket::ConnectedState; }, 2000);
    }
    ~StuckListener() { ::close(fd_); }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    // Held as members so that their connections keep the queue occupied for as long as the
    // listener exists.
    QTcpSocket fillers_[2];
};

class CoreTraffic : public ::testing::Test {
protected:
    // hk is a real SOCKS5 proxy when microsocks is there; a test that sends through it skips otherwise.
    void startCore(const std::string& extraRules = "") {
        // The proxy's port is written into the configuration below, so the proxy has to be started
        // before that text is put together.
        if (ThirdPartyProxy::available(ThirdPartyProxy::Kind::socks5)) {
            ASSERT_TRUE(socks.start());
        }
        port = freePort();
        ASSERT_TRUE(core.start());
        // The configuration is written to the home directory that init tells the core about, so
        // init comes before setup. The log is switched on before any traffic, so that log events
        // about connections reach the harness.
        ASSERT_TRUE(core.init());
        ASSERT_EQ(core.call("startLog"), true);
        // The first matching rule wins, so extraRules go in front of the final MATCH. Each of them
        // must be a complete, indented list line ending in a newline.
        const std::string yaml = "mixed-port: " + std::to_string(port) + R"(
mode: rule
proxies:
  - )" + socks.yaml("hk") + R"(
proxy-groups:
  - {name: Proxy, type: select, proxies: [hk, DIRECT]}
rules:
)" + extraRules + "  - MATCH,DIRECT\n";
        // An empty answer means the configuration was taken; only then is the listener started.
        ASSERT_EQ(core.setup(yaml), "");
        ASSERT_EQ(core.call("startListener"), true);
    }

    // The same port serves HTTP and SOCKS5 clients, so the tests differ only in the proxy type
    // they pass here.
    QNetworkProxy proxy(QNetworkProxy::ProxyType type) const {
        return QNetworkProxy(type, QStringLiteral("127.0.0.1"), port);
    }

    // The core's answer is itself a JSON text, so it has to be decoded a second time before its
    // members can be read.
    Json connections() { return parseText(core.call("getConnections"))["connections"]; }

    bool haveSocks() const { return ThirdPartyProxy::available(ThirdPartyProxy::Kind::socks5); }

    ThirdPartyProxy socks{ThirdPartyProxy::Kind::socks5, QStringLiteral("127.0.0.1")};
    EchoTarget echo;
    HttpTarget http{"hello through the core"};
    // Declared after the servers, so it is destroyed first and the core goes away while they still
    // exist.
    CoreHarness core;
    quint16 port = 0;
};

} // namespace

TEST_F(CoreTraffic, PlainHttpThroughTheMixedPortIsForwardedAndCounted) {
    ASSERT_TRUE(haveSocks()) << "microsocks is not installed (scripts/test.sh installs it)";
    // Without this rule the request would fall through to MATCH,DIRECT and the chain would not
    // contain the proxy.
    startCore("  - DST-PORT," + std::to_string(http.port()) + ",Proxy\n");
    QNetworkAccessManager nam;
    nam.setProxy(proxy(QNetworkProxy::HttpProxy));
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(http.url("/hello?x=1"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "hello through the core");
    reply->deleteLater();

    // The server got an origin-form request without the proxy's own headers.
    ASSERT_EQ(http.requests().size(), 1u);
    const QByteArray seen = http.requests()[0];
    // A client sends its proxy the full URL in the request line, so the core has to cut it down to
    // the path and query for the server.
    EXPECT_TRUE(seen.startsWith("GET /hello?x=1 HTTP/1.1\r\n")) << seen.toStdString();
    EXPECT_FALSE(seen.toLower().contains("proxy-connection"));
    EXPECT_TRUE(seen.contains("Connection: close\r\n"));

    // The rule sent it to the Proxy group; it counts as proxied traffic.
    const Json request = core.waitEvent("request");
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request["chains"], Json::parse(R"(["hk", "Proxy"])"));
    EXPECT_EQ(request["rule"], "DstPort");
    EXPECT_EQ(request["rulePayload"], std::to_string(http.port()));
    EXPECT_EQ(request["metadata"]["destinationIP"], "127.0.0.1");
    EXPECT_EQ(request["metadata"]["destinationPort"], std::to_string(http.port()));
    // The number of fields is fixed on purpose: adding or dropping one in the core's metadata
    // fails here.
    EXPECT_EQ(request["metadata"].size(), 17u);
    // The totals are read twice and compared below, so the connection has to be finished and its
    // counters at rest first.
    ASSERT_TRUE(qvtest::waitUntil([&] { return connections().empty(); }));
    const Json total = parseText(core.call("getTotalTraffic", false));
    EXPECT_GT(total["up"].get<qint64>(), 0);
    // The response headers count as well, so the total is larger than the body alone.
    EXPECT_GT(total["down"].get<qint64>(), qint64(strlen("hello through the core")));
    // The only connection went through a proxy, so the totals asked for with false and with true
    // agree.
    EXPECT_EQ(parseText(core.call("getTotalTraffic", true)), total);
    EXPECT_FALSE(core.waitEvent("log",
                                [](const Json& d) {
                                    return d["Payload"].get<std::string>().find(" using Proxy[hk]") !=
                                           std::string::npos;
                                })
                     .is_null());
    EXPECT_EQ(core.call("resetTraffic"), true);
    EXPECT_EQ(parseText(core.call("getTotalTraffic", false)), Json::parse(R"({"up":0,"down":0})"));
}

TEST_F(CoreTraffic, ConnectTunnelsAreListedAndCanBeClosed) {
    startCore();
    QTcpSocket client;
    client.setProxy(proxy(QNetworkProxy::HttpProxy)); // Qt tunnels plain sockets with CONNECT
    client.connectToHost(QStringLiteral("127.0.0.1"), echo.port());
    ASSERT_TRUE(qvtest::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("ping");
    EXPECT_EQ(coretest::readAtLeast(client, 4), "ping");

    Json list;
    // The counters can lag behind the data, so the list is polled until it shows the four bytes of
    // "ping" in each direction. The last list is kept, because its id is needed to close the
    // connection.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        list = connections();
        return list.size() == 1 && list[0]["upload"] == 4 && list[0]["download"] == 4;
    }));
    EXPECT_EQ(list[0]["chains"], Json::parse(R"(["DIRECT"])"));
    // The rate of the last second follows traffic that keeps flowing.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        client.write(QByteArray(1000, 'x'));
        client.readAll();
        const Json rate = parseText(core.call("getTraffic", false));
        return rate["up"] > 0 && rate["down"] > 0;
    }));
    EXPECT_EQ(list[0]["rule"], "Match");
    EXPECT_EQ(core.call("closeConnection", list[0]["id"]), true);
    EXPECT_TRUE(qvtest::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return connections().empty(); }));
    // The connection has left the list by now, so its id is unknown and a second close answers
    // false.
    EXPECT_EQ(core.call("closeConnection", list[0]["id"]), false);
}

TEST_F(CoreTraffic, Socks5ConnectsAndRejectRulesRefuse) {
    startCore("  - DOMAIN-SUFFIX,blocked.test,REJECT\n");
    QTcpSocket client;
    client.setProxy(proxy(QNetworkProxy::Socks5Proxy));
    client.connectToHost(QStringLiteral("127.0.0.1"), echo.port());
    ASSERT_TRUE(qvtest::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("socks payload");
    EXPECT_EQ(coretest::readAtLeast(client, 13), "socks payload");

    // A name that a rule rejects never reaches a server; the name itself is what the rule saw.
    QTcpSocket blocked;
    blocked.setProxy(proxy(QNetworkProxy::Socks5Proxy));
    blocked.connectToHost(QStringLiteral("www.blocked.test"), echo.port());
    // Starting the connection moves the socket out of the unconnected state, so coming back to it
    // means that the attempt has ended.
    ASSERT_TRUE(qvtest::waitUntil([&] { return blocked.state() == QAbstractSocket::UnconnectedState; }));
    // UnknownSocketError is what a socket holds before anything has failed, so any other value
    // shows a real refusal.
    EXPECT_NE(blocked.error(), QAbstractSocket::UnknownSocketError);
    // The one accepted connection is that of the first client.
    EXPECT_EQ(echo.accepted(), 1);

    // Stopping the listener closes the port and every connection through it.
    EXPECT_EQ(core.call("stopListener"), true);
    EXPECT_TRUE(qvtest::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(qvtest::waitUntil([&] { return late.error() == QAbstractSocket::ConnectionRefusedError; }));
}

TEST_F(CoreTraffic, ModesDecideTheRoute) {
    ASSERT_TRUE(haveSocks()) << "microsocks is not installed (scripts/test.sh installs it)";
    startCore("  - DST-PORT," + std::to_string(echo.port()) + ",Proxy\n");
    // The client is destroyed when the lambda returns, which ends its connection. The callers wait
    // for an empty list before the next round, or the old connection could be taken for the new
    // one.
    auto routeOnce = [&] {
        QTcpSocket client;
        client.setProxy(proxy(QNetworkProxy::Socks5Proxy));
        client.connectToHost(QStringLiteral("127.0.0.1"), echo.port());
        qvtest::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; });
        Json list;
        qvtest::waitUntil([&] { return !(list = connections()).empty(); });
        return list.empty() ? Json() : list[0];
    };
    EXPECT_EQ(routeOnce()["chains"], Json::parse(R"(["hk", "Proxy"])"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return connections().empty(); }));
    EXPECT_EQ(core.call("updateConfig", Json{{"mode", "direct"}}.dump()), "");
    const Json direct = routeOnce();
    EXPECT_EQ(direct["chains"], Json::parse(R"(["DIRECT"])"));
    // Direct mode consults no rules, so none is named, although the DST-PORT rule would have
    // matched.
    EXPECT_EQ(direct["rule"], "");
    ASSERT_TRUE(qvtest::waitUntil([&] { return connections().empty(); }));
    EXPECT_EQ(core.call("updateConfig", Json{{"mode", "global"}}.dump()), "");
    // In global mode the GLOBAL group decides. It is pointed at Proxy here, so the chain grows by
    // one group compared with rule mode.
    EXPECT_EQ(core.call("changeProxy", Json{{"group-name", "GLOBAL"}, {"proxy-name", "Proxy"}}.dump()), "");
    EXPECT_EQ(routeOnce()["chains"], Json::parse(R"(["hk", "Proxy", "GLOBAL"])"));
}

TEST(CoreDelay, MeasuresThroughTheProxyWithinTheTimeLimit) {
    if (!ThirdPartyProxy::available(ThirdPartyProxy::Kind::socks5))
        GTEST_FAIL() << "microsocks is not installed (scripts/test.sh installs it)";
    // The target sends the request back instead of a proper HTTP answer, and the measurement still
    // has to succeed with it.
    EchoTarget reachable;
    ThirdPartyProxy socks(ThirdPartyProxy::Kind::socks5, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(socks.start());
    // Nothing listens on this port, so a connection to it is refused at once, in contrast to the
    // stuck listener, which gives no answer.
    const quint16 closed = freePort();
    StuckListener stuck;
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    const std::string yaml = "proxies:\n  - " + socks.yaml("up") + R"(
  - {name: down, type: socks5, server: 127.0.0.1, port: )" +
                             std::to_string(closed) + R"(}
  - {name: stuck, type: socks5, server: 127.0.0.1, port: )" +
                             std::to_string(stuck.port()) + R"(}
proxy-groups:
  - {name: Auto, type: url-test, proxies: [down, up]}
  - {name: Pick, type: select, proxies: [Auto, down]}
)";
    ASSERT_EQ(core.setup(yaml), "");
    const std::string testUrl = "http://127.0.0.1:" + std::to_string(reachable.port()) + "/";
    // The parameters travel as JSON text, and so does the answer.
    auto delay = [&](const std::string& name, int timeout) {
        const Json params = {{"proxy-name", name}, {"timeout", timeout}, {"test-url", testUrl}};
        return parseText(core.call("asyncTestDelay", params.dump()));
    };
    const Json up = delay("up", 2000);
    EXPECT_EQ(up["name"], "up");
    EXPECT_EQ(up["url"], testUrl);
    // A successful measurement is at least 1, even over loopback where it may take less than a
    // millisecond.
    EXPECT_GE(up["value"].get<int>(), 1);
    // Checked before the DIRECT test, which connects to the same server and would raise the count.
    EXPECT_EQ(reachable.accepted(), 1); // the proxy was asked for the test address and went there
    EXPECT_GE(delay("DIRECT", 2000)["value"].get<int>(), 1);
    // A refused connection, a rejecting policy and an unknown name all give -1 as the value; none
    // of them is an error of the call.
    EXPECT_EQ(delay("down", 2000)["value"], -1);
    EXPECT_EQ(delay("REJECT", 2000)["value"], -1);
    EXPECT_EQ(delay("nobody", 2000)["value"], -1);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(delay("stuck", 400)["value"], -1);
    EXPECT_GE(clock.elapsed(), 400); // the time limit, not a refusal, ended it

    // An automatic group tests every member, reports each as an event, and picks the one that answered.
    const Json group = delay("Pick", 2000);
    EXPECT_EQ(group["name"], "Pick");
    EXPECT_GE(group["value"].get<int>(), 1);
    EXPECT_EQ(core.call("getProxies")["proxies"]["Auto"]["now"], "up");
    EXPECT_FALSE(
        core.waitEvent("delay", [](const Json& d) { return d["name"] == "down" && d["value"] == -1; })
            .is_null());
    const Json history = core.call("getProxies")["proxies"]["up"]["history"];
    ASSERT_FALSE(history.empty());
    // The newest measurement is at the end of the history.
    EXPECT_GE(history.back()["delay"].get<int>(), 1);
}
