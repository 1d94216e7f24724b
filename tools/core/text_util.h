/*
 * Byte-wise case folding and trimming; each function returns a new string.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace core {

inline std::string lower(std::string s) {
    // tolower() is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

inline std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

inline std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace core
