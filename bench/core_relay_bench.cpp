// The stand-in core carrying bytes to a real SOCKS5 upstream (Debian's microsocks): 1 GiB through the mixed
// port -> microsocks -> a local sink, side by side with the same transfer sent to microsocks directly; and
// the core's resident memory while 200 connections relay at once. Skipped when microsocks is not installed.

#include "bench_support.h"
#include "core_pipe/core_pipe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using RelayJson = nlohmann::ordered_json;

// The shift gives 1 GiB, which relaySend splits into 4096 chunks of kRelayChunk when each write
// takes a full chunk. The same chunk size is used for the sink's read buffer.
constexpr qint64 kRelayBytes = qint64(1) << 30;
constexpr size_t kRelayChunk = 256 * 1024;

// Listening without naming a port lets the system choose one. The probe closes when it goes out of
// scope, so the number is free again for the process that is about to be given it.
quint16 relayFreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A loopback sink on a thread of its own: accepts any number of connections and counts what they send.
class RelaySink {
public:
    // Binding with port 0 lets the kernel pick the port, and getsockname then reads back which one
    // it was. The thread starts last, once the listener and port_ are set, and by then every
    // member has been initialised, including those declared after thread_.
    RelaySink() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 512);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Joining comes before the closing because run() owns fds_ while the thread lives. The
    // listener is the first entry of fds_, so it is closed here too; entries already set to -1
    // make close fail without effect.
    ~RelaySink() {
        stop_ = true;
        thread_.join();
        for (const pollfd& p : fds_)
            ::close(p.fd);
    }
    quint16 port() const { return port_; }
    // The total covers all connections since the sink was created, so a caller measuring one
    // transfer has to subtract an earlier reading. It is atomic because the benchmark reads it
    // while the sink thread adds to it.
    qint64 received() const { return received_.load(); }

private:
    void run() {
        // The listener stays at index 0 for the sink's whole life, which is how the loop tells a
        // new connection from incoming data.
        fds_.push_back({listener_, POLLIN, 0});
        std::vector<char> buffer(kRelayChunk);
        while (!stop_) {
            // The 50 ms timeout bounds how long an idle sink takes to notice stop_, and so how
            // long the destructor waits in join.
            if (::poll(fds_.data(), fds_.size(), 50) <= 0) continue;
            // Walking by index matters, since accepting pushes onto fds_ and may move its storage.
            // An entry added during this pass has revents 0, so it is passed over until the next
            // poll fills it in.
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!(fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (i == 0) {
                    const int fd = ::accept(listener_, nullptr, nullptr);
                    if (fd >= 0) fds_.push_back({fd, POLLIN, 0});
                    continue;
                }
                // One read per ready connection in each pass, so that a fast sender does not keep
                // the others waiting. Zero means the peer closed and a negative value is an error;
                // both end the connection.
                const ssize_t n = ::read(fds_[i].fd, buffer.data(), buffer.size());
                if (n > 0) {
                    received_ += n;
                } else {
                    ::close(fds_[i].fd);
                    fds_[i].fd = -1; // poll skips it
                }
            }
        }
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> received_{0};
    std::vector<pollfd> fds_;
};

// A blocking client that asks a SOCKS5 server (no authentication) for 127.0.0.1:port.
int relayOpenSocks(quint16 proxyPort, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(proxyPort);
    // Failure at any point closes the descriptor and returns -1; on success the caller owns the
    // open descriptor and has to close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Version 5, one method offered, method 0 (no authentication). The server's two-byte answer
    // must carry 0 in its second byte, the method it chose.
    const unsigned char greeting[] = {5, 1, 0};
    unsigned char reply[10];
    // Version 5, command 1 (connect), a reserved zero, address type 1 (IPv4), the four address
    // bytes, then the port with its high byte first. Port 8080 is 0x1F90 and goes out as 31, 144.
    const unsigned char request[] = {5,
                                     1,
                                     0,
                                     1,
                                     127,
                                     0,
                                     0,
                                     1,
                                     static_cast<unsigned char>(port >> 8),
                                     static_cast<unsigned char>(port & 0xff)};
    // The conditions run left to right, so the request is written only after the greeting was
    // accepted. MSG_WAITALL makes recv wait for the full count, as a reply may arrive in pieces.
    // Ten bytes is the length of a reply with an IPv4 address, and 0 in its second byte means the
    // connection was made.
    if (::write(fd, greeting, 3) != 3 || ::recv(fd, reply, 2, MSG_WAITALL) != 2 || reply[1] != 0 ||
        ::write(fd, request, 10) != 10 || ::recv(fd, reply, 10, MSG_WAITALL) != 10 || reply[1] != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes over fd; false when the connection broke.
bool relaySend(int fd, qint64 bytes) {
    static const std::vector<char> chunk(kRelayChunk, 'r');
    while (bytes > 0) {
        // A write may take less than it was offered, so only n is deducted. Every byte of the
        // chunk is the same, which is why the next write can start from its beginning again.
        const ssize_t n = ::write(fd, chunk.data(), size_t(std::min<qint64>(bytes, qint64(chunk.size()))));
        if (n <= 0) return false;
        bytes -= n;
    }
    return true;
}

// The stand-in core started over a pipe of the benchmark's own, its mixed port routing everything to the
// one SOCKS5 proxy.
class RelayCore {
public:
    // The benchmark is the pipe's server and the core its client, so the server must be listening
    // before the process starts. After that the order is initClash, the configuration file,
    // setupConfig and startListener; the first step that fails ends the start with false.
    bool start(quint16 socksPort) {
        // A random number below 2^30 in base 36 adds at most six characters and keeps runs apart
        // from each other.
        pipeName_ = QString::fromLatin1(qv::pipe::kPipePrefix) +
                    QString::number(QRandomGenerator::global()->bounded(1u << 30), 36);
        if (!qv::pipe::ensurePipeRunDir(pipeName_)) return false;
        const QString path = qv::pipe::pipeNameToLocalPath(pipeName_);
        // A socket file left at this path by an earlier run would make listen fail.
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(path)) return false;
        // Both slots run from this thread's event loop, so peer_ and replies_ change while
        // spinUntil is waiting and need no lock.
        QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
            peer_ = server_.nextPendingConnection();
            QObject::connect(peer_, &QLocalSocket::readyRead, peer_, [this] { read(); });
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + "/QuorvelCore", {pipeName_});
        if (!qvbench::spinUntil([this] { return peer_ != nullptr; }, 10000)) return false;
        port_ = relayFreePort();
        const RelayJson init = {{"home-dir", home_.path().toStdString()}, {"version", 1}};
        // A call that times out returns null, which is not equal to true, so silence counts as
        // failure just like a refusal.
        if (call("initClash", init.dump()) != true) return false;
        QFile config(home_.filePath("config.yaml"));
        if (!config.open(QIODevice::WriteOnly)) return false;
        // The only rule matches everything and leads to the group Proxy, whose single member is
        // the SOCKS5 server at socksPort. Each connection to the mixed port therefore takes the
        // same way out.
        config.write("mixed-port: " + QByteArray::number(port_) +
                     "\nmode: rule\nproxies:\n  - {name: up, type: socks5, server: 127.0.0.1, port: " +
                     QByteArray::number(socksPort) +
                     "}\nproxy-groups:\n  - {name: Proxy, type: select, proxies: [up]}\nrules:\n"
                     "  - MATCH,Proxy\n");
        // Closing flushes the text, so the file is complete before setupConfig is sent.
        config.close();
        const RelayJson setup = {{"selected-map", RelayJson::object()}, {"test-url", "http://127.0.0.1:9/"}};
        if (call("setupConfig", setup.dump()) != "") return false;
        return call("startListener", nullptr) == true;
    }
    ~RelayCore() {
        // The process is ended here, before the members go, so the home directory and the pipe
        // outlive it.
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    // The core's resident memory in bytes, from /proc.
    qint64 resident() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        // A line such as "VmRSS:   12345 kB" loses its first six characters and the padding, and
        // the first word left is 12345. Times 1024 that is 12,641,280 bytes. If the file can't be
        // opened or has no such line, the result is 0.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return 0;
    }

private:
    // Sends one request and waits up to ten seconds for read() to file the reply carrying the same
    // id. The counter makes each id unique, so a late reply to an earlier call can't be taken for
    // this one. Both a timeout and a reply without data give null.
    RelayJson call(const std::string& method, const RelayJson& data) {
        const std::string id = method + "#" + std::to_string(++counter_);
        const RelayJson action = {{"method", method}, {"data", data}, {"id", id}};
        peer_->write(
            qv::pipe::encodeFrame(qv::pipe::FrameType::data, QByteArray::fromStdString(action.dump())));
        if (!qvbench::spinUntil([&] { return replies_.count(id) > 0; }, 10000)) return nullptr;
        return replies_.at(id).value("data", RelayJson());
    }
    void read() {
        // One readyRead may bring part of a frame or several at once; the reader keeps what is
        // incomplete until more bytes arrive, and the loop takes out every frame that is whole.
        reader_.feed(peer_->readAll());
        while (auto frame = reader_.next()) {
            // With exceptions turned off, malformed text yields a discarded value, which fails the
            // is_object test. The key is checked before at() because at() throws when it is
            // missing.
            RelayJson message = RelayJson::parse(frame->payload.toStdString(), nullptr, false);
            if (message.is_object() && message.contains("id") && message.at("id").is_string() &&
                message.at("id") != "")
                replies_[message.at("id").get<std::string>()] = message;
        }
    }

    QTemporaryDir home_;
    QString pipeName_;
    QLocalServer server_;
    QLocalSocket* peer_ = nullptr;
    QProcess process_;
    qv::pipe::FrameReader reader_;
    std::map<std::string, RelayJson> replies_;
    int counter_ = 0;
    quint16 port_ = 0;
};

// Runs microsocks on a free loopback port for as long as the object lives.
struct RelayMicrosocks {
    bool start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
        if (program.isEmpty()) return false;
        port = relayFreePort();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, {"-i", "127.0.0.1", "-p", QString::number(port)});
        // waitForStarted only tells that the program was launched, not that it listens yet, so
        // short trial connections are made until one succeeds or five seconds pass.
        return process.waitForStarted(5000) && qvbench::spinUntil(
                                                   [&] {
                                                       QTcpSocket probe;
                                                       probe.connectToHost(QHostAddress::LocalHost, port);
                                                       return probe.waitForConnected(200);
                                                   },
                                                   5000);
    }
    ~RelayMicrosocks() {
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
    quint16 port = 0;
};

// Seconds until the sink has everything one connection through socksPort sent.
double relayTransfer(RelaySink& sink, quint16 socksPort, qint64 bytes) {
    // The sink's count runs on from earlier transfers, so progress is the difference from this
    // reading. Nothing else may be sending to the sink meanwhile, or its bytes would count as this
    // transfer's.
    const qint64 before = sink.received();
    const auto start = std::chrono::steady_clock::now();
    const int fd = relayOpenSocks(socksPort, sink.port());
    if (fd < 0 || !relaySend(fd, bytes)) return -1;
    // The last write returning only means the bytes are in a socket buffer. Waiting for the sink's
    // count times their whole way through the proxy; the SOCKS5 handshake is inside the time as
    // well.
    while (sink.received() - before < bytes)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return seconds;
}

void BM_CoreRelayThroughputBesideDirect(benchmark::State& state) {
    RelayMicrosocks socks;
    if (!socks.start()) return state.SkipWithError("microsocks is not installed");
    RelayCore core;
    if (!core.start(socks.port)) return state.SkipWithError("the stand-in core did not start");
    RelaySink sink;
    double direct = 0, through = 0;
    for (auto _ : state) {
        // Direct goes first, then the same amount through the core, which itself goes on to
        // microsocks, so the difference between the two is the cost of the extra hop. Only the
        // second time is reported as the iteration's time.
        direct = relayTransfer(sink, socks.port, kRelayBytes);
        through = relayTransfer(sink, core.port(), kRelayBytes);
        if (direct <= 0 || through <= 0) return state.SkipWithError("a transfer broke");
        state.SetIterationTime(through);
    }
    const double mib = double(kRelayBytes) / (1 << 20);
    state.counters["direct_MiB_per_s"] = mib / direct;
    state.counters["core_MiB_per_s"] = mib / through;
    // Times are inverse to speeds: 1 s direct against 2 s through the core gives 0.5, half the
    // direct speed.
    state.counters["core_share_of_direct"] = direct / through;
    state.counters["core_rss_MB"] = double(core.resident()) / 1e6;
}
BENCHMARK(BM_CoreRelayThroughputBesideDirect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CoreRelay200ConcurrentConnections(benchmark::State& state) {
    constexpr int kConnections = 200;
    RelayMicrosocks socks;
    if (!socks.start()) return state.SkipWithError("microsocks is not installed");
    RelayCore core;
    if (!core.start(socks.port)) return state.SkipWithError("the stand-in core did not start");
    RelaySink sink;
    // Taken before any client connects, as the base to compare the peak with.
    const qint64 idle = core.resident();
    qint64 peak = idle;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> open{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kConnections; ++i) {
            // The closures hold references to stop, open, core and sink, which is why all threads
            // are joined before the iteration's scope ends.
            clients.emplace_back([&] {
                const int fd = relayOpenSocks(core.port(), sink.port());
                if (fd < 0) return;
                ++open;
                // One chunk per call lets a client look at stop after every 256 KiB.
                while (!stop && relaySend(fd, qint64(kRelayChunk))) {
                }
                ::close(fd);
            });
        }
        // Read after the clients have been launched, so what arrived while the threads were being
        // created is left out of the rate.
        const qint64 before = sink.received();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Sampling every 50 ms gives at most about a hundred readings in the five seconds; the
            // peak is the highest of these.
            peak = std::max(peak, core.resident());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (auto& t : clients)
            t.join();
        // Counts the handshakes that succeeded, so a value below 200 shows that the load was
        // smaller than intended.
        state.counters["connections"] = open.load();
        state.counters["MiB_per_s_all"] = double(sink.received() - before) / (1 << 20) / seconds;
    }
    state.counters["core_rss_idle_MB"] = double(idle) / 1e6;
    state.counters["core_rss_peak_MB"] = double(peak) / 1e6;
}
BENCHMARK(BM_CoreRelay200ConcurrentConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return qvbench::runWithCoreApplication(argc, argv);
}
