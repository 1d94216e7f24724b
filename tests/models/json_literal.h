#pragma once

// JSON written in a test as text.

#include "models/json_fwd.h"

#include <nlohmann/json.hpp>

inline qv::Json j(const char* text) {
    return qv::Json::parse(text);
}
