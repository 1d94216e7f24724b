#pragma once

// What the service may steer remotely through the update manifest: support pages, download page, referral
// base, Telegram link, official site, five texts per locale, one dashboard banner and up to eight extra
// panel origins. Everything is vetted (https on a current own domain outside the free-subdomain services,
// no port, user information, query or fragment; fixed size limits); what fails is dropped silently. The
// configuration and the panel origins are kept in the preference store and restored at start-up.

#include "models/json_fwd.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

class PreferencesStore;

inline constexpr char kZentorraAppConfigKey[] = "ob_app_config_v1";
inline constexpr char kZentorraRemotePanelHostsKey[] = "ob_remote_panel_hosts_v1";

struct ZentorraBanner {
    QString id;                              // 1 to 40 of letters, digits, "_" and "-"
    QString level = QStringLiteral("info");  // "warn" or "info"
    QString text;                            // 1 to 200 characters, trimmed
    QString action = QStringLiteral("none"); // "none", "open_cs", "update_app", "update_sub"
    std::optional<qint64> until;             // seconds since the epoch

    // None when the value is not a usable banner.
    static std::optional<ZentorraBanner> parse(const Json& value);
    // Whether the banner shows at this time (seconds since the epoch).
    bool activeAt(qint64 epochSeconds) const;
    Json toJson() const;
    bool operator==(const ZentorraBanner&) const = default;
};

using ZentorraTexts = QMap<QString, QMap<QString, QString>>; // locale key -> text key -> text

struct ZentorraAppConfig {
    qint64 seq = 0;
    QStringList cs; // "https://" host "/cs.html", at most 5
    std::optional<QString> downloadPage;
    std::optional<QString> inviteBase;
    std::optional<QString> telegram;
    std::optional<QString> officialSite;
    ZentorraTexts texts;
    std::optional<ZentorraBanner> banner;

    // The stored layout: seq, hosts, links, texts, banner.
    Json toJson() const;
    bool operator==(const ZentorraAppConfig&) const = default;
};

// The vetting rules.
std::optional<QString> sanitizeRemoteBaseUrl(const Json& value);
QStringList sanitizeRemotePanelHosts(const Json& value);
QStringList sanitizeCsHosts(const Json& value);
std::optional<QString> sanitizeTelegramUrl(const Json& value);
ZentorraTexts sanitizeTexts(const Json& value);

// The configuration that value makes of current, or none when value is refused.
std::optional<ZentorraAppConfig> mergeZentorraAppConfig(const ZentorraAppConfig& current, const Json& value);

// Applies the manifest's "app_config" value: its panel hosts first, then the merged configuration, kept.
QCoro::Task<void> applyZentorraAppConfig(Json value);
QCoro::Task<void> loadZentorraAppConfig();
// Makes a vetted, non-empty and changed host list current and keeps it.
QCoro::Task<void> applyZentorraRemotePanelHosts(Json value);
QCoro::Task<void> loadZentorraRemotePanelHosts();

// Where the configuration is kept (empty: the process's preference store); also forgets the current
// configuration and panel origins (tests).
void setZentorraRemoteConfigStore(std::function<PreferencesStore*()> store);

// The current configuration.
const ZentorraAppConfig& zentorraAppConfig();

// Raised by one each time the configuration is set.
class ZentorraAppConfigRevision : public QObject {
    Q_OBJECT
public:
    int value() const { return value_; }
    void raise() { emit changed(++value_); }

signals:
    void changed(int revision);

private:
    int value_ = 0;
};
ZentorraAppConfigRevision& zentorraAppConfigRevision();

// The base of referral links: built in, replaced by a configuration's vetted invite base.
QString zentorraInviteBase();
void setZentorraInviteBase(const QString& base);

// The remote text for the key in the interface language, else fallback.
QString zentorraText(const QString& key, const QString& fallback);
// "zh_CN", "zh_Hant" or the language alone.
QString zentorraTextLocale(const QString& locale);

QString zentorraDownloadPageUrl();
QString zentorraOfficialSiteUrl();
QString zentorraTelegramUrl();
// The configuration's support pages, then the built-in ones, without repeats.
QStringList zentorraCsHosts();
// The configuration's banner while it is active.
std::optional<ZentorraBanner> zentorraActiveBanner();

} // namespace qv
