// The subscription download over each panel host in turn.
#include "zentorra/client/zentorra_api.h"

#include "base/clock.h"
#include "base/redact.h"
#include "corelink/request.h"
#include "zentorra/client/zentorra_device_id.h"

#include <QUrlQuery>

#include <cstdlib>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace qv {

namespace {

// Replies and subscriptions larger than this are not the service's.
constexpr qint64 kMaxSubscriptionBytes = 32 * 1024 * 1024;

// Names the exception's type for the fetch log, without the text of what().
QString typeNameOf(const std::exception& e) {
#if defined(__GNUG__)
    int status = 0;
    // typeid gives the mangled name, such as "St13runtime_error", which this turns into
    // "std::runtime_error". The buffer comes from malloc and is ours to free; on failure the
    // pointer is null, which free accepts, and the mangled name is used.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out =
        status == 0 && name ? QString::fromLatin1(name) : QString::fromLatin1(typeid(e).name());
    std::free(name);
    return out;
#else
    return QString::fromLatin1(typeid(e).name());
#endif
}

} // namespace

// Tries the hosts in the order of the settings and returns the first non-empty 200 reply. This
// object must outlive the task, as the transport and its settings are used again after each wait.
QCoro::Task<std::optional<ZentorraSubscription>> ZentorraApi::fetchSubscribeBytes(QString subscribeUrl) {
    const QUrl parsed(subscribeUrl.trimmed(), QUrl::StrictMode);
    // Raised before the loop, so none of the handlers below catches it and it reaches whoever
    // awaits the task.
    if (!parsed.isValid()) throw std::invalid_argument("the subscribe URL does not parse");
    const ZentorraApiSettings& settings = transport_.settings();
    const QStringList origins = settings.hosts();
    QStringList trustedHosts;
    for (const QString& origin : origins)
        trustedHosts << QUrl(origin).host();

    for (const QString& origin : origins) {
        const QUrl originUrl(origin);
        const QString host = originUrl.host();
        // Path and query are kept while scheme and host come from the origin. The port changes
        // only when the origin names one; otherwise the port in the subscribe URL stays.
        QUrl url = parsed;
        // Built-in origins are bare https hosts; an origin of the environment may name its own scheme and
        // port.
        url.setScheme(originUrl.scheme().isEmpty() ? QStringLiteral("https") : originUrl.scheme());
        url.setHost(host);
        if (originUrl.port() != -1) url.setPort(originUrl.port());
        QUrlQuery query(url.query(QUrl::FullyEncoded));
        // An older "_t" is removed first so that stamps do not pile up, and served is taken before
        // the new one is added. From "k=1&_t=5" served keeps "k=1" and the request gets "k=1&_t="
        // with the current milliseconds, which makes each URL differ for caches.
        query.removeAllQueryItems(QStringLiteral("_t"));
        QUrl served = url;
        // A null string removes the query completely, so served does not end in a lone "?".
        served.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
        query.addQueryItem(QStringLiteral("_t"), QString::number(Clock::instance().nowMillis()));
        url.setQuery(query.query(QUrl::FullyEncoded));
        const QString requestUrl = url.toString(QUrl::FullyEncoded);

        try {
            QList<std::pair<QByteArray, QByteArray>> headers = {
                {"User-Agent", Request::kSubscriptionUserAgent},
                {"Cache-Control", "no-cache"},
                {"Pragma", "no-cache"}};
            // Asked for inside the try block, so a standard exception here costs only this host's
            // turn.
            auto heading = zentorraDeviceHeadersFor(requestUrl, trustedHosts);
            const QList<std::pair<QByteArray, QByteArray>> device = co_await std::move(heading);
            headers << device;
            auto fetching = transport_.fetch(url, std::move(headers), kMaxSubscriptionBytes);
            const ZentorraRawReply raw = co_await std::move(fetching);
            // Caught by the handler below, which logs the reason and lets the loop go on to the
            // next host.
            if (raw.status != 200)
                throw ZentorraNetError(ZentorraNetErrorKind::badStatus,
                                       QStringLiteral("GET ") + redactSecrets(served.toString()) +
                                           QStringLiteral(": status ") + QString::number(raw.status));
            // An empty body with status 200 is no subscription: it is logged as a failure and the
            // next host is tried.
            if (raw.body.isEmpty()) {
                if (settings.fetchLog) settings.fetchLog(host, false, QStringLiteral("空内容"));
                continue;
            }
            if (settings.fetchLog)
                settings.fetchLog(host, true, QString::number(raw.body.size()) + QLatin1Char('B'));
            co_return ZentorraSubscription{raw.body, served.toString(QUrl::FullyEncoded)};
        } catch (const ZentorraNetError& e) {
            const QString reason = zentorraNetErrorReason(e);
            if (settings.fetchLog) settings.fetchLog(host, false, reason);
        } catch (const std::exception& e) {
            if (settings.fetchLog) settings.fetchLog(host, false, typeNameOf(e));
        }
    }
    co_return std::nullopt;
}

} // namespace qv
