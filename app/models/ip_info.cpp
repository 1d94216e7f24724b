/*
 * Turns the answers of differing lookup services into one IpInfo. The public readers differ only
 * in the two key names they hand to a common helper, which does the checking.
 */
#include "models/ip_info.h"

#include "models/record_json.h"

namespace qv {

namespace {

IpInfo readPair(const Json& j, const char* ipKey, const char* countryKey) {
    auto text = [&](const char* key) {
        if (!j.is_object()) throw FormatError(QStringLiteral("invalid json"));
        auto it = j.find(key);
        // A null or a number is refused just like a missing key, but an empty text passes.
        if (it == j.end() || !it->is_string()) throw FormatError(QStringLiteral("invalid json"));
        return json::toQString(it->get_ref<const std::string&>());
    };
    const QString ip = text(ipKey);
    return {ip, text(countryKey)};
}

} // namespace

IpInfo IpInfo::fromIpCountryCodeJson(const Json& j) {
    return readPair(j, "ip", "country_code");
}
IpInfo IpInfo::fromIpCcJson(const Json& j) {
    return readPair(j, "ip", "cc");
}
IpInfo IpInfo::fromQueryCountryCodeJson(const Json& j) {
    return readPair(j, "query", "countryCode");
}
IpInfo IpInfo::fromIpCountryJson(const Json& j) {
    return readPair(j, "ip", "country");
}

} // namespace qv
