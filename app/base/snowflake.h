#pragma once

#include "base/clock.h"

#include <QHashFunctions>
#include <QString>
#include <compare>
#include <optional>

namespace qv {

// A record identifier that knows what it identifies, so that a profile id cannot be passed where a rule id is
// wanted. The value is the 64-bit integer stored in the database and used in file names.
template <typename Tag> class Id {
public:
    constexpr Id() = default;
    constexpr explicit Id(qint64 value) : value_(value) {}

    constexpr qint64 value() const { return value_; }
    // The decimal text used for file names and keys.
    QString toString() const { return QString::number(value_); }

    constexpr bool operator==(const Id&) const = default;
    constexpr auto operator<=>(const Id&) const = default;

private:
    qint64 value_ = 0;
};

template <typename Tag> size_t qHash(Id<Tag> id, size_t seed = 0) noexcept {
    return ::qHash(id.value(), seed);
}

using ProfileId = Id<struct ProfileIdTag>;
using RuleId = Id<struct RuleIdTag>;
using ScriptId = Id<struct ScriptIdTag>;
using ProxyGroupId = Id<struct ProxyGroupIdTag>;

// Time-ordered 64-bit identifiers: milliseconds since 2024-01-01 UTC in bits 22-62, the node number 1 in bits
// 12-21 and a per-millisecond sequence in bits 0-11. One generator hands out strictly increasing ids, at most
// 4096 per millisecond. Not thread-safe: a background worker makes its own generator.
class Snowflake {
public:
    static constexpr qint64 kEpochMillis = 1'704'067'200'000LL;
    static constexpr qint64 kNodeId = 1;
    static constexpr int kSequenceBits = 12;
    static constexpr int kNodeBits = 10;
    static constexpr qint64 kSequenceMask = (1 << kSequenceBits) - 1;

    // Reads time from `clock`, or from the process-wide clock at each call when none is given.
    explicit Snowflake(Clock* clock = nullptr) : clock_(clock) {}

    // The next identifier. Throws std::invalid_argument when the clock went back behind the last id handed
    // out; nothing changes then.
    qint64 id();
    template <typename Tag> Id<Tag> next() { return Id<Tag>(id()); }

    // The given id unchanged, or a fresh one when none is given.
    qint64 buildId(std::optional<qint64> given) { return given ? *given : id(); }
    template <typename Tag> Id<Tag> buildId(std::optional<Id<Tag>> given) {
        return given ? *given : next<Tag>();
    }

private:
    qint64 nowMillis() const;

    Clock* clock_;
    qint64 lastTimestamp_ = -1;
    qint64 sequence_ = 0;
};

// The generator of the user-interface thread.
Snowflake& snowflake();

} // namespace qv
