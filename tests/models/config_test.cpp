/*
 * Checks how the application's settings are read from JSON and written back, and what happens to
 * values that are missing, damaged or secret. Config hands each section to the reader of its own
 * record; a failure inside the application settings or the theme is replaced by that section's
 * defaults, while failures elsewhere reject the whole settings object. The later tests take the
 * section records one at a time, including window size, hot keys and the WebDAV login.
 */
#include "json_literal.h"
#include "models/config.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {} // namespace

TEST(Config, EmptyObjectReadsAsTheDefaultSettings) {
    const Config c = Config::fromJson(j("{}"));
    EXPECT_EQ(c, Config{});
    EXPECT_EQ(c, Config::realFromJson(nullptr));
    EXPECT_EQ(c.themeProps.primaryColor,
              ThemeProps::kDefaultPrimaryColor); // the default theme, not "no colour"
    EXPECT_EQ(c.patchClashConfig.logLevel, LogLevel::info);
    EXPECT_EQ(c.appSettingProps.dashboardWidgets, AppSettingProps::defaultDashboardWidgets());
    EXPECT_FALSE(c.davProps.has_value());
    EXPECT_EQ(
        Config::fromJson(j(R"({"appSettingProps": null, "themeProps": null, "patchClashConfig": null})")),
        Config{});
}

TEST(Config, BadApplicationSettingsFallBackWholeWhileOtherPartsAreRead) {
    // The value merge is not a known restore strategy, so the application settings return to their
    // defaults whole and the valid autoRun is lost with them. The theme and network sections are
    // read as usual.
    const Config c = Config::fromJson(j(R"({
        "appSettingProps": {"autoRun": true, "restoreStrategy": "merge"},
        "themeProps": {"themeMode": "light"},
        "networkProps": {"systemProxy": true, "routeMode": "bypassPrivate"}})"));
    EXPECT_EQ(c.appSettingProps, AppSettingProps{});
    EXPECT_EQ(c.themeProps.themeMode, AppThemeMode::light);
    EXPECT_FALSE(c.themeProps.primaryColor.has_value()); // a stored theme without a colour keeps none
    EXPECT_TRUE(c.networkProps.systemProxy);
    EXPECT_EQ(c.networkProps.routeMode, RouteMode::bypassPrivate);

    // A theme that fails inside gives the default theme; the rest is still read.
    const Config t = Config::fromJson(j(R"({"themeProps": {"themeMode": "dim"}, "overrideDns": true})"));
    EXPECT_EQ(t.themeProps, ThemeProps::defaultTheme());
    EXPECT_TRUE(t.overrideDns);
}

TEST(Config, ReaderFailsWholeOnBadValuesOutsideTheSafeParts) {
    // Application settings and theme fall back only when the failure lies inside their object;
    // given text in place of the object, they fail the whole read like the other entries here.
    // Text is not converted to numbers either, as the width 800 and the profile id 12 show.
    const char* bad[] = {
        R"({"appSettingProps": "on"})",
        R"({"themeProps": "dark"})",
        R"({"overrideDns": "yes"})",
        R"({"networkProps": {"routeMode": "auto"}})",
        R"({"vpnProps": {"accessControlProps": {"mode": "all"}}})",
        R"({"proxiesStyleProps": {"layout": "wide"}})",
        R"({"windowProps": {"width": "800"}})",
        R"({"hotKeyActions": [{"key": 4}]})",
        R"({"davProps": {"user": "u"}})",
        R"({"excludeSSIDs": ["home", 7]})",
        R"({"patchClashConfig": {"mode": "fast"}})",
        R"({"patchClashConfig": {"tun": "on"}})",
        R"({"currentProfileId": "12"})",
    };
    for (const char* text : bad)
        EXPECT_THROW(Config::fromJson(j(text)), FormatError) << text;
}

TEST(Config, DashboardWidgets) {
    struct Case {
        const char* stored;
        QList<DashboardWidget> expected;
    };
    const QList<DashboardWidget> defaults = AppSettingProps::defaultDashboardWidgets();
    // The names tunButton and systemProxyButton are left out while their neighbours stay, but an
    // unknown name or a number brings back the default list. An empty list stays empty, duplicates
    // are kept, and null counts as not set.
    const Case cases[] = {
        {R"(["networkSpeed", "tunButton", "connectButton", "systemProxyButton"])",
         {DashboardWidget::networkSpeed, DashboardWidget::connectButton}},
        {R"(["networkSpeed", "speedometer"])", defaults},
        {R"(["networkSpeed", 3])", defaults},
        {R"([])", {}},
        {R"(["memoryInfo", "memoryInfo"])", {DashboardWidget::memoryInfo, DashboardWidget::memoryInfo}},
        {R"(null)", defaults},
    };
    for (const auto& c : cases) {
        Json settings = Json::object();
        settings["dashboardWidgets"] = j(c.stored);
        EXPECT_EQ(AppSettingProps::fromJson(settings).dashboardWidgets, c.expected) << c.stored;
    }
    EXPECT_EQ(dashboardWidgetsSafeFormJson(nullptr), defaults);
    // Not a list: the application settings fail, so the settings record takes the default ones whole.
    EXPECT_THROW(AppSettingProps::fromJson(j(R"({"dashboardWidgets": "networkSpeed"})")), FormatError);
    EXPECT_EQ(Config::fromJson(j(R"({"appSettingProps": {"dashboardWidgets": "x", "autoRun": true}})"))
                  .appSettingProps,
              AppSettingProps{});
}

TEST(Config, WriterKeepsEveryKeyAndReadsBackEqual) {
    Config c;
    // One above 2^53, so a trip through a double would change the digits searched for below.
    c.currentProfileId = 9007199254740993LL;
    c.hotKeyActions = {
        HotKeyAction{HotAction::mode, 0x70004, {KeyboardModifier::control, KeyboardModifier::alt}}};
    c.appSettingProps.locale = QStringLiteral("zh_Hant");
    c.appSettingProps.restoreStrategy = RestoreStrategy::override;
    c.windowProps = WindowProps{1200, 800, 10.5, std::nullopt};
    c.patchClashConfig.tun.enable = true;
    c.excludeSSIDs = {QStringLiteral("office")};

    const Json written = c.toJson();
    QStringList keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys.join(','),
              QStringLiteral("currentProfileId,overrideDns,hotKeyActions,appSettingProps,davProps,"
                             "networkProps,vpnProps,themeProps,proxiesStyleProps,windowProps,"
                             "patchClashConfig,excludeSSIDs"));
    const std::string text = json::dump(written);
    EXPECT_NE(text.find(R"("currentProfileId":9007199254740993)"), std::string::npos);
    // An unset section is written as null, so its key is present either way. Window sizes are
    // doubles and print with a decimal point, 1200 as 1200.0.
    EXPECT_NE(text.find(R"("davProps":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("windowProps":{"width":1200.0,"height":800.0,"top":10.5,"left":null})"),
              std::string::npos);
    EXPECT_EQ(written["appSettingProps"].size(), 20u);
    // Equality can hold here because no WebDAV login is set: its password is written as empty text
    // and would not come back.
    EXPECT_EQ(Config::fromJson(json::parse(text)), c);
}

TEST(Config, WindowSizeRule) {
    struct Case {
        double w, h, openW, openH;
    };
    // A width of zero or less discards the stored size as a whole: -5 x 700 opens at 1040 x 760,
    // not 1040 x 700. Otherwise each side is raised on its own to at least 900 x 660, so 1200 x
    // 500 becomes 1200 x 660.
    const Case cases[] = {
        {800, 600, 900, 660},     {0, 760, 1040, 760},  {1200, 500, 1200, 660},
        {1920, 1080, 1920, 1080}, {-5, 700, 1040, 760},
    };
    for (const auto& c : cases) {
        const QSizeF s = WindowProps{c.w, c.h}.size();
        EXPECT_EQ(s, QSizeF(c.openW, c.openH)) << c.w << "x" << c.h;
    }
}

TEST(ConfigParts, ReadersAndDefaults) {
    const VpnProps vpn = VpnProps::fromJson(j("{}"));
    EXPECT_TRUE(vpn.enable && vpn.systemProxy && vpn.allowBypass);
    EXPECT_FALSE(vpn.ipv6 || vpn.dnsHijacking);
    EXPECT_EQ(vpn.accessControlProps, AccessControlProps{});
    EXPECT_EQ(vpn.accessControlProps.mode, AccessControlMode::rejectSelected);
    EXPECT_EQ(VpnProps::fromJson(Json(nullptr)), VpnProps{});

    const QList<QString> bypass = NetworkProps::defaultBypassDomain();
    // Stops the test before at(13), which needs at least 14 entries.
    ASSERT_EQ(bypass.size(), 17);
    EXPECT_EQ(bypass.at(13), QStringLiteral("172.2*"));
    EXPECT_EQ(NetworkProps::fromJson(NetworkProps{}.toJson()).bypassDomain, bypass);
    // An empty stored list is a value of its own and is not replaced by the default domains.
    EXPECT_TRUE(NetworkProps::fromJson(j(R"({"bypassDomain": []})")).bypassDomain.isEmpty());

    EXPECT_EQ(ThemeProps::fromJson(j(R"({"textScale": {"scale": 2}})")).textScale.scale, 2.0);
    EXPECT_EQ(ThemeProps::safeFromJson(nullptr), ThemeProps::defaultTheme());
    // The unsupported mode discards the whole theme, so the stored colour goes with it.
    const Json badTheme = j(R"({"primaryColor": 4278430196, "themeMode": "dim"})");
    EXPECT_EQ(ThemeProps::safeFromJson(&badTheme), ThemeProps::defaultTheme());
    EXPECT_EQ(text::toText(TextScale{}), QStringLiteral("TextScale(enable: false, scale: 1.0)"));
}

TEST(ConfigParts, HotKeys) {
    const HotKeyAction a =
        HotKeyAction::fromJson(j(R"({"action": "view", "key": 4, "modifiers": ["alt", "shift"]})"));
    // Equal to the first action although written differently: 4.9 is cut to 4, the second shift is
    // dropped, and the order of modifiers does not count. Equal records must also hash alike, or a
    // hash lookup would miss them.
    const HotKeyAction b = HotKeyAction::fromJson(
        j(R"({"action": "view", "key": 4.9, "modifiers": ["shift", "alt", "shift"]})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(recordHash(a), recordHash(b));
    EXPECT_EQ(b.modifiers.size(), 2);
    EXPECT_TRUE(a.isRegistrable());

    const HotKeyAction unset =
        HotKeyAction::fromJson(j(R"({"action": "tun", "key": null, "modifiers": ["alt"]})"));
    // A null key is accepted when reading, but an action without a key cannot be registered.
    EXPECT_FALSE(unset.key.has_value());
    EXPECT_FALSE(unset.isRegistrable());
    try {
        HotKeyAction::fromJson(j(R"({"key": 4})"));
        ADD_FAILURE() << "a hot key without an action was read";
    } catch (const FormatError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "A value must be provided. Supported values: start, view, mode, proxy, tun");
    }
}

TEST(ConfigParts, WebDavPasswordNeverLeavesTheRecordInText) {
    const DAVProps dav{QStringLiteral("https://dav.example.net/"), QStringLiteral("ann"),
                       QStringLiteral("hunter2")};
    const std::string written = json::dump(dav.toJson());
    // The password key stays in place with empty text, so the shape of the record does not change,
    // and the file name not given above appears as its default.
    EXPECT_EQ(written,
              R"({"uri":"https://dav.example.net/","user":"ann","password":"","fileName":"backup.zip"})");
    EXPECT_FALSE(text::toText(dav).contains(QStringLiteral("hunter2")));
    DAVProps other = dav;
    other.password = QStringLiteral("x");
    EXPECT_EQ(text::toText(dav), text::toText(other)); // the mask does not depend on the password
    EXPECT_NE(dav, other);                             // in memory it is an ordinary field

    // Writing the whole settings record must blank the password too, not just writing the login
    // alone.
    Config c;
    c.davProps = dav;
    EXPECT_EQ(json::dump(c.toJson()).find("hunter2"), std::string::npos);

    // Settings written before the credential store held the password still carry it.
    const DAVProps legacy =
        DAVProps::fromJson(j(R"({"uri": "u", "user": "v", "password": "old", "fileName": null})"));
    EXPECT_EQ(legacy.password, QStringLiteral("old"));
    // A null file name takes the default instead of failing, unlike a missing login field.
    EXPECT_EQ(legacy.fileName, QStringLiteral("backup.zip"));
    EXPECT_THROW(DAVProps::fromJson(j(R"({"uri": "u"})")), FormatError);
}
