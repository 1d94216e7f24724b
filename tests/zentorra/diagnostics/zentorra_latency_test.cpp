/*
 * Measures latency over loopback against scripted servers, so the requests sent can be counted.
 * LatencyTlsTarget logs the request lines that arrive, ScriptedConnectProxy refuses or tunnels
 * CONNECTs, and LatencyThroughCore puts the real core in between as the proxy. From those logs the
 * tests tell HEAD passes on a warm connection from the GETs used as a fallback. The last test
 * swaps the network for pings it completes by hand, to check how pingBounded shares targets
 * between two workers.
 */
#include "base/completion.h"
#include "core_harness.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "tls_material.h"
#include "zentorra/diagnostics/zentorra_latency.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

using namespace qv;

namespace {

// An https server on 127.0.0.1 that answers every request on a kept-alive connection with `status` and no
// body, and closes a connection after `closeAfter` answers (0: never).
class LatencyTlsTarget {
public:
    explicit LatencyTlsTarget(int status = 204, int closeAfter = 0)
        : status_(status), closeAfter_(closeAfter) {
        material_ = standin::makeTlsMaterial(dir_.path(), {QStringLiteral("127.0.0.1")});
        server_.setSslConfiguration(material_.server);
        // QSslServer emits this signal once the TLS handshake is done, so serve() gets sockets
        // that are ready for HTTP. A client that rejects the certificate leaves no request line.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s);
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    QString url(const QString& path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // The client's verification settings: the system's, and this server's authority.
    QSslConfiguration clientTls() const {
        // Adds the authority to the defaults and leaves verification switched on; a client without
        // this configuration must fail the handshake.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(material_.caFile));
        return tls;
    }
    // Collected over all connections in order of arrival, so a reconnect shows up as extra lines.
    QList<QByteArray> requestLines() const { return lines_; }

private:
    // Buffer and answer count belong to one connection and live as long as its readyRead handler,
    // so closeAfter applies to each connection separately.
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<int>(0);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            // A read may hold part of a request or several. Each pass takes one header block up to
            // its blank line and leaves the rest buffered; bodies are not expected.
            qsizetype end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                lines_ << buffer->left(buffer->indexOf("\r\n"));
                buffer->remove(0, end + 4);
                socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                              " X\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
                // Zero ends the test before the count is touched. With 2, the second answer is
                // written first, and disconnectFromHost sends pending data before it closes, so
                // the client still receives that answer.
                if (closeAfter_ && ++*answered >= closeAfter_) {
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
    }

    // Holds the generated certificate files, and is declared first so that it outlives the server;
    // clientTls() reads the authority from it on each call.
    qvtest::TempHome dir_;
    standin::TlsMaterial material_;
    QSslServer server_;
    int status_;
    int closeAfter_;
    QList<QByteArray> lines_;
};

// An HTTP proxy that refuses its first `refuse` CONNECTs with 502 and tunnels the others.
class ScriptedConnectProxy {
public:
    explicit ScriptedConnectProxy(int refuse) : refuse_(refuse) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s);
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    int port() const { return server_.serverPort(); }
    // Counts refused CONNECTs as well as those tunnelled.
    int connects() const { return connects_; }

private:
    void serve(QTcpSocket* in) {
        auto head = std::make_shared<QByteArray>();
        QObject::connect(in, &QIODevice::readyRead, in, [this, in, head] {
            // After the tunnel is up this handler must leave the bytes alone, or it would swallow
            // data meant for the forwarding handler added below.
            if (in->property("tunnel").toBool()) return;
            *head += in->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> first = head->left(head->indexOf("\r\n")).split(' ');
            if (first.value(0) != "CONNECT") return in->disconnectFromHost();
            // With refuse 1 the first CONNECT compares 0 < 1 and gets the 502; the second compares
            // 1 < 1 and is tunnelled.
            if (connects_++ < refuse_) {
                in->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                return in->disconnectFromHost();
            }
            in->setProperty("tunnel", true);
            // A child of the client socket, so it is deleted along with it.
            auto* out = new QTcpSocket(in);
            const QList<QByteArray> target = first.value(1).split(':');
            // The 200 waits for the target connection, so the client does not start its TLS
            // handshake before there is somewhere to forward it.
            QObject::connect(out, &QTcpSocket::connected, in, [in] { in->write("HTTP/1.1 200 OK\r\n\r\n"); });
            QObject::connect(out, &QIODevice::readyRead, in, [in, out] { in->write(out->readAll()); });
            QObject::connect(in, &QIODevice::readyRead, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            QObject::connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
            out->connectToHost(QString::fromLatin1(target.value(0)), quint16(target.value(1).toUInt()));
        });
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
    }

    QTcpServer server_;
    int refuse_;
    int connects_ = 0;
};

// Runs each test through a real core whose single rule sends everything DIRECT, so requests reach
// the loopback servers. The port goes into the configuration, so it is picked first, and the
// listener starts last, once the setup has been accepted.
class LatencyThroughCore : public ::testing::Test {
protected:
    void SetUp() override {
        port = coretest::freePort();
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.init());
        ASSERT_EQ(
            core.setup("mixed-port: " + std::to_string(port) + "\nmode: rule\nrules:\n  - MATCH,DIRECT\n"),
            "");
        ASSERT_EQ(core.call("startListener"), true);
    }
    coretest::CoreHarness core;
    quint16 port = 0;
};

} // namespace

TEST_F(LatencyThroughCore, TheWarmRoundTripTimesHeadRequestsOnOneTunnel) {
    LatencyTlsTarget target;
    const std::optional<int> ms =
        qvtest::run(zentorraWarmRtt(port, target.url("/generate_204?x=1"), target.clientTls()));
    ASSERT_TRUE(ms.has_value());
    // Zero is allowed, since a loopback round trip can take less than a millisecond.
    EXPECT_GE(*ms, 0);
    // Three passes: the first warms the connection, the other two are counted. The query string
    // must survive in the request line.
    EXPECT_EQ(target.requestLines(), (QList<QByteArray>(3, "HEAD /generate_204?x=1 HTTP/1.1")));

    // Without the server's authority the handshake fails, and so does the round trip.
    EXPECT_EQ(qvtest::run(zentorraWarmRtt(port, target.url("/"))), std::nullopt);
}

TEST_F(LatencyThroughCore, AConnectionClosedAfterTheSecondPassGivesThatPassesTime) {
    LatencyTlsTarget closing(204, 2);
    EXPECT_TRUE(qvtest::run(zentorraWarmRtt(port, closing.url("/"), closing.clientTls())).has_value());
    // Exactly two also shows that the closed connection was not reopened for a third pass. One
    // warming and one counted pass are enough for a time.
    EXPECT_EQ(closing.requestLines().size(), 2);

    // Closed after the warming pass: nothing was counted.
    LatencyTlsTarget early(204, 1);
    EXPECT_EQ(qvtest::run(zentorraWarmRtt(port, early.url("/"), early.clientTls())), std::nullopt);
}

// ping() tries the warm round trip first and falls back to plain GETs when it gives nothing. Any
// answer counts as reachable, so a 404 still yields a time.
TEST(ZentorraLatency, ARefusedTunnelFallsBackToTimedRequestsAndA404HasATime) {
    LatencyTlsTarget target(404);
    ScriptedConnectProxy proxy(1);
    DetectionService service(proxy.port(), {}, target.clientTls());
    EXPECT_TRUE(qvtest::run(service.ping(target.url("/favicon.ico"))).has_value());
    // The warm round trip's CONNECT was refused; the plain requests tunnelled and were answered 404.
    EXPECT_GE(proxy.connects(), 2);
    // An empty log would let the loop below pass without checking a single line.
    ASSERT_FALSE(target.requestLines().isEmpty());
    for (const QByteArray& line : target.requestLines())
        EXPECT_EQ(line, "GET /favicon.ico HTTP/1.1");
}

TEST(ZentorraLatency, PortZeroSendsThePlainRequestsDirect) {
    LatencyTlsTarget target;
    DetectionService service(0, {}, target.clientTls());
    EXPECT_TRUE(qvtest::run(service.ping(target.url("/generate_204"))).has_value());
    // No HEAD passes: only the warm-up and the two measured GETs.
    EXPECT_EQ(target.requestLines(), (QList<QByteArray>(3, "GET /generate_204 HTTP/1.1")));

    // A target that never answers: three warm-ups, two measurements, no time.
    QTcpServer mute;
    // Counts connections, since this server never reads a request line it could log. Each one is
    // aborted at once, so every attempt fails quickly without waiting for a timeout.
    int accepted = 0;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = mute.nextPendingConnection()) {
            ++accepted;
            s->abort();
            s->deleteLater();
        }
    });
    EXPECT_EQ(qvtest::run(service.ping(QStringLiteral("http://127.0.0.1:%1/").arg(mute.serverPort()))),
              std::nullopt);
    // Three and two attempts make at least five; it is a lower bound, so further connections by
    // the HTTP client do not matter.
    EXPECT_GE(accepted, 5);
}

namespace {

// Pings that end when the test says so, in the order they were asked for.
class HeldPings final : public DetectionProbes {
public:
    // One completion per URL, created on first access by either side. The test completes the map's
    // entry while ping() awaits a copy, so the two must share their state.
    std::map<QString, Completion<std::optional<int>>> pending;
    QStringList asked;
    QCoro::Task<std::optional<ExitIpInfo>> exitIp() override { co_return std::nullopt; }
    QCoro::Task<UnlockResult> unlockCheck(int) override { co_return UnlockResult{}; }
    QCoro::Task<QList<SplitRouteResult>> splitTest() override { co_return QList<SplitRouteResult>{}; }
    QCoro::Task<std::optional<int>> ping(QString url) override {
        // Recorded before the wait, so asked shows which pings have started, not which have ended.
        asked << url;
        Completion<std::optional<int>> done = pending[url];
        co_return co_await done;
    }
};

} // namespace

TEST(ZentorraLatency, TwoWorkersShareTheTargetsAndASlowOneHoldsUpOnlyItself) {
    auto probes = std::make_shared<HeldPings>();
    const QList<LatencyTarget> targets = {{"a", "u0"}, {"b", "u1"}, {"c", "u2"}, {"d", "u3"}, {"e", "u4"}};
    bool finished = false;
    QList<LatencyResult> results;
    // Kept in a named variable because the coroutine uses the captures stored in the lambda object
    // after its first suspension; a temporary would be gone by then.
    auto body = [&]() -> QCoro::Task<void> {
        auto pinging = pingBounded(probes, targets);
        results = co_await std::move(pinging);
        finished = true;
    };
    auto running = body();
    // Tasks start running when called, so both workers have already asked for their first target
    // and a third has not been started.
    EXPECT_EQ(probes->asked, (QStringList{"u0", "u1"}));
    // u0 stays slow; the second worker measures the other four meanwhile.
    probes->pending["u1"].complete(11);
    // A ping without a result frees its worker just as a time does; u3 is asked for next.
    probes->pending["u2"].complete(std::nullopt);
    probes->pending["u3"].complete(33);
    EXPECT_EQ(probes->asked, (QStringList{"u0", "u1", "u2", "u3", "u4"}));
    probes->pending["u4"].complete(44);
    EXPECT_FALSE(finished); // a group is published whole
    probes->pending["u0"].complete(900);
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished; }));
    // Results follow the order of the targets, not of completion: "a" finished last yet stands
    // first, and the failed "c" keeps its place without a time.
    EXPECT_EQ(results,
              (QList<LatencyResult>{{"a", 900}, {"b", 11}, {"c", std::nullopt}, {"d", 33}, {"e", 44}}));
}
