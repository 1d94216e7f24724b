#pragma once

// The core options that the client lays over every profile, in the core's own key names.

#include "enum/enum.h"
#include "models/dns_options.h"
#include "models/json_fwd.h"
#include "models/record.h"

namespace qv {

struct Tun {
    static constexpr std::string_view kTypeName = "Tun";
    bool enable = false;
    QString device = QStringLiteral("Ondril zentorra");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack = {QStringLiteral("any:53")};
    QList<QString> routeAddress;
    bool strictRoute = false;

    bool operator==(const Tun&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("enable", &Tun::enable),
                          field("device", &Tun::device),
                          field("autoRoute", "auto-route", &Tun::autoRoute),
                          field("stack", &Tun::stack),
                          field("dnsHijack", "dns-hijack", &Tun::dnsHijack),
                          field("routeAddress", "route-address", &Tun::routeAddress),
                          field("strictRoute", "strict-route", &Tun::strictRoute)};
    }

    static Tun fromJson(const Json& j);
    // The record read from j, or defaultTun() when j is absent or fails to read in any way.
    static Tun safeFormJson(const Json* j);
    Json toJson() const;
};

const Tun& defaultTun();

// The TUN settings the desktop client really applies: routes always set up automatically and strictly, with
// no route addresses of the user's, and on Linux the device named as an interface may be named
// (linuxInterfaceName); the stored record keeps what the user chose. The same for both route modes.
Tun getRealTun(const Tun& tun, RouteMode routeMode);

// The name as a Linux interface may carry it: at most 15 bytes (cut at a character), no white space, "/"
// or ":" (each becomes "-"), never "." or ".."; a name with nothing left is the default device's.
QString linuxInterfaceName(const QString& name);

struct PatchClashConfig {
    static constexpr std::string_view kTypeName = "PatchClashConfig";
    int mixedPort = 27890;
    int socksPort = 0;
    int port = 0;
    int redirPort = 0;
    int tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    // A missing key reads as `error`; the settings without any core options hold `info`
    // (defaultPatchClashConfig).
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    int keepAliveInterval = 30; // seconds
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    std::optional<QString> globalUa; // unset: the client's own User-Agent
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<QString, QString> hosts;

    bool operator==(const PatchClashConfig&) const = default;
    static constexpr auto fields() {
        return std::tuple{
            field("mixedPort", "mixed-port", &PatchClashConfig::mixedPort),
            field("socksPort", "socks-port", &PatchClashConfig::socksPort),
            field("port", &PatchClashConfig::port),
            field("redirPort", "redir-port", &PatchClashConfig::redirPort),
            field("tproxyPort", "tproxy-port", &PatchClashConfig::tproxyPort),
            field("mode", &PatchClashConfig::mode),
            field("allowLan", "allow-lan", &PatchClashConfig::allowLan),
            field("logLevel", "log-level", &PatchClashConfig::logLevel),
            field("ipv6", &PatchClashConfig::ipv6),
            // An unknown process-finding mode reads as `always`, the default.
            field("findProcessMode", "find-process-mode", &PatchClashConfig::findProcessMode).lenient(),
            field("keepAliveInterval", "keep-alive-interval", &PatchClashConfig::keepAliveInterval),
            field("unifiedDelay", "unified-delay", &PatchClashConfig::unifiedDelay),
            field("tcpConcurrent", "tcp-concurrent", &PatchClashConfig::tcpConcurrent),
            field("tun", &PatchClashConfig::tun).safe(), field("dns", &PatchClashConfig::dns).safe(),
            field("geoXUrl", "geox-url", &PatchClashConfig::geoXUrl).safe(),
            field("geodataLoader", "geodata-loader", &PatchClashConfig::geodataLoader),
            field("globalUa", "global-ua", &PatchClashConfig::globalUa),
            field("externalController", "external-controller", &PatchClashConfig::externalController),
            field("hosts", &PatchClashConfig::hosts)};
    }

    static PatchClashConfig fromJson(const Json& j);
    Json toJson() const;
};

const PatchClashConfig& defaultPatchClashConfig();

} // namespace qv
