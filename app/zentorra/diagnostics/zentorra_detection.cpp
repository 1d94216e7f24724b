/*
 * Asks public web services, mostly through the core's local mixed port, what they say of the
 * user's path, and turns their replies into results for display. Each check method builds its
 * requests, lets probe carry them out as a ProbeReply, and passes the replies to a verdict
 * function in detect, which touches no network. Failures travel as a reply without a status, so
 * the verdicts decide what a silent server means. All probes of one service share one network
 * manager, whose proxy is fixed at construction. runBounded is separate from this and spreads
 * numbered jobs over a few coroutines.
 */
#include "zentorra/diagnostics/zentorra_detection.h"

#include "base/completion.h"

#include "l10n/app_localizations.h"
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace qv {

namespace detect {

// The pattern must have a group 1. No match and an empty group both give an empty text, so callers
// only test isEmpty.
QString capture(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

namespace {

// A value of the lookup's answer as text; a missing one is empty.
QString detectJsonText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    // Numbers keep up to 16 significant digits, so 13335 becomes "13335" and not a rounded form.
    // Null, arrays and objects fall through to the empty text.
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 16);
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// A reply without a status matches no number, so callers need no test of their own for a failed
// probe.
bool statusIs(const ProbeReply& r, int status) {
    return r.status && *r.status == status;
}

UnlockResult unlock(const QString& name, UnlockStatus status, QString region = {}, QString note = {}) {
    return UnlockResult{name, status, std::move(region), std::move(note)};
}

} // namespace

// The three lookups share the keys for address, country code and city; only the country name and
// the provider sit elsewhere. An absent key leaves its field empty and does not reject the answer.
std::optional<ExitIpInfo> parseExitIp(IpLookup lookup, const ProbeReply& reply) {
    if (!statusIs(reply, 200)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    ExitIpInfo info;
    info.ip = detectJsonText(o.value(QLatin1String("ip")));
    info.countryCode = detectJsonText(o.value(QLatin1String("country_code")));
    info.city = detectJsonText(o.value(QLatin1String("city")));
    switch (lookup) {
    case IpLookup::a: {
        info.country = detectJsonText(o.value(QLatin1String("country")));
        const QJsonValue connection = o.value(QLatin1String("connection"));
        // A missing "connection" is accepted and leaves the provider empty, but one of another
        // type, null included, rejects the whole answer, and exitIp then asks the next lookup.
        if (!connection.isUndefined() && !connection.isObject()) return std::nullopt;
        info.isp = detectJsonText(connection.toObject().value(QLatin1String("isp")));
        break;
    }
    case IpLookup::b:
        info.country = detectJsonText(o.value(QLatin1String("country_name")));
        info.isp = detectJsonText(o.value(QLatin1String("org")));
        break;
    case IpLookup::c:
        info.country = detectJsonText(o.value(QLatin1String("country")));
        // "organization" is read only when the "isp" key is absent; an "isp" that is null still
        // wins and gives an empty provider.
        info.isp = o.contains(QLatin1String("isp")) ? detectJsonText(o.value(QLatin1String("isp")))
                                                    : detectJsonText(o.value(QLatin1String("organization")));
        break;
    }
    return info;
}

// Called again with a longer text after each chunk, so it must give none until something decides:
// the first value it returns ends the download.
std::optional<UnlockResult> youtubeVerdict(const QString& text) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString name = QStringLiteral("YouTube Premium");
    if (text.contains(QLatin1String("www.google.cn")))
        return unlock(name, UnlockStatus::no, QStringLiteral("CN"), l10n.ztRegionNotSupported());
    // The refusals are tested before the region code, so a text that holds both at this point
    // counts as refused.
    if (text.contains(QLatin1String("Premium is not available")) ||
        text.contains(QLatin1String("not available in your country")))
        return unlock(name, UnlockStatus::no, {}, l10n.ztRegionNotSupported());
    // For example "INNERTUBE_CONTEXT_GL": "JP" gives yes with region JP. The shorter "GL" key is
    // tried only when the first pattern finds nothing, and it allows no spaces around the colon.
    QString gl = capture(text, QStringLiteral(R"re("INNERTUBE_CONTEXT_GL"\s*:\s*"([A-Z]{2})")re"));
    if (gl.isEmpty()) gl = capture(text, QStringLiteral(R"re("GL":"([A-Z]{2})")re"));
    if (!gl.isEmpty()) return unlock(name, UnlockStatus::yes, gl);
    // Bounds both the download and the repeated scans. At exactly 120000 characters the reading
    // still goes on; one more ends it as an error.
    if (text.size() > 120'000) return unlock(name, UnlockStatus::error, {}, l10n.ztCheckFailed());
    return std::nullopt;
}

UnlockResult netflixVerdict(const ProbeReply& speedTest, const ProbeReply& title) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString name = QStringLiteral("Netflix");
    // The region comes from the speed test alone and the verdict from the title page alone, so a
    // failed speed test only leaves the region empty. [^}]* keeps the search inside the location
    // object: {"location":{"city":"X","country":"US"}} gives US.
    const QString region =
        statusIs(speedTest, 200)
            ? capture(speedTest.body,
                      QStringLiteral(R"re("location"\s*:\s*\{[^}]*"country"\s*:\s*"([A-Z]{2})")re"))
            : QString();
    // 0 stands for no reply; it matches none of the cases below and ends as a plain no without a
    // note.
    const int status = title.status.value_or(0);
    if (status == 200 || status == 301 || status == 302) return unlock(name, UnlockStatus::yes, region);
    // A missing title still counts as unlocked, with a note that limits it to originals.
    if (status == 404) return unlock(name, UnlockStatus::yes, region, l10n.ztOriginalsOnly());
    if (status == 403) return unlock(name, UnlockStatus::no, {}, l10n.ztRegionBlocked());
    return unlock(name, UnlockStatus::no);
}

UnlockResult disneyVerdict(const ProbeReply& home) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString name = QStringLiteral("Disney+");
    const int status = home.status.value_or(0);
    if (status == 200) return unlock(name, UnlockStatus::yes);
    // Needs a reply whose redirect was not followed, since the target address is the evidence: a
    // 302 to a path with "unavailable" is a no, while a 302 to anywhere else falls through to the
    // error below, as does a missing reply.
    if (status >= 300 && status <= 399 &&
        QString::fromLatin1(home.location).toLower().contains("unavailable"))
        return unlock(name, UnlockStatus::no, {}, l10n.ztRegionRestricted());
    return unlock(name, UnlockStatus::error, {}, l10n.ztCheckFailed());
}

// A missing compliance reply is no refusal; the region list then decides alone.
UnlockResult chatgptVerdict(const ProbeReply& trace, const std::optional<ProbeReply>& compliance) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString name = QStringLiteral("ChatGPT");
    if (!statusIs(trace, 200)) return unlock(name, UnlockStatus::no);
    const QString region = capture(trace.body, QStringLiteral("loc=([A-Z]{2})"));
    // Only the presence of a status is asked, not its value, because the marker may come in the
    // body of an error such as 403.
    if (compliance && compliance->status &&
        compliance->body.toLower().contains(QLatin1String("unsupported_country")))
        return unlock(name, UnlockStatus::no, region, l10n.ztRegionNotSupported());
    static const QStringList kRefused = {"CN", "RU", "KP", "IR", "SY", "CU", "HK"};
    // An empty region is not in the list, so a trace without a "loc=" entry ends as yes with no
    // region.
    if (kRefused.contains(region)) return unlock(name, UnlockStatus::no, region, l10n.ztRegionNotSupported());
    return unlock(name, UnlockStatus::yes, region);
}

// Judged like ChatGPT but on the trace alone, and with a region list of its own; the two lists
// differ and are kept separately.
UnlockResult claudeVerdict(const ProbeReply& trace) {
    const QString name = QStringLiteral("Claude");
    if (!statusIs(trace, 200)) return unlock(name, UnlockStatus::no);
    const QString region = capture(trace.body, QStringLiteral("loc=([A-Z]{2})"));
    static const QStringList kRefused = {"AF", "BY", "CN", "CU", "HK", "IR", "KP", "MO", "RU", "SY"};
    if (kRefused.contains(region))
        return unlock(name, UnlockStatus::no, region, currentAppLocalizations().ztRegionRestricted());
    return unlock(name, UnlockStatus::yes, region);
}

UnlockResult spotifyVerdict(const ProbeReply& selector) {
    const QString name = QStringLiteral("Spotify");
    const int status = selector.status.value_or(0);
    // Only these two statuses carry the region note. Other errors, and a missing reply as 0, end
    // in the plain no at the bottom.
    if (status == 403 || status == 451)
        return unlock(name, UnlockStatus::no, {}, currentAppLocalizations().ztRegionRestricted());
    if (status >= 200 && status <= 399)
        return unlock(name, UnlockStatus::yes,
                      capture(selector.body, QStringLiteral(R"re("countryCode"\s*:\s*"([A-Z]{2})")re")));
    return unlock(name, UnlockStatus::no);
}

UnlockResult tiktokVerdict(const ProbeReply& home) {
    const QString name = QStringLiteral("TikTok");
    // Any HTTP status counts as reachable, 404 or 503 included; only a missing reply is a no. The
    // region is an extra and may stay empty.
    if (!home.status) return unlock(name, UnlockStatus::no);
    return unlock(name, UnlockStatus::yes,
                  capture(home.body, QStringLiteral(R"re("region"\s*:\s*"([A-Z]{2})")re")));
}

UnlockResult biliVerdict(const QString& name, bool hkMoTw, const ProbeReply& playUrl) {
    const AppLocalizations& l10n = currentAppLocalizations();
    // The decision rests on the first "code" number in the body, not on the HTTP status. It is
    // compared as text, sign included. A failed probe has an empty body, so no code is found and
    // the result is an error.
    const QString code = capture(playUrl.body, QStringLiteral(R"re("code"\s*:\s*(-?\d+))re"));
    if (code == QLatin1String("0")) return unlock(name, UnlockStatus::yes);
    if (code == QLatin1String("-10403")) {
        // Refused outside the mainland's reach: for the HK/MO/TW check the rules sent it direct.
        if (hkMoTw) return unlock(name, UnlockStatus::na, {}, l10n.ztBiliHkNaNote());
        return unlock(name, UnlockStatus::no, {}, l10n.ztRegionRestricted());
    }
    return unlock(name, UnlockStatus::error, {}, l10n.ztCheckFailed());
}

SplitRouteResult splitInternational(const QString& name, const ProbeReply& trace) {
    if (!statusIs(trace, 200)) return SplitRouteResult{name, false, {}, false};
    const QString country = capture(trace.body, QStringLiteral("loc=([A-Z]{2})"));
    // A 200 without a country is not ok either: the route counts as international only when a
    // country is known and is not CN. "loc=US" gives US and ok, "loc=CN" gives CN and not ok.
    return SplitRouteResult{name, false, country, !country.isEmpty() && country != QLatin1String("CN")};
}

SplitRouteResult splitDomestic(const QString& name, const ProbeReply& zone) {
    if (!statusIs(zone, 200)) return SplitRouteResult{name, true, {}, false};
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"re("country"\s*:\s*"([^"]*)")re")).match(zone.body);
    const QString text = m.hasMatch() ? m.captured(1) : QString();
    // The answer holds a country name, not a code, so it is searched for the name in either
    // language. Another name becomes "XX" and a missing or empty one stays empty; neither is ok.
    const bool ok = text.contains(QStringLiteral("中国")) || text.contains(QLatin1String("China"));
    return SplitRouteResult{
        name, true, ok ? QStringLiteral("CN") : (text.isEmpty() ? QString() : QStringLiteral("XX")), ok};
}

} // namespace detect

QString countryCodeToEmoji(const QString& code) {
    const QString upper = code.toUpper();
    const QString globe = QStringLiteral("🌐");
    if (upper.size() != 2) return globe;
    // 'A' is 65, so digits and most punctuation fall out here and get the globe.
    if (upper[0].unicode() <= 64 || upper[1].unicode() <= 64) return globe;
    QString out;
    for (const QChar c : upper) {
        // Shifts 'A' (65) to 127462, U+1F1E6, the first regional indicator; two of these in a row
        // are shown as a flag. "jp" becomes "JP", then 74 and 80 become U+1F1EF and U+1F1F5. These
        // lie above U+FFFF, hence fromUcs4 and not a single QChar.
        const char32_t point = char32_t(c.unicode()) + 127397;
        out += QString::fromUcs4(&point, 1);
    }
    return out;
}

QCoro::Task<void> runBounded(int count, int workers, std::function<QCoro::Task<void>(int index)> job,
                             std::function<bool()> alive) {
    if (count <= 0) co_return;
    // One counter for all workers, without a lock: it relies on the workers being resumed on one
    // thread.
    auto next = std::make_shared<int>(0);
    // Each worker is a coroutine of its own; its frame keeps what it needs as parameters.
    auto worker = [](std::shared_ptr<int> next, int count, std::function<QCoro::Task<void>(int)> job,
                     std::function<bool()> alive) -> QCoro::Task<void> {
        // alive is asked only between jobs, so a job already running is finished. An empty alive
        // means no early stop.
        while (*next < count && (!alive || alive())) {
            // The index is read and advanced before the next suspension, so no two workers get the
            // same job. With 5 jobs and 2 workers, the workers start on 0 and 1, and whichever
            // ends first takes 2.
            const int index = (*next)++;
            auto running = job(index);
            co_await std::move(running);
        }
    };
    // At least one worker, and no more than there are jobs: 9 workers for 3 jobs give 3, and 0
    // workers give 1.
    const int n = std::max(1, std::min(workers, count));
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        tasks.push_back(worker(next, count, job, alive));
    // The workers already run from the moment they were created; this loop only waits for each to
    // end, so the order of waiting does not slow them.
    for (auto& task : tasks)
        co_await std::move(task);
}

DetectionService::DetectionService(int mixedPort, DetectionEndpoints endpoints, QSslConfiguration tls)
    : mixedPort_(mixedPort), endpoints_(std::move(endpoints)), tls_(std::move(tls)),
      client_(std::make_unique<QNetworkAccessManager>()) {
    // The probes measure the user's path: through the mixed port, never the process-wide choice.
    client_->setProxy(mixedPort_ >= 1 ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                      quint16(mixedPort_))
                                      : QNetworkProxy(QNetworkProxy::NoProxy));
    // probe still reads status, headers and body after the finished signal, and it disposes of the
    // reply itself.
    client_->setAutoDeleteReplies(false);
}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// full type to delete it.
DetectionService::~DetectionService() = default;

// Sends one GET, suspends until it finishes and sorts the outcome into a reply or a ProbeReply
// without a status. The options are taken by value, so they live in the coroutine's frame for as
// long as the handlers below refer to them.
QCoro::Task<ProbeReply> DetectionService::probe(QString url, ProbeOptions options) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", kUserAgent);
    for (const auto& [name, value] : options.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                 : QNetworkRequest::ManualRedirectPolicy);
    // No reply byte for this long ends the request, connecting included.
    request.setTransferTimeout(options.receiveMs);
    request.setSslConfiguration(tls_);

    // The reply belongs to the network manager; the guarded pointer turns null if it is deleted
    // during the wait.
    QPointer<QNetworkReply> reply = client_->get(request);
    auto body = std::make_shared<QByteArray>();
    auto stopped = std::make_shared<bool>(false);
    Completion<> done;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, stopped, &options] {
        *body += reply->readAll();
        // The callback sees the whole body so far and not just the new bytes, so a marker split
        // between two chunks is still found. Once it has said true it is not asked again.
        if (options.onChunk && !*stopped && options.onChunk(*body)) {
            *stopped = true;
            // The abort leaves an error on the reply; the flag set just before marks it as wanted,
            // so that it is not taken for a failure after the wait.
            reply->abort();
        }
    });
    // Queued, so that the coroutine resumes from the event loop and not inside the signal, which
    // abort can raise from within the handler above.
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    co_await done;
    ProbeReply out;
    if (!reply) co_return out;
    if (!*stopped && reply->isOpen()) *body += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status with an error of its own (404, 503) is a reply; a failure below the HTTP level (no
    // connection, the time limit, TLS, the proxy's refusal) is none, even after the headers came.
    const QNetworkReply::NetworkError error = reply->error();
    // Qt numbers its errors by layer: below 200 are connection and proxy errors, from 200 on those
    // of content and server. A 404 is error 203 with a valid status and counts as a reply; an
    // unknown host is error 3 and does not.
    const bool failed = !*stopped && error != QNetworkReply::NoError && (error < 200 || !status.isValid());
    // maxStatus is exclusive: with 500, a 499 is a reply and a 500 leaves the status empty.
    if (!failed && status.isValid() && status.toInt() < options.maxStatus) {
        out.status = status.toInt();
        out.body = QString::fromUtf8(*body);
        out.location = reply->rawHeader("location");
    } else if (*stopped) {
        // Reached when a stopped read has no usable status or one at or above the limit. It still
        // counts as a reply, but its body stays empty.
        out.status = status.isValid() ? status.toInt() : 0;
    }
    // Drops the handlers that refer to this frame's options before the frame ends; the reply
    // itself is deleted later, from the event loop.
    reply->disconnect();
    reply->deleteLater();
    co_return out;
}

QCoro::Task<std::optional<ExitIpInfo>> DetectionService::exitIp() {
    std::array<std::pair<detect::IpLookup, QString>, 3> lookups = {{
        {detect::IpLookup::a, endpoints_.ipLookupA + QStringLiteral("/")},
        {detect::IpLookup::b, endpoints_.ipLookupB + QStringLiteral("/json/")},
        {detect::IpLookup::c, endpoints_.ipLookupC + QStringLiteral("/geoip")},
    }};
    // The order is drawn anew on each call, so repeated calls may name a different provider or
    // city for the same address.
    std::shuffle(lookups.begin(), lookups.end(), *QRandomGenerator::global());
    for (const auto& [kind, url] : lookups) {
        auto asking = probe(url);
        const ProbeReply reply = co_await std::move(asking);
        const std::optional<ExitIpInfo> info = detect::parseExitIp(kind, reply);
        // parseExitIp accepts an answer without an address, so that is checked here; such a lookup
        // is passed over like a failed one, and the next is asked only then.
        if (info && !info->ip.isEmpty()) co_return *info;
    }
    co_return std::nullopt;
}

// Not a coroutine itself: it hands on the chosen check's task. The index fixes the order of the
// checks, and 8 is the HK/MO/TW one, which the default case covers.
QCoro::Task<UnlockResult> DetectionService::unlockCheck(int index) {
    switch (index) {
    case 0:
        return youtubePremium();
    case 1:
        return netflix();
    case 2:
        return disney();
    case 3:
        return chatgpt();
    case 4:
        return claude();
    case 5:
        return spotify();
    case 6:
        return tiktok();
    case 7:
        return bili(false);
    default:
        return bili(true);
    }
}

QCoro::Task<UnlockResult> DetectionService::youtubePremium() {
    // Shared with the callback, because the verdict is reached during the download and not from
    // the finished reply.
    auto decided = std::make_shared<std::optional<UnlockResult>>();
    ProbeOptions options;
    // The refusal phrases in youtubeVerdict are English, so English is asked for in the cookie,
    // the header and the query alike.
    options.headers = {{"Cookie", "SOCS=CAI; PREF=hl=en"}, {"Accept-Language", "en-US,en;q=0.9"}};
    options.receiveMs = 15'000;
    // Latin-1 maps each byte to one character, so a UTF-8 sequence cut off at the end of a chunk
    // does no harm; the markers are plain ASCII.
    options.onChunk = [decided](const QByteArray& bytes) {
        *decided = detect::youtubeVerdict(QString::fromLatin1(bytes));
        return decided->has_value();
    };
    auto reading = probe(endpoints_.youtube + QStringLiteral("/premium?hl=en"), options);
    co_await std::move(reading);
    // A verdict reached before the connection failed still holds. Without one, the page either
    // failed or ended before any marker was found, and both are an error.
    if (*decided) co_return **decided;
    co_return UnlockResult{QStringLiteral("YouTube Premium"),
                           UnlockStatus::error,
                           {},
                           currentAppLocalizations().ztCheckFailed()};
}

QCoro::Task<UnlockResult> DetectionService::netflix() {
    auto speed = probe(endpoints_.netflixApi + QStringLiteral("/netflix/speedtest/v2?https=true&token="
                                                              "Lp4Tq9WzR2kX7nBv3HsJ8cYd5GmF1aQe&urlCount=1"));
    const ProbeReply speedTest = co_await std::move(speed);
    // The title is asked for even when the speed test failed, since it alone decides the verdict.
    auto titling = probe(endpoints_.netflix + QStringLiteral("/title/81280792"));
    const ProbeReply title = co_await std::move(titling);
    co_return detect::netflixVerdict(speedTest, title);
}

QCoro::Task<UnlockResult> DetectionService::disney() {
    ProbeOptions options;
    // The redirect must arrive as the reply itself, as disneyVerdict reads its target address.
    options.followRedirects = false;
    options.maxStatus = 500;
    auto reading = probe(endpoints_.disney + QStringLiteral("/"), options);
    const ProbeReply home = co_await std::move(reading);
    co_return detect::disneyVerdict(home);
}

QCoro::Task<UnlockResult> DetectionService::chatgpt() {
    auto tracing = probe(endpoints_.chatgpt + QStringLiteral("/cdn-cgi/trace"));
    const ProbeReply trace = co_await std::move(tracing);
    std::optional<ProbeReply> compliance;
    // Without a 200 the verdict is no whatever the second reply says, so it is not asked for. An
    // empty status compares unequal to 200.
    if (trace.status == 200) {
        auto asking = probe(endpoints_.openaiApi + QStringLiteral("/compliance/cookie_requirements"));
        compliance = co_await std::move(asking);
    }
    co_return detect::chatgptVerdict(trace, compliance);
}

QCoro::Task<UnlockResult> DetectionService::claude() {
    auto tracing = probe(endpoints_.claude + QStringLiteral("/cdn-cgi/trace"));
    const ProbeReply trace = co_await std::move(tracing);
    co_return detect::claudeVerdict(trace);
}

QCoro::Task<UnlockResult> DetectionService::spotify() {
    auto asking = probe(endpoints_.spotify +
                        QStringLiteral("/api/content/v1/country-selector?platform=web&format=json"));
    const ProbeReply selector = co_await std::move(asking);
    co_return detect::spotifyVerdict(selector);
}

QCoro::Task<UnlockResult> DetectionService::tiktok() {
    auto asking = probe(endpoints_.tiktok + QStringLiteral("/"));
    const ProbeReply home = co_await std::move(asking);
    co_return detect::tiktokVerdict(home);
}

QCoro::Task<UnlockResult> DetectionService::bili(bool hkMoTw) {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString name = hkMoTw ? l10n.ztBiliHkMoTw() : l10n.ztBiliMainland();
    // The two checks differ only in label and episode; biliVerdict gets the flag as well, because
    // the same refusal code means something different for each.
    const QString episode = hkMoTw ? QStringLiteral("183799") : QStringLiteral("307247");
    auto asking = probe(
        endpoints_.bilibiliApi + QStringLiteral("/pgc/player/web/playurl?qn=0&otype=json&ep_id=") + episode +
        QStringLiteral("&fnval=16&fourk=1&session=7a1d9e04c3b86f52a0e7d1c49b63f4a1&module=bangumi"));
    const ProbeReply reply = co_await std::move(asking);
    co_return detect::biliVerdict(name, hkMoTw, reply);
}

QCoro::Task<QList<SplitRouteResult>> DetectionService::splitTest() {
    const AppLocalizations& l10n = currentAppLocalizations();
    const QString trace = QStringLiteral("/cdn-cgi/trace");
    // All four at once; each awaited in turn, which keeps the order.
    auto general = probe(endpoints_.cloudflare + trace);
    auto chat = probe(endpoints_.chatgpt + trace);
    auto claudeTrace = probe(endpoints_.claude + trace);
    auto zone = probe(endpoints_.bilibiliApi + QStringLiteral("/x/web-interface/zone"));
    // The requests are already under way, so the total wait is about that of the slowest one and
    // not the sum.
    const ProbeReply generalReply = co_await std::move(general);
    const ProbeReply chatReply = co_await std::move(chat);
    const ProbeReply claudeReply = co_await std::move(claudeTrace);
    const ProbeReply zoneReply = co_await std::move(zone);
    // A failed probe still has its entry, with ok false, so the list has four entries in this
    // order.
    co_return QList<SplitRouteResult>{detect::splitInternational(l10n.ztSplitGeneralSites(), generalReply),
                                      detect::splitInternational(QStringLiteral("ChatGPT"), chatReply),
                                      detect::splitInternational(QStringLiteral("Claude"), claudeReply),
                                      detect::splitDomestic(l10n.ztBilibili(), zoneReply)};
}

} // namespace qv
