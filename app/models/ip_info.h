#pragma once

// The exit address and its country, as the public exit-address lookup services report them.

#include "models/json_fwd.h"
#include "models/record.h"

namespace qv {

struct IpInfo {
    static constexpr std::string_view kTypeName = "IpInfo";
    QString ip;
    QString countryCode;
    bool operator==(const IpInfo&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("ip", &IpInfo::ip), field("countryCode", &IpInfo::countryCode)};
    }

    // One reader per answer shape; each throws FormatError("invalid json") unless both keys hold texts.
    static IpInfo fromIpCountryCodeJson(const Json& j);    // "ip", "country_code"
    static IpInfo fromIpCcJson(const Json& j);             // "ip", "cc"
    static IpInfo fromQueryCountryCodeJson(const Json& j); // "query", "countryCode"
    static IpInfo fromIpCountryJson(const Json& j);        // "ip", "country"
};

} // namespace qv
