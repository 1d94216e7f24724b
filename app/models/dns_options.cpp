/*
 * Builds the default values for the DNS and geo data records and passes their JSON reading and
 * writing on to the shared record functions. The endpoint texts feed the server list and the
 * policy map, which in turn fill a default Dns. The default records are function-local statics,
 * made on first use and then shared for the rest of the run, and two of them are the fallbacks of
 * the lenient readers.
 */
#include "models/dns_options.h"

#include "models/record_json.h"

namespace qv {

QList<QString> FallbackFilter::defaultDomains() {
    static const QList<QString> domains = {QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                                           QStringLiteral("+.youtube.com")};
    return domains;
}

FallbackFilter FallbackFilter::fromJson(const Json& j) {
    return json::readRecord<FallbackFilter>(j);
}
Json FallbackFilter::toJson() const {
    return json::writeRecord(*this);
}

QString Dns::firstEndpoint() {
    return QStringLiteral("https://doh.pub/dns-query");
}
QString Dns::secondEndpoint() {
    return QStringLiteral("https://dns.alidns.com/dns-query");
}

QList<QString> Dns::defaultFakeIpFilter() {
    static const QList<QString> filter = {QStringLiteral("*.lan"),
                                          QStringLiteral("localhost.ptlogin2.qq.com")};
    return filter;
}

QList<QString> Dns::defaultNameservers() {
    // Both texts come from the endpoint functions, so a changed address there also changes this
    // list, the policy map and the proxy server default.
    static const QList<QString> servers = {firstEndpoint(), secondEndpoint()};
    return servers;
}

OrderedMap<QString, QString> Dns::defaultNameserverPolicy() {
    // The lambda runs once, on the first call. Eight of its ten entries share the first endpoint;
    // the other two name plain IP addresses.
    static const OrderedMap<QString, QString> policy = [] {
        const QString doh = firstEndpoint();
        return OrderedMap<QString, QString>{
            {QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114")},
            {QStringLiteral("+.internal.example.com"), QStringLiteral("10.0.0.1")},
            {QStringLiteral("geosite:cn"), doh},
            {QStringLiteral("geosite:apple"), doh},
            {QStringLiteral("+.apple.com"), doh},
            {QStringLiteral("+.icloud.com"), doh},
            {QStringLiteral("+.icloud-content.com"), doh},
            {QStringLiteral("+.mzstatic.com"), doh},
            {QStringLiteral("+.cdn-apple.com"), doh},
            {QStringLiteral("+.apple-cloudkit.com"), doh},
        };
    }();
    return policy;
}

Dns Dns::fromJson(const Json& j) {
    return json::readRecord<Dns>(j);
}
Dns Dns::safeDnsFromJson(const Json* j) {
    return json::safeReadRecord<Dns>(j, defaultDns());
}
Json Dns::toJson() const {
    return json::writeRecord(*this);
}

QString GeoXUrl::releaseFile(const QString& file) {
    // The name is appended as it is, so "geoip.dat" gives an address ending in
    // "/latest/geoip.dat".
    return QStringLiteral("https://github.com/zentorra/geo-data/releases/download/latest/") + file;
}

GeoXUrl GeoXUrl::fromJson(const Json& j) {
    return json::readRecord<GeoXUrl>(j);
}
GeoXUrl GeoXUrl::safeFormJson(const Json* j) {
    return json::safeReadRecord<GeoXUrl>(j, defaultGeoXUrl());
}
Json GeoXUrl::toJson() const {
    return json::writeRecord(*this);
}

const FallbackFilter& defaultFallbackFilter() {
    // A const object without an initialiser compiles only while each plain member has a default in
    // the struct; a new bool without one breaks this line.
    static const FallbackFilter v;
    return v;
}
const Dns& defaultDns() {
    static const Dns v;
    return v;
}
const GeoXUrl& defaultGeoXUrl() {
    static const GeoXUrl v;
    return v;
}

} // namespace qv
