#pragma once

// The parts of the client settings: VPN and access control, network, theme, proxies page style, hot keys and
// the WebDAV backup account.

#include "enum/enum.h"
#include "models/json_fwd.h"
#include "models/record.h"

namespace qv {

enum class AppThemeMode { system, light, dark };
enum class ColorSchemeVariant {
    tonalSpot,
    fidelity,
    monochrome,
    neutral,
    vibrant,
    expressive,
    content,
    rainbow,
    fruitSalad
};

QV_ENUM_INFO(AppThemeMode, "AppThemeMode", {"system", "system"}, {"light", "light"}, {"dark", "dark"});
QV_ENUM_INFO(ColorSchemeVariant, "ColorSchemeVariant", {"tonalSpot", "tonalSpot"}, {"fidelity", "fidelity"},
             {"monochrome", "monochrome"}, {"neutral", "neutral"}, {"vibrant", "vibrant"},
             {"expressive", "expressive"}, {"content", "content"}, {"rainbow", "rainbow"},
             {"fruitSalad", "fruitSalad"});

struct AccessControlProps {
    static constexpr std::string_view kTypeName = "AccessControlProps";
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    bool operator==(const AccessControlProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("enable", &AccessControlProps::enable),
                          field("mode", &AccessControlProps::mode),
                          field("acceptList", &AccessControlProps::acceptList),
                          field("rejectList", &AccessControlProps::rejectList),
                          field("sort", &AccessControlProps::sort),
                          field("isFilterSystemApp", &AccessControlProps::isFilterSystemApp),
                          field("isFilterNonInternetApp", &AccessControlProps::isFilterNonInternetApp)};
    }
};

struct VpnProps {
    static constexpr std::string_view kTypeName = "VpnProps";
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;

    bool operator==(const VpnProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("enable", &VpnProps::enable),
                          field("systemProxy", &VpnProps::systemProxy),
                          field("ipv6", &VpnProps::ipv6),
                          field("allowBypass", &VpnProps::allowBypass),
                          field("dnsHijacking", &VpnProps::dnsHijacking),
                          field("accessControlProps", &VpnProps::accessControlProps)};
    }

    // A JSON null reads as the default record.
    static VpnProps fromJson(const Json& j);
    Json toJson() const;
};

struct NetworkProps {
    static constexpr std::string_view kTypeName = "NetworkProps";
    bool systemProxy = false;
    QList<QString> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;

    bool operator==(const NetworkProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("systemProxy", &NetworkProps::systemProxy),
                          field("bypassDomain", &NetworkProps::bypassDomain),
                          field("routeMode", &NetworkProps::routeMode),
                          field("autoSetSystemDns", &NetworkProps::autoSetSystemDns),
                          field("appendSystemDns", &NetworkProps::appendSystemDns)};
    }

    // A JSON null reads as the default record.
    static NetworkProps fromJson(const Json& j);
    Json toJson() const;
    // Host patterns handed unchanged to the system proxy settings; "*" is any run of characters.
    static QList<QString> defaultBypassDomain();
};

struct TextScale {
    static constexpr std::string_view kTypeName = "TextScale";
    bool enable = false;
    double scale = 1.0;

    bool operator==(const TextScale&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("enable", &TextScale::enable), field("scale", &TextScale::scale)};
    }
};

struct ThemeProps {
    static constexpr std::string_view kTypeName = "ThemeProps";
    std::optional<qint64> primaryColor; // 32-bit ARGB; absent: none chosen
    QList<qint64> primaryColors = presetColors();
    AppThemeMode themeMode = AppThemeMode::dark;
    ColorSchemeVariant schemeVariant = ColorSchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    bool operator==(const ThemeProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("primaryColor", &ThemeProps::primaryColor),
                          field("primaryColors", &ThemeProps::primaryColors),
                          field("themeMode", &ThemeProps::themeMode),
                          field("schemeVariant", &ThemeProps::schemeVariant),
                          field("pureBlack", &ThemeProps::pureBlack),
                          field("textScale", &ThemeProps::textScale)};
    }

    static constexpr qint64 kDefaultPrimaryColor = 0xFF7C5CF6;
    static QList<qint64> presetColors();
    // The theme of new and unreadable settings: the construction defaults with the default primary colour.
    static ThemeProps defaultTheme();

    static ThemeProps fromJson(const Json& j);
    // defaultTheme() when j is absent or fails to read.
    static ThemeProps safeFromJson(const Json* j);
    Json toJson() const;
};

struct ProxiesStyleProps {
    static constexpr std::string_view kTypeName = "ProxiesStyleProps";
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;

    bool operator==(const ProxiesStyleProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{
            field("type", &ProxiesStyleProps::type), field("sortType", &ProxiesStyleProps::sortType),
            field("layout", &ProxiesStyleProps::layout), field("iconStyle", &ProxiesStyleProps::iconStyle),
            field("cardType", &ProxiesStyleProps::cardType)};
    }

    // A JSON null reads as the default record.
    static ProxiesStyleProps fromJson(const Json& j);
    Json toJson() const;
};

struct HotKeyAction {
    static constexpr std::string_view kTypeName = "HotKeyAction";
    HotAction action = HotAction::start; // required in JSON
    std::optional<qint64> key;           // USB HID usage of the physical key; absent while none is recorded
    OrderedSet<KeyboardModifier> modifiers;

    bool operator==(const HotKeyAction&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("action", &HotKeyAction::action).required(), field("key", &HotKeyAction::key),
                          field("modifiers", &HotKeyAction::modifiers)};
    }

    // Registered with the operating system only when a key and at least one modifier are set.
    bool isRegistrable() const { return key.has_value() && !modifiers.isEmpty(); }

    static HotKeyAction fromJson(const Json& j);
    Json toJson() const;
};

// The WebDAV backup account. The password is an ordinary field in memory, but it never leaves the record in
// text: the JSON form carries an empty "password" and the text form a mask. It lives in the credential store
// (storage/credential_store.h), which the settings save brings in line with the record.
struct DAVProps {
    static constexpr std::string_view kTypeName = "DAVProps";
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    bool operator==(const DAVProps&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("uri", &DAVProps::uri).required(), field("user", &DAVProps::user).required(),
                          field("password", &DAVProps::password).secret(),
                          field("fileName", &DAVProps::fileName)};
    }

    // A non-empty "password" (settings written before the credential store held it) is taken as the
    // password; an empty one leaves it for the credential store to fill.
    static DAVProps fromJson(const Json& j);
    Json toJson() const;
};

} // namespace qv
