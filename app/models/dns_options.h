/*
 * Defines three plain records whose member initialisers are the defaults, so a default-constructed
 * record is already a complete set of settings. Each record lists its members in fields() with
 * their JSON names, and its fromJson and toJson work on the whole record. Dns holds a
 * FallbackFilter as a nested record. Dns and GeoXUrl also have a lenient reader that falls back to
 * the shared default object instead of failing.
 */
#pragma once

// The DNS settings and geo data addresses laid over a profile, in the core's own key names.

#include "enum/enum.h"
#include "models/json_fwd.h"
#include "models/record.h"

namespace qv {

struct FallbackFilter {
    static constexpr std::string_view kTypeName = "FallbackFilter";
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QList<QString> geosite;
    QList<QString> ipcidr = {QStringLiteral("240.0.0.0/4")};
    QList<QString> domain = defaultDomains();

    // Compares member by member, so two filters with the same domains in a different order are
    // unequal.
    bool operator==(const FallbackFilter&) const = default;
    // A new member must be added here as well as above. Equality picks it up by itself, but this
    // table does not. Where two texts are given, the second is the key in the core's spelling, as
    // "geoip-code" is for geoipCode.
    static constexpr auto fields() {
        return std::tuple{field("geoip", &FallbackFilter::geoip),
                          field("geoipCode", "geoip-code", &FallbackFilter::geoipCode),
                          field("geosite", &FallbackFilter::geosite),
                          field("ipcidr", &FallbackFilter::ipcidr), field("domain", &FallbackFilter::domain)};
    }

    static FallbackFilter fromJson(const Json& j);
    Json toJson() const;
    static QList<QString> defaultDomains();
};

struct Dns {
    static constexpr std::string_view kTypeName = "Dns";
    bool enable = true;
    // Port 1053 on all IPv4 interfaces, not just loopback.
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    // A plain IP address, which can be reached without a lookup; the HTTPS endpoints used below
    // are host names that must be resolved first.
    QList<QString> defaultNameserver = {QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QList<QString> fakeIpFilter = defaultFakeIpFilter();
    OrderedMap<QString, QString> nameserverPolicy = defaultNameserverPolicy();
    QList<QString> nameserver = defaultNameservers();
    QList<QString> fallback;
    // Takes the first endpoint only, while nameserver starts with both.
    QList<QString> proxyServerNameserver = {firstEndpoint()};
    FallbackFilter fallbackFilter;

    bool operator==(const Dns&) const = default;
    static constexpr auto fields() {
        return std::tuple{
            field("enable", &Dns::enable),
            field("listen", &Dns::listen),
            field("preferH3", "prefer-h3", &Dns::preferH3),
            field("useHosts", "use-hosts", &Dns::useHosts),
            field("useSystemHosts", "use-system-hosts", &Dns::useSystemHosts),
            field("respectRules", "respect-rules", &Dns::respectRules),
            field("ipv6", &Dns::ipv6),
            field("defaultNameserver", "default-nameserver", &Dns::defaultNameserver),
            field("enhancedMode", "enhanced-mode", &Dns::enhancedMode),
            field("fakeIpRange", "fake-ip-range", &Dns::fakeIpRange),
            field("fakeIpFilter", "fake-ip-filter", &Dns::fakeIpFilter),
            field("nameserverPolicy", "nameserver-policy", &Dns::nameserverPolicy),
            field("nameserver", &Dns::nameserver),
            field("fallback", &Dns::fallback),
            field("proxyServerNameserver", "proxy-server-nameserver", &Dns::proxyServerNameserver),
            field("fallbackFilter", "fallback-filter", &Dns::fallbackFilter)};
    }

    // Takes no fallback record, unlike safeDnsFromJson, so use it where the caller must learn that
    // the data does not read.
    static Dns fromJson(const Json& j);
    // The record read from j, or defaultDns() when j is absent or any part of it fails to read.
    static Dns safeDnsFromJson(const Json* j);
    Json toJson() const;

    // The two DNS-over-HTTPS endpoints the defaults use.
    static QString firstEndpoint();
    static QString secondEndpoint();
    static QList<QString> defaultFakeIpFilter();
    static QList<QString> defaultNameservers();
    static OrderedMap<QString, QString> defaultNameserverPolicy();
};

struct GeoXUrl {
    static constexpr std::string_view kTypeName = "GeoXUrl";
    // The four defaults differ only in the file name passed to releaseFile, so a change of
    // location is made there once.
    QString mmdb = releaseFile(QStringLiteral("geoip.metadb"));
    QString asn = releaseFile(QStringLiteral("GeoLite2-ASN.mmdb"));
    QString geoip = releaseFile(QStringLiteral("geoip.dat"));
    QString geosite = releaseFile(QStringLiteral("geosite.dat"));

    bool operator==(const GeoXUrl&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("mmdb", &GeoXUrl::mmdb), field("asn", &GeoXUrl::asn),
                          field("geoip", &GeoXUrl::geoip), field("geosite", &GeoXUrl::geosite)};
    }

    static GeoXUrl fromJson(const Json& j);
    // The record read from j, or defaultGeoXUrl() when j is absent or fails to read.
    static GeoXUrl safeFormJson(const Json* j);
    Json toJson() const;

    // The address of `file` in the latest release of the geo data repository.
    static QString releaseFile(const QString& file);
};

// Each returns a reference to one shared constant object, the same on every call; copy it to get a
// record that can be changed.
const FallbackFilter& defaultFallbackFilter();
const Dns& defaultDns();
const GeoXUrl& defaultGeoXUrl();

} // namespace qv
