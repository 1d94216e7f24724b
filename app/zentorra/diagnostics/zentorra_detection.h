#pragma once

// The probes of the detection page: the exit address, the streaming and AI unlock checks, the split-routing
// test and the latency probe, all sent through the core's mixed port so that they take the user's path.
// Nothing here fails outward: a network failure is part of the result. The verdicts are pure functions of
// the replies, so that they can be judged on recorded replies.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qv {

enum class UnlockStatus { idle, loading, yes, no, na, error };

struct UnlockResult {
    QString name;
    UnlockStatus status = UnlockStatus::idle;
    QString region; // two capitals, or empty
    QString note;
    bool operator==(const UnlockResult&) const = default;
};

struct ExitIpInfo {
    QString ip;
    QString countryCode;
    QString country;
    QString city;
    QString isp;
    bool operator==(const ExitIpInfo&) const = default;
};

struct SplitRouteResult {
    QString name;
    bool domestic = false;
    QString country; // two letters, "XX" or empty
    bool ok = false;
    bool operator==(const SplitRouteResult&) const = default;
};

// One probe's reply: the body as text and the status; no status when no reply came.
struct ProbeReply {
    QString body;
    std::optional<int> status;
    QByteArray location; // the "location" header, for redirects that are not followed
    bool operator==(const ProbeReply&) const = default;
};

// The origins the probes talk to (scheme and host, no path). The defaults are the public services; tests
// point them at loopback servers of their own.
struct DetectionEndpoints {
    QString ipLookupA = QStringLiteral("https://ipwho.is");
    QString ipLookupB = QStringLiteral("https://ipapi.co");
    QString ipLookupC = QStringLiteral("https://api.ip.sb");
    QString youtube = QStringLiteral("https://www.youtube.com");
    QString netflixApi = QStringLiteral("https://api.fast.com");
    QString netflix = QStringLiteral("https://www.netflix.com");
    QString disney = QStringLiteral("https://www.disneyplus.com");
    QString chatgpt = QStringLiteral("https://chatgpt.com");
    QString openaiApi = QStringLiteral("https://api.openai.com");
    QString claude = QStringLiteral("https://claude.ai");
    QString spotify = QStringLiteral("https://www.spotify.com");
    QString tiktok = QStringLiteral("https://www.tiktok.com");
    QString bilibiliApi = QStringLiteral("https://api.bilibili.com");
    QString cloudflare = QStringLiteral("https://www.cloudflare.com");
};

// The verdicts, each over the replies its check asked for.
namespace detect {
// Which exit-address lookup: A "/", B "/json/", C "/geoip".
enum class IpLookup { a, b, c };
// The lookup's answer, or none unless the reply is a 200 with a JSON object (and an "ip" is not required).
std::optional<ExitIpInfo> parseExitIp(IpLookup lookup, const ProbeReply& reply);
// The YouTube page read so far; none while no marker decides (and the text is not yet too long).
std::optional<UnlockResult> youtubeVerdict(const QString& latin1TextSoFar);
UnlockResult netflixVerdict(const ProbeReply& speedTest, const ProbeReply& title);
UnlockResult disneyVerdict(const ProbeReply& home); // a failure has no status
UnlockResult chatgptVerdict(const ProbeReply& trace, const std::optional<ProbeReply>& compliance);
UnlockResult claudeVerdict(const ProbeReply& trace);
UnlockResult spotifyVerdict(const ProbeReply& selector);
UnlockResult tiktokVerdict(const ProbeReply& home);
// hkMoTw: the HK/MO/TW check, whose refusal means the mainland route went direct.
UnlockResult biliVerdict(const QString& name, bool hkMoTw, const ProbeReply& playUrl);
SplitRouteResult splitInternational(const QString& name, const ProbeReply& trace);
SplitRouteResult splitDomestic(const QString& name, const ProbeReply& zone);
// The first capture of pattern in text, or empty.
QString capture(const QString& text, const QString& pattern);
} // namespace detect

// The flag emoji of a two-letter code; "🌐" for anything else.
QString countryCodeToEmoji(const QString& code);

// Runs jobs 0..count-1 on `workers` asynchronous workers that share one next-index counter (each job writes
// its own slot); ends when every worker has. Workers stop taking jobs once `alive` says no.
QCoro::Task<void> runBounded(int count, int workers, std::function<QCoro::Task<void>(int index)> job,
                             std::function<bool()> alive = {});

// What the detection page asks of its probes; the page makes one per full run.
class DetectionProbes {
public:
    virtual ~DetectionProbes() = default;
    virtual QCoro::Task<std::optional<ExitIpInfo>> exitIp() = 0;
    // The nine unlock checks of `all`, by index.
    static constexpr int kUnlockChecks = 9;
    virtual QCoro::Task<UnlockResult> unlockCheck(int index) = 0;
    virtual QCoro::Task<QList<SplitRouteResult>> splitTest() = 0;
    // Milliseconds, or none when the target did not answer.
    virtual QCoro::Task<std::optional<int>> ping(QString url) = 0;
};

// The probes over HTTP through 127.0.0.1:mixedPort (direct when the port is below 1).
class DetectionService final : public DetectionProbes {
public:
    static constexpr char kUserAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
                                         "(KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36";
    // tls: the verification settings (the system's by default; tests add their own authority).
    explicit DetectionService(int mixedPort, DetectionEndpoints endpoints = {},
                              QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
    ~DetectionService() override;

    int mixedPort() const { return mixedPort_; }
    const DetectionEndpoints& endpoints() const { return endpoints_; }

    QCoro::Task<std::optional<ExitIpInfo>> exitIp() override;
    QCoro::Task<UnlockResult> unlockCheck(int index) override;
    QCoro::Task<QList<SplitRouteResult>> splitTest() override;
    QCoro::Task<std::optional<int>> ping(QString url) override;

    // One GET; every status is a reply unless it is at or above maxStatus. Any failure gives no status.
    struct ProbeOptions {
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool followRedirects = true;
        int maxStatus = 1000;
        int receiveMs = 8'000;
        // Called with the body read so far after each chunk; true ends the read (the reply then counts).
        std::function<bool(const QByteArray&)> onChunk;
    };
    QCoro::Task<ProbeReply> probe(QString url, ProbeOptions options);
    QCoro::Task<ProbeReply> probe(QString url) { return probe(std::move(url), ProbeOptions{}); }

    QCoro::Task<UnlockResult> youtubePremium();
    QCoro::Task<UnlockResult> netflix();
    QCoro::Task<UnlockResult> disney();
    QCoro::Task<UnlockResult> chatgpt();
    QCoro::Task<UnlockResult> claude();
    QCoro::Task<UnlockResult> spotify();
    QCoro::Task<UnlockResult> tiktok();
    QCoro::Task<UnlockResult> bili(bool hkMoTw);

private:
    int mixedPort_;
    DetectionEndpoints endpoints_;
    QSslConfiguration tls_;
    std::unique_ptr<QNetworkAccessManager> client_;
};

} // namespace qv
