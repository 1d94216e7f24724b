#pragma once

// Range-checked reads of the numbers in the client's requests and in configurations: a value outside the
// range it is read into is this core's own error, never a cast.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace core {

using Json = nlohmann::ordered_json;

class NumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A port number outside its range.
class PortError : public NumberError {
public:
    using NumberError::NumberError;
};

// The whole number `v` holds (an integer, a finite real cut to its whole part, or a text of decimal digits)
// when it lies within [lo, hi]; none when `v` holds no number. A number outside the range throws NumberError
// naming `what`.
std::optional<std::int64_t> wholeNumberIn(const Json& v, const std::string& what, std::int64_t lo,
                                          std::int64_t hi);
// wholeNumberIn for an int.
std::optional<int> intIn(const Json& v, const std::string& what);
// A port: 1-65535, or 0 too where `anyPort` (a listener on a port the system picks). Throws PortError outside
// that range.
std::optional<int> portIn(const Json& v, const std::string& what, bool anyPort = false);

} // namespace core
