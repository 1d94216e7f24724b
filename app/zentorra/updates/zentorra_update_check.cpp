/*
 * Finds out whether a newer Windows version is offered. checkZentorraUpdate tries the addresses of
 * zentorraManifestUrls in turn and keeps the first reply that is a JSON object. It hands that
 * manifest's remote values on, then compares versions, and vetUpdateDownload decides whether the
 * record carries a download. The origin helpers bring addresses to one spelling, so lists can be
 * compared as plain text. attachZentorraUpdateCheck makes the check reachable as a hook of the
 * actions.
 */
#include "zentorra/updates/zentorra_update_check.h"

#include "corelink/request.h"
#include "models/print.h"
#include "models/record_json.h"
#include "models/utils.h"
#include "providers/state/action_services.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"
#include "zentorra/client/zentorra_transport.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#ifndef QUORVEL_ZENTORRA_MANIFEST_ORIGINS
// Comma-separated and in the order of trying; zentorraManifestUrls uses no more than the first
// four entries.
#define QUORVEL_ZENTORRA_MANIFEST_ORIGINS                                                                    \
    "https://dl.zentorra.com,https://dl.zentorra.net,https://panel.zentorra.com,https://panel.ztpanel.com"
#endif
#ifndef QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS
#define QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS "https://dl.zentorra.com,https://dl.zentorra.net"
#endif

namespace qv {

namespace {

constexpr char kUpdateManifestPath[] = "/downloads/version.json";
// A manifest is a small object; anything bigger is not the service's.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;

// "scheme://host[:port]" of a parsed address, host lower-cased; empty without a host.
QString updateOriginOf(const QUrl& url) {
    // A port is kept only when the address writes one, since QUrl::port() gives -1 otherwise. An
    // address that spells out :443 therefore differs from the same host without a port, although
    // both reach the same place.
    if (url.host().isEmpty()) return {};
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1) origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

// Order is kept, because callers cut the list to its first entries. Paths are dropped, entries
// without a host are skipped, and two entries that differ only in path or letter case become one.
QStringList updateOriginList(const QString& text) {
    QStringList out;
    for (const QString& entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString origin = updateOriginOf(QUrl(entry.trimmed(), QUrl::StrictMode));
        if (!origin.isEmpty() && !out.contains(origin)) out << origin;
    }
    return out;
}

// The origins QUORVEL_ZENTORRA_ORIGINS names (as the host list holds them), or none when it names none.
QStringList updateEnvironmentOrigins() {
    QStringList out;
    for (const QString& origin : zentorraBuiltInOrigins()) {
        const QUrl url(origin);
        if (isZentorraEnvironmentOrigin(url)) out << updateOriginOf(url);
    }
    return out;
}

// Carries nothing: each throw lands in a catch-all of checkZentorraUpdate that only logs and goes
// on.
struct UpdateCheckFailed {};

} // namespace

std::optional<QString> normalizeSha256(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    // Trimming and lower-casing come before the match, so a digest in capitals or with spaces
    // around it is accepted, while 63 or 65 digits are not.
    const QString text = json::toQString(value.get<std::string>()).trimmed().toLower();
    if (!form.match(text).hasMatch()) return std::nullopt;
    return text;
}

// The variable can only choose among the environment's origins. If it lists A, B and C and B is
// not one of those, the result is A and C. When no entry qualifies, the built-in pair is used.
QStringList zentorraDownloadOrigins() {
    const QStringList env = updateEnvironmentOrigins();
    QStringList named;
    for (const QString& origin : updateOriginList(qEnvironmentVariable(kZentorraDownloadOriginsEnv)))
        if (env.contains(origin) && named.size() < 2) named << origin;
    if (!named.isEmpty()) return named;
    return updateOriginList(QStringLiteral(QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS)).mid(0, 2);
}

QStringList zentorraManifestUrls() {
    QStringList origins = zentorraRemotePanelHosts();
    const QStringList env = updateEnvironmentOrigins();
    // Environment origins replace the built-in list rather than extend it; the remote panel hosts
    // stay in front either way.
    origins += env.isEmpty() ? updateOriginList(QStringLiteral(QUORVEL_ZENTORRA_MANIFEST_ORIGINS)).mid(0, 4)
                             : env.mid(0, 4);
    QStringList urls;
    for (const QString& origin : origins) {
        const QString url = origin + QLatin1String(kUpdateManifestPath);
        // A remote host that is also a built-in origin is tried once, at its earlier place.
        if (!urls.contains(url)) urls << url;
    }
    return urls;
}

// Address and digest stand or fall together: a good address without a usable digest gives none.
// The address is returned as the manifest wrote it, apart from trimming, not rebuilt from the
// parsed form.
std::optional<VettedUpdateDownload> vetUpdateDownload(const Json& url, const Json& sha256) {
    const std::optional<QString> digest = normalizeSha256(sha256);
    if (!digest || !url.is_string()) return std::nullopt;
    const QString text = json::toQString(url.get<std::string>()).trimmed();
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https") ||
        !parsed.userInfo().isEmpty() || parsed.host().isEmpty())
        return std::nullopt;
    // The origin, port included, must be one of the download origins (built in without a port) or one that
    // the environment names.
    const QString origin = updateOriginOf(parsed);
    // The second list matters when the environment names more origins than the two that can be
    // download origins: an address on a third one still passes.
    if (!zentorraDownloadOrigins().contains(origin) && !updateEnvironmentOrigins().contains(origin))
        return std::nullopt;
    return VettedUpdateDownload{*digest, text};
}

Json zentorraUpdateNetError() {
    return Json{{"__net_error__", true}};
}

QCoro::Task<std::optional<Json>> checkZentorraUpdate(ZentorraTransport& transport, QString runningVersion) {
    std::optional<Json> manifest;
    for (const QString& url : zentorraManifestUrls()) {
        try {
            auto fetching =
                transport.fetch(QUrl(url), {{"User-Agent", Request::kGeneralUserAgent}}, kMaxManifestBytes);
            const ZentorraRawReply raw = co_await std::move(fetching);
            // A status outside 2xx is thrown so that the catch below logs it; a 204 or a reply of
            // another media type is passed over silently at the next checks. Both lead to the next
            // address.
            if (raw.status < 200 || raw.status > 299) throw UpdateCheckFailed{};
            // Parameters are cut off first: "application/json; charset=utf-8" becomes
            // "application/json". Types such as "application/problem+json" pass by their ending.
            const QByteArray media = raw.contentType.split(';').first().trimmed().toLower();
            const bool json = media == "application/json" || media == "text/json" || media.endsWith("+json");
            if (raw.status != 200 || !json) continue;
            // With exceptions turned off, malformed text gives a discarded value, which is not an
            // object and so fails the next test.
            Json body = Json::parse(raw.body.begin(), raw.body.end(), nullptr, false);
            if (!body.is_object()) continue;
            manifest = std::move(body);
            break;
        } catch (...) {
            commonPrint().log(QStringLiteral("checkForUpdate ") + url + QStringLiteral(" failed"),
                              LogLevel::warning);
        }
    }
    if (!manifest) co_return zentorraUpdateNetError();

    try {
        const Json& m = *manifest;
        // A missing key reads as JSON null, so absent and null members take the same path below.
        const auto member = [](const Json& object, const char* key) -> Json {
            const auto it = object.find(key);
            return it == object.end() ? Json() : *it;
        };
        // These values are applied before the platform entry is looked at, because the returns
        // below would otherwise skip them whenever there is no update to offer.
        if (const std::optional<QString> base = sanitizeRemoteBaseUrl(member(m, "invite_base")))
            setZentorraInviteBase(*base);
        auto hosting = applyZentorraRemotePanelHosts(member(m, "panel_hosts"));
        co_await std::move(hosting);
        auto configuring = applyZentorraAppConfig(member(m, "app_config"));
        co_await std::move(configuring);

        const Json platforms = member(m, "platforms");
        if (!platforms.is_object()) co_return std::nullopt;
        const Json windows = member(platforms, "windows");
        if (!windows.is_object()) co_return std::nullopt;
        const Json latest = member(windows, "latest_version");
        if (latest.is_null()) co_return std::nullopt;
        // Null or absent means that no version is offered, but a number or an object here is a
        // broken manifest and ends as the network-error record.
        if (!latest.is_string()) throw UpdateCheckFailed{};
        const QString version = json::toQString(latest.get<std::string>());
        if (version.isEmpty()) co_return std::nullopt;
        // An equal version counts as no update, just as an older one does.
        if (compareVersions(version, runningVersion) <= 0) co_return std::nullopt;
        // A download that fails the vetting does not hide the update: the record is still
        // returned, with download_url and sha256 both null.
        const std::optional<VettedUpdateDownload> download =
            vetUpdateDownload(member(windows, "download_url"), member(windows, "sha256"));
        Json record{{"tag_name", (QStringLiteral("v") + version).toStdString()},
                    {"body", member(windows, "changelog")},
                    {"download_url", download ? Json(download->url.toStdString()) : Json()},
                    {"sha256", download ? Json(download->sha256.toStdString()) : Json()}};
        co_return record;
    } catch (...) {
        commonPrint().log(QStringLiteral("checkForUpdate failed"), LogLevel::warning);
    }
    co_return zentorraUpdateNetError();
}

// The hook keeps plain pointers, so the services and the container must outlive every call of it.
void attachZentorraUpdateCheck(ActionServices& services, StateContainer& container) {
    ActionServices* s = &services;
    StateContainer* c = &container;
    services.checkForUpdate = [s, c]() -> QCoro::Task<std::optional<Json>> {
        // The shared pointer stays in the coroutine frame, which keeps the API object alive while
        // the check awaits on the transport it handed out by reference.
        const std::shared_ptr<ZentorraApi> api = c->read(zentorraApiProvider);
        const QString running = s->packageVersion ? s->packageVersion().value_or(QString()) : QString();
        auto checking = checkZentorraUpdate(api->transport(), running);
        co_return co_await std::move(checking);
    };
}

} // namespace qv
