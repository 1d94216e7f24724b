#pragma once

#include "models/record.h"

namespace qv {

// A byte count made readable: the number and its unit ("B", "KB", "MB", "GB", "TB").
struct TrafficShow {
    static constexpr std::string_view kTypeName = "TrafficShow";
    QString value;
    QString unit;
    bool operator==(const TrafficShow&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("value", &TrafficShow::value), field("unit", &TrafficShow::unit)};
    }

    // The value followed directly by the unit: "1.5KB".
    QString show() const { return value + unit; }
};

} // namespace qv
