#pragma once

// The client's whole settings record, stored as JSON under the preference key "config" and in a backup's
// "config.json".

#include "enum/enum.h"
#include "models/config_parts.h"
#include "models/json_fwd.h"
#include "models/patch_clash_config.h"
#include "models/record.h"

#include <QSizeF>

namespace qv {

struct AppSettingProps {
    static constexpr std::string_view kTypeName = "AppSettingProps";
    std::optional<QString> locale; // "zh_Hant", "zh_CN", ...; absent follows the operating system
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = true;

    bool operator==(const AppSettingProps&) const = default;
    static constexpr auto fields() {
        using A = AppSettingProps;
        return std::tuple{
            field("locale", &A::locale),
            // read by readJson through dashboardWidgetsSafeFormJson
            field("dashboardWidgets", &A::dashboardWidgets).lenient(),
            field("onlyStatisticsProxy", &A::onlyStatisticsProxy), field("autoLaunch", &A::autoLaunch),
            field("silentLaunch", &A::silentLaunch), field("autoRun", &A::autoRun),
            field("openLogs", &A::openLogs), field("closeConnections", &A::closeConnections),
            field("testUrl", &A::testUrl), field("isAnimateToPage", &A::isAnimateToPage),
            field("autoCheckUpdate", &A::autoCheckUpdate), field("showLabel", &A::showLabel),
            field("disclaimerAccepted", &A::disclaimerAccepted), field("crashlyticsTip", &A::crashlyticsTip),
            field("crashlytics", &A::crashlytics), field("minimizeOnExit", &A::minimizeOnExit),
            field("hidden", &A::hidden), field("developerMode", &A::developerMode),
            field("restoreStrategy", &A::restoreStrategy), field("showTrayTitle", &A::showTrayTitle)};
    }

    static QList<DashboardWidget> defaultDashboardWidgets();
    static QString defaultTestUrl();

    // The generic walk with the dashboard card rule; the hook of the record reader.
    static AppSettingProps readJson(const Json& j);
    static AppSettingProps fromJson(const Json& j) { return readJson(j); }
    // The default application settings when j is absent or anything in it fails to read.
    static AppSettingProps safeFromJson(const Json* j);
    Json toJson() const;
};

// The dashboard cards from their stored names: the default list when nothing is given or any element is no
// card's name; otherwise the stored cards in order, without the TUN and system-proxy switches. Never fails.
QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json* j);

struct WindowProps {
    static constexpr std::string_view kTypeName = "WindowProps";
    double width = 0.0; // 0: no geometry was ever saved
    double height = 0.0;
    std::optional<double> top;
    std::optional<double> left;

    bool operator==(const WindowProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("width", &WindowProps::width), field("height", &WindowProps::height),
                          field("top", &WindowProps::top), field("left", &WindowProps::left)};
    }

    static constexpr double kMinimumWidth = 900;
    static constexpr double kMinimumHeight = 660;

    // The size the window opens at: 1040 x 760 when no geometry was saved, else the saved size raised to the
    // minimum window size.
    QSizeF size() const;

    // A JSON null reads as the default record.
    static WindowProps fromJson(const Json& j);
    Json toJson() const;
};

struct Config {
    static constexpr std::string_view kTypeName = "Config";
    std::optional<qint64> currentProfileId;
    bool overrideDns = false;
    QList<HotKeyAction> hotKeyActions;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps; // absent while no WebDAV account is bound
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = ThemeProps::defaultTheme();
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    PatchClashConfig patchClashConfig = defaultPatchClashConfig();
    QList<QString> excludeSSIDs;

    bool operator==(const Config&) const = default;
    static constexpr auto fields() {
        return std::tuple{
            field("currentProfileId", &Config::currentProfileId), field("overrideDns", &Config::overrideDns),
            field("hotKeyActions", &Config::hotKeyActions),
            // a non-object fails the settings; anything wrong inside gives the default settings
            field("appSettingProps", &Config::appSettingProps).safe(), field("davProps", &Config::davProps),
            field("networkProps", &Config::networkProps), field("vpnProps", &Config::vpnProps),
            field("themeProps", &Config::themeProps).safe(),
            field("proxiesStyleProps", &Config::proxiesStyleProps),
            field("windowProps", &Config::windowProps), field("patchClashConfig", &Config::patchClashConfig),
            field("excludeSSIDs", &Config::excludeSSIDs)};
    }

    // Fails whole on a bad value outside the application settings and the theme.
    static Config fromJson(const Json& j);
    // The default settings for an absent object, else fromJson (whose failures pass through).
    static Config realFromJson(const Json* j);
    // All twelve keys; the WebDAV password is never part of it (see DAVProps).
    Json toJson() const;
};

} // namespace qv
