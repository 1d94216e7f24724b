/*
 * Turns a JSON value of unknown shape into a whole number within a range the caller names. A value
 * that is no number comes back empty, while a number outside the range throws with the offending
 * text in the message. The int and port readers are thin wraps of the general one, so the
 * conversion rules live in one place.
 */
#include "numbers.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace core {
namespace {

// The value as written, for the message; a text keeps its quotes away.
std::string shownNumber(const Json& v) {
    return v.is_string() ? v.get_ref<const std::string&>() : v.dump();
}

[[noreturn]] void outOfRange(const Json& v, const std::string& what, std::int64_t lo, std::int64_t hi) {
    throw NumberError(what + ": " + shownNumber(v) + " is outside " + std::to_string(lo) + "-" +
                      std::to_string(hi));
}

} // namespace

std::optional<std::int64_t> wholeNumberIn(const Json& v, const std::string& what, std::int64_t lo,
                                          std::int64_t hi) {
    std::optional<std::int64_t> n;
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        // Checked before the cast: an unsigned value above INT64_MAX has no signed counterpart and
        // would turn negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) outOfRange(v, what, lo, hi);
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        // The fraction goes before the range test, so 65535.9 passes as port 65535, while 0.5
        // becomes 0 and fails a range that begins at 1.
        const double d = std::trunc(v.get<double>());
        // Compared as reals before any cast: a real beyond 64 bits has no integer to cast to.
        if (!std::isfinite(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
            outOfRange(v, what, lo, hi);
        n = static_cast<std::int64_t>(d);
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::int64_t parsed = 0;
        // from_chars takes a minus but no plus, so one leading plus is stepped over: "+80" reads
        // as 80. A lone "+" stays in place and gives no value.
        const char* first = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(first, s.data() + s.size(), parsed);
        // The whole text must be digits before its size matters: "80x" is no number, while
        // "99999999999999999999" is one and goes on to the range error below.
        if (s.empty() || end != s.data() + s.size()) return std::nullopt; // not a number: no value
        if (ec == std::errc::result_out_of_range) outOfRange(v, what, lo, hi);
        if (ec != std::errc()) return std::nullopt;
        n = parsed;
    } else {
        return std::nullopt;
    }
    if (*n < lo || *n > hi) outOfRange(v, what, lo, hi);
    return n;
}

std::optional<int> intIn(const Json& v, const std::string& what) {
    const auto n = wholeNumberIn(v, what, INT_MIN, INT_MAX);
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

std::optional<int> portIn(const Json& v, const std::string& what, bool anyPort) {
    try {
        const auto n = wholeNumberIn(v, what, anyPort ? 0 : 1, 65535);
        return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    } catch (const NumberError& e) {
        // The same message under the narrower type, so that a caller can tell a bad port from
        // other bad numbers; a handler for NumberError still catches it.
        throw PortError(e.what());
    }
}

} // namespace core
