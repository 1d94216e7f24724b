/*
 * Holds the ordered panel origins and answers whether a host or URL belongs to the service. The
 * built-in origins come from the environment, or from the build setting when the environment
 * yields none, and are kept in one static object beside the keys used to compare them; a second
 * static list holds the remote origins that zentorraHosts() puts in front. Domain questions go
 * through hostUnder() over fixed tables, while environment origins match by scheme, host and port.
 * The TLS helpers use that same match to pick the requests that get extra authorities. Both lists
 * are plain statics without a lock, so they must not change while another thread reads them.
 */
#include "zentorra/client/zentorra_hosts.h"

#include "corelink/http.h"

#include <QFile>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

#ifndef QUORVEL_ZENTORRA_PANEL_ORIGINS
// The order is the fail-over order. The text is only split at commas, with no trimming or
// checking, so a value set by the build must hold bare origins without spaces.
#define QUORVEL_ZENTORRA_PANEL_ORIGINS                                                                       \
    "https://panel.zentorra.com,https://panel.zentorra.net,https://panel.ztpanel.com,"                       \
    "https://api.zentorra.io,https://panel.zentorra.app,https://panel.ztpanel.net"
#endif

namespace qv {

namespace {

// The registered domains the service uses now; the last one lies under a free-subdomain suffix.
const QStringList& currentOwnDomains() {
    static const QStringList list = {
        QStringLiteral("zentorra.com"),     QStringLiteral("zentorra.net"),
        QStringLiteral("zentorra.org"),     QStringLiteral("zentorra.io"),
        QStringLiteral("zentorra.app"),     QStringLiteral("zentorra.cc"),
        QStringLiteral("ztpanel.com"),      QStringLiteral("ztpanel.net"),
        QStringLiteral("zentorra-cdn.com"), QStringLiteral("zentorra-sub.com"),
        QStringLiteral("ztlink.io"),        QStringLiteral("zentorra.pages.dev"),
    };
    return list;
}

// The current domains followed by those the service used before and still answers on.
const QStringList& ownDomains() {
    // Starts from the current list, so a domain added there counts as an own domain too.
    static const QStringList list = [] {
        QStringList all = currentOwnDomains();
        all << QStringLiteral("zentorra.xyz") << QStringLiteral("zentorra.top")
            << QStringLiteral("zentorra.site") << QStringLiteral("zentorra.online")
            << QStringLiteral("ztpanel.org") << QStringLiteral("zentorra-old.com")
            << QStringLiteral("sub.zentorra-legacy.net") << QStringLiteral("zentorra.vip");
        return all;
    }();
    return list;
}

// Public services that hand out subdomains to anybody: a host there proves nothing about its owner.
const QStringList& freeSubdomainSuffixes() {
    static const QStringList list = {QStringLiteral("pages.dev"), QStringLiteral("workers.dev"),
                                     QStringLiteral("github.io"), QStringLiteral("netlify.app"),
                                     QStringLiteral("vercel.app")};
    return list;
}

// The dot put before the domain keeps look-alikes out: a.zentorra.com is under zentorra.com,
// notzentorra.com is not. Only the host is lower-cased, so the tables must be written in lower
// case.
bool hostUnder(const QString& host, const QStringList& domains) {
    if (host.isEmpty()) return false;
    const QString h = host.toLower();
    for (const QString& d : domains)
        if (h == d || h.endsWith(QLatin1Char('.') + d)) return true;
    return false;
}

// An origin of the environment: https (or http on loopback) with a host, a port only on loopback, no path.
std::optional<QString> envOrigin(const QString& text) {
    QString t = text.trimmed();
    // Trailing slashes go first, since even a lone "/" would count as a path and fail the test
    // below.
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    const bool loopback = isLoopbackHost(url.host());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback))
        return std::nullopt;
    // port() is -1 when none is written, so off loopback even an explicit 443 is refused.
    if (url.port() != -1 && !loopback) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// An origin as compared: scheme and host lower-cased, the port written or the scheme's default.
struct OriginKey {
    QString scheme, host;
    int port = -1;
    bool operator==(const OriginKey&) const = default;
};

// An https URL without a port and one with 443 both get port 443 and compare equal; a scheme other
// than http and https keeps -1 when no port is written.
OriginKey originKeyOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return {scheme, url.host().toLower(), url.port(fallback)};
}

struct Origins {
    QStringList list;
    QList<OriginKey> envOrigins; // the environment's origins
};

// The environment replaces the build's list as a whole. Entries that fail envOrigin() are skipped,
// and if none is left the build's list is used while envOrigins stays empty, so
// isZentorraEnvironmentOrigin() then matches nothing.
Origins readOrigins() {
    Origins o;
    const QStringList fromEnv =
        qEnvironmentVariable(kZentorraOriginsEnv).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : fromEnv)
        if (const auto origin = envOrigin(entry); origin && !o.list.contains(*origin)) {
            o.list << *origin;
            o.envOrigins << originKeyOf(QUrl(*origin));
        }
    if (o.list.isEmpty())
        o.list = QStringLiteral(QUORVEL_ZENTORRA_PANEL_ORIGINS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return o;
}

// Read at first use and then kept: a changed variable has no effect until
// reloadZentorraBuiltInOrigins() assigns a fresh value.
Origins& origins() {
    static Origins o = readOrigins();
    return o;
}

QStringList& remotePanelHosts() {
    static QStringList list;
    return list;
}

} // namespace

QStringList zentorraBuiltInOrigins() {
    return origins().list;
}

void reloadZentorraBuiltInOrigins() {
    origins() = readOrigins();
}

QStringList zentorraRemotePanelHosts() {
    return remotePanelHosts();
}

// Does no vetting of its own and only cuts the list to its first 8 entries. An empty list removes
// the remote origins.
void setZentorraRemotePanelHosts(QStringList list) {
    if (list.size() > 8) list = list.mid(0, 8);
    remotePanelHosts() = std::move(list);
}

// Duplicates are found by exact text and keep their earlier place: remote B with built-in A, B, C
// gives B, A, C.
QStringList zentorraHosts() {
    QStringList result = remotePanelHosts();
    for (const QString& origin : origins().list)
        if (!result.contains(origin)) result << origin;
    return result;
}

// The file is opened anew at each call and read as PEM only.
QList<QSslCertificate> zentorraExtraCaCertificates() {
    const QString path = qEnvironmentVariable(kZentorraCaFileEnv);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

bool isZentorraEnvironmentOrigin(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    return origins().envOrigins.contains(originKeyOf(url));
}

// The origin test comes first, so not even a list passed in reaches another origin. Passing an
// empty list, unlike passing none, keeps the file from being read.
QList<QSslCertificate> zentorraExtraAuthoritiesFor(const QUrl& url,
                                                   const std::optional<QList<QSslCertificate>>& extra) {
    if (!isZentorraEnvironmentOrigin(url)) return {};
    return extra ? *extra : zentorraExtraCaCertificates();
}

// The request must already have its URL, since the origin is taken from it.
void trustZentorraAuthorities(QNetworkRequest& request, const std::optional<QList<QSslCertificate>>& extra) {
    const QList<QSslCertificate> authorities = zentorraExtraAuthoritiesFor(request.url(), extra);
    if (authorities.isEmpty()) return;
    // Starting from the default configuration keeps its authorities beside the added ones, but
    // replaces TLS settings made on the request earlier.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(authorities);
    request.setSslConfiguration(ssl);
}

bool isZentorraCurrentHost(const QString& host) {
    return hostUnder(host, currentOwnDomains());
}

// Narrower than isZentorraCurrentHost(): zentorra.pages.dev is a current domain, yet it lies under
// pages.dev and gives false here.
bool isZentorraTrustedRemoteHost(const QString& host) {
    return !host.isEmpty() && hostUnder(host, currentOwnDomains()) &&
           !hostUnder(host, freeSubdomainSuffixes());
}

bool isZentorraOwnHost(const QString& host) {
    return hostUnder(host, ownDomains());
}

// Strict parsing makes malformed text invalid instead of repairing it; the empty host that results
// is under no domain.
QString zentorraHostOf(const QString& url) {
    const QString t = url.trimmed();
    if (t.isEmpty()) return {};
    const QUrl parsed(t, QUrl::StrictMode);
    if (!parsed.isValid()) return {};
    return parsed.host();
}

namespace {

bool atEnvironmentOrigin(const QString& url) {
    const QString t = url.trimmed();
    return !t.isEmpty() && isZentorraEnvironmentOrigin(QUrl(t, QUrl::StrictMode));
}

} // namespace

bool isZentorraProfileUrl(const QString& url) {
    return isZentorraOwnHost(zentorraHostOf(url)) || atEnvironmentOrigin(url);
}

// Differs from isZentorraProfileUrl() in that a URL on a former domain gives false.
bool isZentorraCurrentProfileUrl(const QString& url) {
    return isZentorraCurrentHost(zentorraHostOf(url)) || atEnvironmentOrigin(url);
}

bool isZentorraOwnSubscriptionUrl(const QString& url, const QStringList& trustedHosts) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    // The environment's origins as they are named (loopback ones may be plain http).
    if (isZentorraEnvironmentOrigin(parsed)) return true;
    if (parsed.scheme().toLower() != QLatin1String("https")) return false;
    const QString host = parsed.host().toLower();
    // Entries match the whole host name, so a subdomain of an entry does not pass through this
    // list.
    for (const QString& trusted : trustedHosts)
        if (trusted.toLower() == host) return true;
    return hostUnder(host, ownDomains());
}

} // namespace qv
