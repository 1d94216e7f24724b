/*
 * Vets, merges, stores and serves the remote app config: pages and links, text overrides, a banner
 * and the panel origins. applyZentorraAppConfig() takes a new document, passes its panel origins
 * on to their own list and preference key, merges the rest into the config in force and saves the
 * result. The load functions read the stored values back through the same vetting. Both ways
 * install the config through setCfg(), which raises the revision. The accessors at the end read
 * the shared module state and fall back to built-in values.
 */
#include "zentorra/client/zentorra_remote_config.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "zentorra/client/zentorra_hosts.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace qv {

namespace {

// For a new document this is measured on its re-encoded compact form, not on the text it arrived
// as.
constexpr qsizetype kMaxConfigBytes = 65'536;

// These must be names that zentorraTextLocale() can return, or the overrides stored under them
// would never be found.
const QStringList& textLocales() {
    static const QStringList list = {QStringLiteral("zh_CN"), QStringLiteral("zh_Hant"), QStringLiteral("en"),
                                     QStringLiteral("ja"), QStringLiteral("ru")};
    return list;
}

// The only texts that can be overridden from outside; sanitizeTexts() drops other keys, so a new
// one must be added here first.
const QStringList& textKeys() {
    static const QStringList list = {QStringLiteral("ztTrialSpecs"),
                                     QStringLiteral("ztAlreadyClaimedBuyStarter"),
                                     QStringLiteral("ztBuyStarterPack"), QStringLiteral("ztStarterPackSpecs"),
                                     QStringLiteral("ztAboutTagline")};
    return list;
}

// Appended after the remote pages by zentorraCsHosts(), so that list is never empty.
const QStringList& builtInCsPages() {
    static const QStringList list = {QStringLiteral("https://zentorra.com/cs.html"),
                                     QStringLiteral("https://zentorra.net/cs.html"),
                                     QStringLiteral("https://ztpanel.com/cs.html")};
    return list;
}

const QString kBuiltInDownloadPage = QStringLiteral("https://zentorra.com/download");
const QString kBuiltInOfficialSite = QStringLiteral("https://zentorra.com/");
const QString kBuiltInTelegram = QStringLiteral("https://t.me/zentorra_official");
const QString kBuiltInInviteBase = QStringLiteral("https://zentorra.com/");

// The state shared by all functions here. The store is a function asked at each use, so no pointer
// is held between calls. inviteBase stands apart from cfg because setZentorraInviteBase() can
// change it without touching the config.
struct Module {
    std::function<PreferencesStore*()> store = [] { return preferences().store(); };
    ZentorraAppConfig cfg;
    QString inviteBase = kBuiltInInviteBase;
};

Module& module() {
    static Module m;
    return m;
}

// May be null. Callers then skip reading and writing, and applied values still take effect in
// memory.
PreferencesStore* store() {
    return module().store ? module().store() : nullptr;
}

std::optional<QString> stringOf(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

// The host in lower case and the path percent-encoded. Callers rebuild the URL from these two
// parts, so nothing else of the input gets through.
struct Vetted {
    QString host;
    QString path;
};

// A remote https URL on a trusted own host without port, user information, query or fragment.
std::optional<Vetted> vetUrl(const Json& value) {
    const std::optional<QString> text = stringOf(value);
    if (!text) return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    // port() is -1 only when no port is written, so even an explicit 443 is refused.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty() ||
        url.port() != -1 || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString host = url.host().toLower();
    // This test takes neither the former domains nor hosts under a free-subdomain suffix.
    if (!isZentorraTrustedRemoteHost(host)) return std::nullopt;
    return Vetted{host, url.path(QUrl::FullyEncoded)};
}

// The result refers into object or to a shared null and must not outlive object. An absent key and
// a null value look alike here; has() tells them apart.
const Json& member(const Json& object, const char* key) {
    static const Json null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool has(const Json& object, const char* key) {
    return object.is_object() && object.contains(key);
}

// A missing text is written as null. On loading, null fails the vetting and the value kept is that
// of a fresh config.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The revision is raised last, so whoever reacts to it finds the new config and invite base in
// place. A config without an invite base leaves the one in force as it is.
void setCfg(ZentorraAppConfig cfg) {
    Module& m = module();
    m.cfg = std::move(cfg);
    if (m.cfg.inviteBase) m.inviteBase = *m.cfg.inviteBase;
    zentorraAppConfigRevision().raise();
}

} // namespace

// ---- Records ----------------------------------------------------------------------------------------------

std::optional<ZentorraBanner> ZentorraBanner::parse(const Json& value) {
    // The anchors \A and \z bind the whole text; "$" would also let a trailing line break through.
    static const QRegularExpression idRule(QStringLiteral("\\A[A-Za-z0-9_-]{1,40}\\z"));
    if (!value.is_object()) return std::nullopt;
    const std::optional<QString> id = stringOf(member(value, "id"));
    const std::optional<QString> text = stringOf(member(value, "text"));
    if (!id || !idRule.match(*id).hasMatch()) return std::nullopt;
    // The limit of 200 counts the text before trimming, surrounding blanks included.
    if (!text || text->trimmed().isEmpty() || text->size() > 200) return std::nullopt;
    const Json& until = member(value, "until");
    // An end of the wrong type rejects the whole banner, so it cannot turn into one without an
    // end. An absent or null end is allowed and means none.
    if (!until.is_null() && !until.is_number_integer()) return std::nullopt;
    ZentorraBanner b;
    b.id = *id;
    b.text = text->trimmed();
    // An unknown level or action does not reject the banner; the field keeps its default.
    if (stringOf(member(value, "level")) == QStringLiteral("warn")) b.level = QStringLiteral("warn");
    static const QStringList actions = {QStringLiteral("none"), QStringLiteral("open_cs"),
                                        QStringLiteral("update_app"), QStringLiteral("update_sub")};
    if (const auto action = stringOf(member(value, "action")); action && actions.contains(*action))
        b.action = *action;
    if (until.is_number_integer()) b.until = until.get<qint64>();
    return b;
}

// The end itself is excluded: with until at 1000 the banner is active at 999 and no longer at
// 1000.
bool ZentorraBanner::activeAt(qint64 epochSeconds) const {
    return !until || epochSeconds < *until;
}

Json ZentorraBanner::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["level"] = level.toStdString();
    j["text"] = text.toStdString();
    j["action"] = action.toStdString();
    j["until"] = until ? Json(*until) : Json(nullptr);
    return j;
}

// Must keep the shape that mergeZentorraAppConfig() reads, since loading goes through it.
// applyZentorraAppConfig() also detects changes by comparing this output, so a field left out here
// would be neither stored nor noticed when it changes.
Json ZentorraAppConfig::toJson() const {
    Json j = Json::object();
    j["seq"] = seq;
    Json hosts = Json::object();
    Json csList = Json::array();
    for (const QString& u : cs)
        csList.push_back(u.toStdString());
    hosts["cs"] = std::move(csList);
    hosts["download_page"] = optionalText(downloadPage);
    hosts["invite_base"] = optionalText(inviteBase);
    j["hosts"] = std::move(hosts);
    Json links = Json::object();
    links["telegram"] = optionalText(telegram);
    links["official_site"] = optionalText(officialSite);
    j["links"] = std::move(links);
    Json textsJson = Json::object();
    for (auto locale = texts.cbegin(); locale != texts.cend(); ++locale) {
        Json entries = Json::object();
        for (auto entry = locale->cbegin(); entry != locale->cend(); ++entry)
            entries[entry.key().toStdString()] = entry.value().toStdString();
        textsJson[locale.key().toStdString()] = std::move(entries);
    }
    j["texts"] = std::move(textsJson);
    j["banner"] = banner ? banner->toJson() : Json(nullptr);
    return j;
}

// ---- Vetting ----------------------------------------------------------------------------------------------

std::optional<QString> sanitizeRemoteBaseUrl(const Json& value) {
    const std::optional<Vetted> v = vetUrl(value);
    if (!v) return std::nullopt;
    // An empty path becomes "/", so the same address with and without the final slash gives one
    // result.
    return QStringLiteral("https://") + v->host + (v->path.isEmpty() ? QStringLiteral("/") : v->path);
}

QStringList sanitizeRemotePanelHosts(const Json& value) {
    QStringList out;
    if (!value.is_array()) return out;
    for (const Json& entry : value) {
        const std::optional<Vetted> v = vetUrl(entry);
        // An entry with a longer path is skipped, not shortened to its origin.
        if (!v || !(v->path.isEmpty() || v->path == QLatin1String("/"))) continue;
        const QString origin = QStringLiteral("https://") + v->host;
        // Duplicates are dropped before counting, so they do not use up one of the 8 places. As
        // the host is lower-cased, entries that differ only in its case are duplicates.
        if (out.contains(origin)) continue;
        out << origin;
        if (out.size() == 8) break;
    }
    return out;
}

QStringList sanitizeCsHosts(const Json& value) {
    QStringList out;
    if (!value.is_array()) return out;
    for (const Json& entry : value) {
        const std::optional<Vetted> v = vetUrl(entry);
        // The path must be exactly this, in lower case; other pages are skipped even on an
        // accepted host.
        if (!v || v->path != QLatin1String("/cs.html")) continue;
        const QString page = QStringLiteral("https://") + v->host + QStringLiteral("/cs.html");
        if (out.contains(page)) continue;
        out << page;
        if (out.size() == 5) break;
    }
    return out;
}

std::optional<QString> sanitizeTelegramUrl(const Json& value) {
    // Only a single name of 5 to 32 letters, digits or underscores may follow the host, with an
    // optional final slash; a query or a deeper path fails.
    static const QRegularExpression rule(QStringLiteral("\\Ahttps://t\\.me/[A-Za-z0-9_]{5,32}/?\\z"));
    const std::optional<QString> text = stringOf(value);
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (!rule.match(t).hasMatch()) return std::nullopt;
    return t;
}

// Filters entry by entry: one bad text, key or locale is dropped without affecting the others.
ZentorraTexts sanitizeTexts(const Json& value) {
    ZentorraTexts out;
    if (!value.is_object()) return out;
    for (const auto& [localeKey, entries] : value.items()) {
        const QString locale = QString::fromStdString(localeKey);
        if (!textLocales().contains(locale) || !entries.is_object()) continue;
        QMap<QString, QString> kept;
        for (const auto& [textKey, text] : entries.items()) {
            const QString key = QString::fromStdString(textKey);
            const std::optional<QString> s = stringOf(text);
            if (!textKeys().contains(key) || !s) continue;
            const QString t = s->trimmed();
            // The length is checked after trimming. Braces are refused, so an override cannot
            // bring in a {placeholder}.
            if (t.isEmpty() || t.size() > 300 || t.contains(QLatin1Char('{')) || t.contains(QLatin1Char('}')))
                continue;
            kept.insert(key, t);
        }
        // A locale with nothing kept is not inserted, so the result is empty exactly when no text
        // passed; the merge relies on that to keep the old texts.
        if (!kept.isEmpty()) out.insert(locale, kept);
    }
    return out;
}

// ---- Merge, apply, load -----------------------------------------------------------------------------------

std::optional<ZentorraAppConfig> mergeZentorraAppConfig(const ZentorraAppConfig& current, const Json& value) {
    if (!value.is_object()) return std::nullopt;
    // Checked before "seq", so a reset works whatever number it carries. It returns a fresh
    // config, whose seq is the default again.
    if (const Json& reset = member(value, "reset"); reset.is_boolean() && reset.get<bool>())
        return ZentorraAppConfig{};
    const Json& seq = member(value, "seq");
    if (!seq.is_number_integer()) return std::nullopt;
    const qint64 n = seq.get<qint64>();
    // An equal number is accepted: with 7 in force, 6 is refused while 7 and 8 go on.
    if (n < 0 || n < current.seq) return std::nullopt;

    const Json& hosts = member(value, "hosts");
    const Json& links = member(value, "links");
    ZentorraAppConfig next;
    next.seq = n;
    // Three cases: without the key the list falls back to its default, with at least one valid
    // page the new list replaces the old one, and with the key but no valid page the current list
    // stays.
    if (has(hosts, "cs")) {
        const QStringList cs = sanitizeCsHosts(member(hosts, "cs"));
        next.cs = cs.isEmpty() ? current.cs : cs;
    }
    // The same three cases for a single URL: an absent key gives none, an accepted value replaces,
    // and a refused one, null included, keeps the current value. So leaving a key out removes a
    // link, while a bad value does not.
    auto url = [](const Json& map, const char* key, const std::optional<QString>& kept,
                  std::optional<QString> (*vet)(const Json&)) -> std::optional<QString> {
        if (!has(map, key)) return std::nullopt;
        const std::optional<QString> v = vet(member(map, key));
        return v ? v : kept;
    };
    next.downloadPage = url(hosts, "download_page", current.downloadPage, &sanitizeRemoteBaseUrl);
    next.inviteBase = url(hosts, "invite_base", current.inviteBase, &sanitizeRemoteBaseUrl);
    next.telegram = url(links, "telegram", current.telegram, &sanitizeTelegramUrl);
    next.officialSite = url(links, "official_site", current.officialSite, &sanitizeRemoteBaseUrl);
    if (has(value, "texts")) {
        const ZentorraTexts texts = sanitizeTexts(member(value, "texts"));
        next.texts = texts.isEmpty() ? current.texts : texts;
    }
    // Unlike the other fields, a banner that is absent, null or refused is not kept from the
    // current config but cleared.
    if (has(value, "banner")) next.banner = ZentorraBanner::parse(member(value, "banner"));
    return next;
}

// The JSON is taken by value so that the coroutine owns it, whatever the caller does with its own.
QCoro::Task<void> applyZentorraRemotePanelHosts(Json value) {
    const QStringList hosts = sanitizeRemotePanelHosts(value);
    // The list can be replaced from outside but never emptied.
    if (hosts.isEmpty() || hosts == zentorraRemotePanelHosts()) co_return;
    // Set in memory before saving, so the origins take effect even without a store.
    setZentorraRemotePanelHosts(hosts);
    if (PreferencesStore* s = store()) {
        Json list = Json::array();
        for (const QString& h : hosts)
            list.push_back(h.toStdString());
        s->setString(QString::fromLatin1(kZentorraRemotePanelHostsKey), QString::fromStdString(list.dump()));
    }
}

QCoro::Task<void> loadZentorraRemotePanelHosts() {
    PreferencesStore* s = store();
    if (!s) co_return;
    const std::optional<QString> stored = s->getString(QString::fromLatin1(kZentorraRemotePanelHostsKey));
    if (!stored) co_return;
    const Json list = Json::parse(stored->toStdString(), nullptr, false);
    if (list.is_discarded()) co_return;
    // Stored origins are vetted again, so one whose domain has left the list is dropped. If none
    // passes, the origins in force stay.
    const QStringList hosts = sanitizeRemotePanelHosts(list);
    if (!hosts.isEmpty()) setZentorraRemotePanelHosts(hosts);
}

QCoro::Task<void> applyZentorraAppConfig(Json value) {
    if (!value.is_object()) co_return;
    std::string encoded;
    try {
        encoded = value.dump();
    } catch (const std::exception&) {
        co_return; // not encodable (invalid UTF-8)
    }
    // Checked before anything is applied, so an oversized document changes neither the panel
    // origins nor the config.
    if (qsizetype(encoded.size()) > kMaxConfigBytes) co_return;
    // The panel origins are no part of ZentorraAppConfig: they are handled ahead of the merge, are
    // saved under their own key and do not depend on "seq".
    if (const Json& hosts = member(value, "hosts"); has(hosts, "panel")) {
        auto applying = applyZentorraRemotePanelHosts(member(hosts, "panel"));
        co_await std::move(applying);
    }
    const std::optional<ZentorraAppConfig> merged = mergeZentorraAppConfig(module().cfg, value);
    if (!merged) co_return;
    const std::string next = merged->toJson().dump();
    // Both texts come from the same toJson(), so equal text means nothing changed, and then
    // neither the revision is raised nor the store written.
    if (next == module().cfg.toJson().dump()) co_return;
    setCfg(*merged);
    if (PreferencesStore* s = store())
        s->setString(QString::fromLatin1(kZentorraAppConfigKey), QString::fromStdString(next));
}

QCoro::Task<void> loadZentorraAppConfig() {
    PreferencesStore* s = store();
    if (!s) co_return;
    const std::optional<QString> stored = s->getString(QString::fromLatin1(kZentorraAppConfigKey));
    if (!stored || stored->isEmpty() || stored->size() > kMaxConfigBytes) co_return;
    const Json value = Json::parse(stored->toStdString(), nullptr, false);
    // Text that is no JSON object leaves the config in force alone, whereas an object that the
    // merge refuses installs a fresh default config below.
    if (value.is_discarded() || !value.is_object()) co_return;
    // Stored values pass the rules again: what no longer does is dropped.
    setCfg(mergeZentorraAppConfig(ZentorraAppConfig{}, value).value_or(ZentorraAppConfig{}));
}

// Switches the store and forgets what came from the former one: the config, the invite base and
// the remote origins. It neither loads from the new store nor raises the revision, so the load
// functions must be called afterwards. An empty function brings back the default store.
void setZentorraRemoteConfigStore(std::function<PreferencesStore*()> source) {
    Module& m = module();
    m.store = source ? std::move(source) : Module{}.store;
    m.cfg = ZentorraAppConfig{};
    m.inviteBase = kBuiltInInviteBase;
    setZentorraRemotePanelHosts({});
}

// Refers to the live object, whose content changes with the next apply or load; copy what must
// stay the same.
const ZentorraAppConfig& zentorraAppConfig() {
    return module().cfg;
}

ZentorraAppConfigRevision& zentorraAppConfigRevision() {
    static ZentorraAppConfigRevision revision;
    return revision;
}

QString zentorraInviteBase() {
    return module().inviteBase;
}

// Lasts only in memory, and until a config with an invite base of its own is installed.
void setZentorraInviteBase(const QString& base) {
    module().inviteBase = base;
}

// ---- Accessors --------------------------------------------------------------------------------------------

QString zentorraTextLocale(const QString& locale) {
    static const QRegularExpression traditionalRegion(QStringLiteral("_(TW|HK|MO)\\z"));
    QString l = locale;
    l.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Testing for "zh_" and not just "zh" keeps longer codes that begin with the same letters out.
    // "zh-TW" and "zh_Hant_HK" give zh_Hant, "zh" and "zh-SG" give zh_CN, and "en-US" falls
    // through to the last line and gives "en".
    if (l == QLatin1String("zh") || l.startsWith(QLatin1String("zh_"))) {
        if (l.contains(QLatin1String("Hant")) || traditionalRegion.match(l).hasMatch())
            return QStringLiteral("zh_Hant");
        return QStringLiteral("zh_CN");
    }
    return l.section(QLatin1Char('_'), 0, 0);
}

// The fallback is returned both when the locale has no overrides and when it has some but not for
// this key.
QString zentorraText(const QString& key, const QString& fallback) {
    const QString locale = zentorraTextLocale(AppLocalizations::currentLocaleName());
    const auto texts = module().cfg.texts.constFind(locale);
    if (texts == module().cfg.texts.cend()) return fallback;
    return texts->value(key, fallback);
}

QString zentorraDownloadPageUrl() {
    return module().cfg.downloadPage.value_or(kBuiltInDownloadPage);
}

QString zentorraOfficialSiteUrl() {
    return module().cfg.officialSite.value_or(kBuiltInOfficialSite);
}

QString zentorraTelegramUrl() {
    return module().cfg.telegram.value_or(kBuiltInTelegram);
}

QStringList zentorraCsHosts() {
    QStringList out;
    // Remote pages come first, and a built-in page also named remotely keeps that earlier place.
    for (const QString& page : module().cfg.cs + builtInCsPages())
        if (!out.contains(page)) out << page;
    return out;
}

std::optional<ZentorraBanner> zentorraActiveBanner() {
    const std::optional<ZentorraBanner>& banner = module().cfg.banner;
    // The clock gives milliseconds while until is in seconds. As this is tested at each call, a
    // banner runs out without a new config.
    if (!banner || !banner->activeAt(Clock::instance().nowMillis() / 1000)) return std::nullopt;
    return banner;
}

} // namespace qv
