// The built helper on its port, called by several local accounts at once: child processes of this test that
// take other user ids hold connections the way a hostile account (or a page in the user's browser) would.
#include "service/hub/caller_auth.h"
#include "service/hub/core_control.h"

#include "support/machine_skip.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uid_t kServiceAccount = 60100; // the helper's own account, as a service's is not the user's
constexpr int kHelperPort = 47893;
const std::string kCapsToken(64, '5');

int connectToHelper() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kHelperPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(size_t(n));
    }
}

// What arrives until the peer closes or ms pass.
std::string readUntilClosed(int fd, int ms) {
    std::string got;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// Whether the peer closes the connection within ms.
bool closedWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, ms) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

const std::string kPingBody = R"({"core_sha256":")" + std::string(64, 'a') + "\"}";

std::string postRequest(const std::string& route, const std::string& body, const std::string& auth) {
    return "POST " + route +
           " HTTP/1.1\r\nHost: 127.0.0.1:47893\r\nContent-Type: application/json\r\nConnection: "
           "close\r\n" +
           (auth.empty() ? "" : "X-Helper-Auth: " + auth + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string pingRequest(const std::string& auth) {
    return postRequest("/ping", kPingBody, auth);
}

// A request as the client makes it, on fresh connections of this process: refused with a challenge, then
// repeated with the proof. The last reply whole.
std::string postAsTheClient(const std::string& route, const std::string& body) {
    const auto exchange = [](const std::string& request) {
        const int fd = connectToHelper();
        if (fd < 0) return std::string();
        sendAll(fd, request);
        std::string reply = readUntilClosed(fd, 10000);
        ::close(fd);
        return reply;
    };
    const std::string first = exchange(postRequest(route, body, {}));
    const std::string mark = "X-Helper-Challenge: ";
    const size_t at = first.find(mark);
    if (at == std::string::npos) return first;
    const std::string challenge = first.substr(at + mark.size(), 64);
    const std::string auth =
        challenge + ":" + helper::callerProof(kCapsToken, challenge, "POST", route, body);
    return exchange(postRequest(route, body, auth));
}
std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}
std::string pingAsTheClient() {
    return statusLine(postAsTheClient("/ping", kPingBody));
}
std::string bodyOf(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// A child process of another account that opens count connections and holds them, each with a request
// begun (headers that never end) or silent. Only system calls after the fork: the test process has threads.
struct Holder {
    pid_t pid = -1;
    ~Holder() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};
void holdAs(Holder& holder, uid_t uid, int count, bool begun) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    static const char kBegun[] = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:47893\r\n";
    holder.pid = ::fork();
    if (holder.pid == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        for (int i = 0; i < count; ++i) {
            const int fd = connectToHelper();
            if (fd >= 0 && begun) (void)::send(fd, kBegun, sizeof kBegun - 1, MSG_NOSIGNAL);
        }
        (void)::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
}

// The nonce a caller sends, over which the helper proves its reply.
const std::string kCallerNonce(64, 'b');

// The reply that a ping of another account gets, its nonce sent with it.
std::string replyAs(uid_t uid) {
    int out[2];
    if (::pipe(out) != 0) return {};
    std::string request = pingRequest({});
    request.insert(request.find("\r\n") + 2, "X-Helper-Nonce: " + kCallerNonce + "\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        const int fd = connectToHelper();
        if (fd < 0) ::_exit(1);
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        for (ssize_t n; ::poll(&p, 1, 3000) > 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            (void)::write(out[1], buffer, size_t(n));
        ::_exit(0);
    }
    ::close(out[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return got;
}
std::string statusAs(uid_t uid) {
    const std::string reply = replyAs(uid);
    return reply.substr(0, reply.find("\r\n"));
}

// The helper installed by this test's account (root) and run as an account of its own, as a service is.
struct HelperCaps : ::testing::Test {
    QTemporaryDir home;
    QProcess process;

    virtual QString program() const { return qvtest::binDir() + "/ZentorraHelperService"; }

    void SetUp() override {
        if (::geteuid() != 0) QV_SKIP_MACHINE_LACKS(root) << ": acting as other accounts needs root";
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        const QString state = home.filePath("state/ZentorraHelperService");
        ASSERT_TRUE(QDir().mkpath(state));
        const auto write = [&](const QString& name, const std::string& text) {
            QFile file(QDir(state).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.data(), qint64(text.size()));
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            ASSERT_EQ(
                ::chown(QFile::encodeName(file.fileName()).constData(), kServiceAccount, kServiceAccount), 0);
        };
        write("ZentorraHelperService.token", kCapsToken + "\n");
        write("ZentorraHelperService.installer", std::to_string(::geteuid()) + "\n");
        for (const QString& dir : {home.filePath("state"), state}) {
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), kServiceAccount, kServiceAccount), 0);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kServiceAccount) != 0 ||
                ::setuid(kServiceAccount) != 0)
                ::_exit(1);
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(qvtest::waitUntil([] {
            const int fd = connectToHelper();
            if (fd >= 0) ::close(fd);
            return fd >= 0;
        }));
        // The probe has left its slot before the cases count connections.
        ASSERT_TRUE(qvtest::waitUntil([&] { return helperConnections() == 0; }));
    }

    // The connections the helper has not yet ended: those waiting to be accepted and the sockets it holds
    // besides the one it listens on (a worker leaves its slot before it closes its socket).
    int helperConnections() const {
        std::set<QByteArray> sockets;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
        for (const QString& name :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds + '/' + name).constData(), target, sizeof target);
            const QByteArray link(target, n > 0 ? n : 0);
            if (link.startsWith("socket:[")) sockets.insert(link.mid(8, link.size() - 9));
        }
        int open = 0;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly)) continue;
            file.readLine(); // the heading
            while (!file.atEnd()) {
                // sl local remote state tx_queue:rx_queue timer retransmits uid timeout inode ...
                const QList<QByteArray> f = file.readLine().simplified().split(' ');
                if (f.size() < 10 || !sockets.count(f[9])) continue;
                // A listening socket's receive queue is its connections not accepted yet.
                open += f[3] == "0A" ? f[4].split(':').value(1).toInt(nullptr, 16) : 1;
            }
        }
        return open;
    }

    // The live processes that the helper started.
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        const pid_t parent = pid_t(process.processId());
        for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = name.toInt(&number);
            QFile stat("/proc/" + name + "/stat");
            if (!number || !stat.open(QIODevice::ReadOnly)) continue;
            // "pid (name) state ppid ...": the name may hold blanks, so read after its closing parenthesis.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[0] != "Z" && rest[1].toInt() == parent) out.push_back(pid);
        }
        return out;
    }

    void TearDown() override {
        for (pid_t child : children())
            ::kill(child, SIGKILL);
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
};

TEST_F(HelperCaps, AFullSharedCapStillServesTheInstallersClient) {
    // Eight other accounts hold eight begun requests each: the 64 connections all of them share.
    Holder holders[8];
    for (uid_t i = 0; i < 8; ++i)
        holdAs(holders[i], 60001 + i, 8, true);
    ::usleep(300 * 1000);
    // Refused for want of room, with the helper's proof over the caller's nonce, so that the caller can tell
    // this pause from a stranger's answer on the port.
    const std::string refused = replyAs(60009);
    EXPECT_EQ(refused.substr(0, refused.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("X-Helper-Proof: " +
                           helper::replyProof(kCapsToken, kCallerNonce, 503, bodyOf(refused)) + "\r\n"),
              std::string::npos)
        << refused;
    // The installer's client is served all the same, as often as it asks.
    EXPECT_EQ(pingAsTheClient(), "HTTP/1.1 200 OK");
    EXPECT_EQ(pingAsTheClient(), "HTTP/1.1 200 OK");
}

TEST_F(HelperCaps, AnAccountAtItsCapLosesItsOldestIdleConnection) {
    // Eight connections of the client's own account that send nothing, as a page can open them.
    int idle[8];
    for (int& fd : idle)
        fd = connectToHelper();
    ::usleep(300 * 1000);
    EXPECT_EQ(pingAsTheClient(), "HTTP/1.1 200 OK");
    // The ping took back the oldest; the newest stays open.
    EXPECT_TRUE(closedWithin(idle[0], 1000));
    EXPECT_FALSE(closedWithin(idle[7], 200));
    for (int fd : idle)
        ::close(fd);

    // Connections with a request in progress are not taken back: at the cap, the next is refused.
    Holder begun;
    holdAs(begun, 60001, 8, true);
    ::usleep(300 * 1000);
    EXPECT_EQ(statusAs(60001), "HTTP/1.1 503 Service Unavailable");
}

TEST_F(HelperCaps, StalledRequestsOfTheOwnerGiveWayToItsClient) {
    // More connections of the client's own account than its cap, each with a request head begun and never
    // ended, as a slow or broken caller leaves them.
    std::vector<int> stalled;
    for (int i = 0; i < 12; ++i) {
        stalled.push_back(connectToHelper());
        sendAll(stalled.back(), "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:47893\r\n");
    }
    ::usleep(800 * 1000);
    // The client sends its requests whole and is answered; a stalled head gave way to it.
    EXPECT_EQ(pingAsTheClient(), "HTTP/1.1 200 OK");
    EXPECT_EQ(pingAsTheClient(), "HTTP/1.1 200 OK");
    int closed = 0;
    for (int fd : stalled) {
        closed += closedWithin(fd, 0) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_GE(closed, 1); // the first ping's slot was a stalled one's; later ones may find it free again
}

// The helper built for a core that stays up until it is stopped.
struct HelperCapsStayingCore : HelperCaps {
    QString program() const override { return QStringLiteral(QUORVEL_FAKE_CORE_HELPER); }
};

TEST_F(HelperCapsStayingCore, ParallelStartsOfTheOwnerAreEachAnsweredInTime) {
    const std::string core = QFileInfo(program()).dir().filePath("QuorvelCore").toStdString();
    // Four times the account's connections and challenges, all at once.
    constexpr int kCallers = 32;
    struct Outcome {
        std::string reply;
        std::chrono::milliseconds took{};
    };
    std::vector<Outcome> outcomes(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            const auto begin = std::chrono::steady_clock::now();
            // The pipe address \\.\pipe\ZentorraCore_c<i>, in JSON.
            const std::string body =
                R"({"path":")" + core + R"(","arg":"\\\\.\\pipe\\ZentorraCore_c)" + std::to_string(i) + "\"}";
            outcomes[size_t(i)].reply = postAsTheClient("/start", body);
            outcomes[size_t(i)].took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
        });
    }
    for (std::thread& t : callers)
        t.join();
    int started = 0;
    for (const Outcome& o : outcomes) {
        const std::string status = statusLine(o.reply), body = bodyOf(o.reply);
        // Started, or told at once that the helper is busy: never refused as unauthenticated.
        if (status == "HTTP/1.1 200 OK" && body.starts_with("ok:")) {
            ++started;
        } else if (status != "HTTP/1.1 503 Service Unavailable") {
            EXPECT_EQ(body, helper::kStartBusy) << status;
        }
        // Within the wait for the start in progress, one stop and launch of its own, and a loaded machine.
        EXPECT_LT(o.took, std::chrono::seconds(8)) << status << " " << body;
    }
    EXPECT_GE(started, 1);
    EXPECT_EQ(children().size(), 1u);
}

} // namespace
