#pragma once

#include <string_view>

namespace helper {

// How path texts are split: Windows paths know drive and UNC/verbatim/device prefixes and two separators.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// Whether two path texts name the same path component by component: repeated and trailing separators and "."
// (except as the first component of a rootless path) are ignored, ".." is kept and not resolved, a drive
// letter compares without case and everything else byte for byte.
bool sameCorePath(std::string_view a, std::string_view b, PathStyle style = kNativePathStyle);

// The 22-character prefix of every core pipe address.
inline constexpr std::string_view kCoreAddressPrefix = R"(\\.\pipe\ZentorraCore_)";

// The prefix followed by 1 to 16 ASCII letters or digits.
bool isWellFormedCoreAddress(std::string_view arg);

} // namespace helper
