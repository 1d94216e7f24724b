#pragma once

// The JSON value type by name only, for headers that declare readers and writers; the definitions include
// models/record_json.h.

#include <nlohmann/json_fwd.hpp>

namespace qv {
using Json = nlohmann::ordered_json;
} // namespace qv
