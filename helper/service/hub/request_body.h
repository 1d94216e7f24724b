#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace helper {

struct PingParams {
    std::string core_sha256;
};

struct StartParams {
    std::string path;
    std::string arg;
};

struct StopParams {
    std::string session_id;
};

// A body that could not be read as the record; the text describes the fault and where it is.
struct DecodeError {
    std::string message;
};

// Reads a JSON body strictly into the named string members: an object with each member exactly once (others
// are skipped), or an array of the values in member order; only white space may surround the value.
std::variant<std::vector<std::string>, DecodeError>
decodeStringRecord(std::string_view body, std::string_view recordName,
                   const std::vector<std::string_view>& members);

std::variant<PingParams, DecodeError> decodePingParams(std::string_view body);
std::variant<StartParams, DecodeError> decodeStartParams(std::string_view body);
std::variant<StopParams, DecodeError> decodeStopParams(std::string_view body);

} // namespace helper
