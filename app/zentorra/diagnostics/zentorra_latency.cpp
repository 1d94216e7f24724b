/*
 * Measures the round trip to a list of sites, preferably on one warm connection through the local
 * mixed port. For that a socket is opened to the proxy, tunnelled with CONNECT, switched to TLS
 * and reused for three HEAD requests; each step needs the one before it. If this yields no time,
 * ping falls back to timed probes. The socket waits share one pattern: signals complete a
 * Completion, a time limit bounds it, and the connections are dropped afterwards. pingBounded runs
 * the pings on two workers that fill one shared list by index.
 */
#include "zentorra/diagnostics/zentorra_latency.h"

#include "base/completion.h"
#include "l10n/app_localizations.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

// Limits each wait on its own, not the whole measurement, so one warm attempt can take much longer
// than 8 s. Only the CONNECT reply has to fit into it as a whole.
constexpr int kLatencyStepMs = 8'000;

enum class LatencyWait { bytes, ended, silent };

// Waits until the socket has unread bytes, ends or fails, or ms pass in silence.
QCoro::Task<LatencyWait> latencyBytesArrive(QAbstractSocket& socket, int ms) {
    // Data that has already arrived raises no new readyRead, so waiting for it would end in
    // silence. Checking it before the state also lets the last bytes of a closed socket be read.
    if (socket.bytesAvailable() > 0) co_return LatencyWait::bytes;
    if (socket.state() != QAbstractSocket::ConnectedState) co_return LatencyWait::ended;
    Completion<LatencyWait> arrived;
    // Queued: the waiter may end the socket, which must not happen inside its own signal.
    const auto a = QObject::connect(
        &socket, &QIODevice::readyRead, &socket,
        [arrived]() mutable { arrived.complete(LatencyWait::bytes); }, Qt::QueuedConnection);
    const auto b = QObject::connect(
        &socket, &QAbstractSocket::disconnected, &socket,
        [arrived]() mutable { arrived.complete(LatencyWait::ended); }, Qt::QueuedConnection);
    // A closing peer is reported as an error while the state still reads connected.
    const auto c = QObject::connect(
        &socket, &QAbstractSocket::errorOccurred, &socket,
        [arrived]() mutable { arrived.complete(LatencyWait::ended); }, Qt::QueuedConnection);
    auto waiting = arrived.within(ms);
    const std::optional<LatencyWait> got = co_await waiting;
    // The socket outlives this wait; without these calls the handlers would pile up with every
    // further wait on it.
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
    // A peer may send its last bytes and close at once. Unread bytes therefore win over both the
    // end and the time limit.
    if (socket.bytesAvailable() > 0) co_return LatencyWait::bytes;
    co_return got.value_or(LatencyWait::silent);
}

// Completes true on `ok`, false on a socket error, none when ms pass.
template <typename Socket, typename Signal>
QCoro::Task<bool> latencySignalOrError(Socket& socket, Signal ok, int ms) {
    Completion<bool> done;
    const auto a = QObject::connect(
        &socket, ok, &socket, [done]() mutable { done.complete(true); }, Qt::QueuedConnection);
    const auto b = QObject::connect(
        &socket, &QAbstractSocket::errorOccurred, &socket, [done]() mutable { done.complete(false); },
        Qt::QueuedConnection);
    auto waiting = done.within(ms);
    const std::optional<bool> got = co_await waiting;
    QObject::disconnect(a);
    QObject::disconnect(b);
    // A wait that runs out has no value and reads as false, the same as a socket error.
    co_return got.value_or(false);
}

} // namespace

QList<LatencyTarget> domesticLatencyTargets() {
    const AppLocalizations& l10n = currentAppLocalizations();
    return {
        {l10n.ztBaidu(), QStringLiteral("https://www.baidu.com/favicon.ico")},
        {l10n.ztTaobao(), QStringLiteral("https://www.taobao.com/favicon.ico")},
        {l10n.ztBilibili(), QStringLiteral("https://www.bilibili.com/favicon.ico")},
        {l10n.ztWeChat(), QStringLiteral("https://res.wx.qq.com/a/wx_fed/assets/res/NTI4MWU5.ico")},
        {l10n.ztDouyin(), QStringLiteral("https://www.douyin.com/favicon.ico")},
    };
}

QList<LatencyTarget> internationalLatencyTargets() {
    return {
        {QStringLiteral("Cloudflare"), QStringLiteral("https://www.cloudflare.com/cdn-cgi/trace")},
        {QStringLiteral("Google"), QStringLiteral("https://www.google.com/generate_204")},
        {QStringLiteral("YouTube"), QStringLiteral("https://i.ytimg.com/generate_204")},
        {QStringLiteral("jsDelivr"),
         QStringLiteral("https://cdn.jsdelivr.net/npm/latency-test@1.0.0/generate_200")},
    };
}

QCoro::Task<bool> zentorraConnectTunnel(QAbstractSocket& socket, QString host, int port) {
    const QByteArray authority = host.toUtf8() + ':' + QByteArray::number(port);
    socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    QElapsedTimer since;
    since.start();
    QByteArray head;
    while (true) {
        // One budget covers the whole reply, however many pieces it comes in: if a piece without
        // the blank line arrives after 3000 ms, the next wait gets 5000 ms.
        const int left = kLatencyStepMs - int(since.elapsed());
        if (left <= 0) co_return false;
        auto waiting = latencyBytesArrive(socket, left);
        if (co_await std::move(waiting) != LatencyWait::bytes) co_return false;
        // Only the reply head is taken; what follows it belongs to nobody.
        head += socket.readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) continue;
        // "HTTP/1.1 200 Connection established" passes; a 407 or 502 reply means there is no
        // tunnel.
        static const QRegularExpression kOk(QStringLiteral("^HTTP/1\\.[01] 200"));
        co_return kOk.match(QString::fromLatin1(head.left(end))).hasMatch();
    }
}

QCoro::Task<std::optional<int>> zentorraWarmRtt(int mixedPort, QString url, QSslConfiguration tls) {
    const QUrl parsed(url);
    const QString host = parsed.host();
    const int port = parsed.port(443);
    QByteArray target = parsed.path(QUrl::FullyEncoded).toUtf8();
    // A request line needs a path, so a URL without one asks for "/".
    if (target.isEmpty()) target = "/";
    if (parsed.hasQuery()) target += '?' + parsed.query(QUrl::FullyEncoded).toUtf8();
    if (host.isEmpty() || mixedPort < 1 || mixedPort > 65535) co_return std::nullopt;

    QSslSocket socket;
    socket.setSslConfiguration(tls);
    socket.setPeerVerifyName(host);
    // A plain connection first: CONNECT must reach the proxy unencrypted, and TLS starts only once
    // the tunnel stands.
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(mixedPort));
    auto connecting = latencySignalOrError(socket, &QAbstractSocket::connected, kLatencyStepMs);
    if (!co_await std::move(connecting)) co_return std::nullopt;
    auto tunnelling = zentorraConnectTunnel(socket, host, port);
    if (!co_await std::move(tunnelling)) co_return std::nullopt;
    // In TLS the client speaks first, so bytes still unread here are no part of the handshake.
    socket.readAll();
    socket.startClientEncryption();
    auto encrypting = latencySignalOrError(socket, &QSslSocket::encrypted, kLatencyStepMs);
    if (!co_await std::move(encrypting)) co_return std::nullopt;

    const QByteArray request = "HEAD " + target + " HTTP/1.1\r\nHost: " + host.toUtf8() +
                               "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n";
    std::optional<int> best;
    QByteArray buffer;
    // Pass 0 is run but not counted. Passes of 180, 62 and 58 ms give 58.
    for (int pass = 0; pass < 3; ++pass) {
        QElapsedTimer watch;
        watch.start();
        // At this point best is none in passes 0 and 1, and the time of pass 1 in pass 2.
        if (socket.write(request) != request.size()) co_return best;
        socket.flush();
        qsizetype end = -1;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            auto waiting = latencyBytesArrive(socket, kLatencyStepMs);
            const LatencyWait got = co_await std::move(waiting);
            // Ended before a whole reply head: what was counted stands; a silent peer is no answer.
            if (got == LatencyWait::silent) co_return std::nullopt;
            if (got == LatencyWait::ended) co_return best;
            buffer += socket.readAll();
        }
        // A HEAD reply has no body, so the blank line ends it and the next pass can look for its
        // own reply head in the same buffer.
        buffer.remove(0, end + 4);
        const int ms = int(watch.elapsed());
        if (pass > 0) best = best ? std::min(*best, ms) : ms;
    }
    socket.abort();
    co_return best;
}

QCoro::Task<std::optional<int>> DetectionService::ping(QString url) {
    if (mixedPort_ > 0 && url.startsWith(QLatin1String("https://"))) {
        auto warm = zentorraWarmRtt(mixedPort_, url, tls_);
        const std::optional<int> rtt = co_await std::move(warm);
        // No warm result is not yet a failure: the plain probes below still get their chance.
        if (rtt) co_return rtt;
    }
    ProbeOptions options;
    options.receiveMs = 6'000;
    // Warms the kept-alive connection; the first reply ends the warm-up.
    for (int i = 0; i < 3; ++i) {
        auto warming = probe(url, options);
        const ProbeReply reply = co_await std::move(warming);
        if (reply.status) break;
    }
    std::optional<int> best;
    // The better of two probes counts, and one without a status is left out: no reply and then 90
    // ms gives 90. These run even if every warm-up probe failed.
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer watch;
        watch.start();
        auto measuring = probe(url, options);
        const ProbeReply reply = co_await std::move(measuring);
        const int ms = int(watch.elapsed());
        if (reply.status) best = best ? std::min(*best, ms) : ms;
    }
    co_return best;
}

QCoro::Task<QList<LatencyResult>> pingBounded(std::shared_ptr<DetectionProbes> probes,
                                              QList<LatencyTarget> targets, std::function<bool()> alive) {
    // The list gets its full length before any worker starts, so workers only write to their own
    // entry. Targets not taken because alive said no keep their name and have no time.
    auto results = std::make_shared<QList<LatencyResult>>();
    for (const LatencyTarget& t : targets)
        results->append(LatencyResult{t.name, std::nullopt});
    // The captures live in this lambda object and not in the coroutine it starts, so the object
    // must exist until its tasks have ended.
    auto job = [probes, targets, results](int index) -> QCoro::Task<void> {
        auto pinging = probes->ping(targets[index].url);
        (*results)[index].ms = co_await std::move(pinging);
    };
    auto running = runBounded(int(targets.size()), 2, job, alive);
    co_await std::move(running);
    co_return *results;
}

} // namespace qv
