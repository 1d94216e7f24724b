/*
 * Compares path texts and checks the form of a core address without touching the file system. A
 * path is split into an optional Windows prefix, a root flag and a list of components, and two
 * paths are the same when all of these are equal. parseWindowsPrefix classifies the start of the
 * text, prefixLength turns that result back into a byte count, and parse splits what follows. The
 * first two must agree on every prefix form, or the split begins at the wrong byte.
 */
#include "service/hub/core_path.h"

#include <string>
#include <vector>

namespace helper {
namespace {

enum class PrefixKind { None, Verbatim, VerbatimUnc, VerbatimDisk, DeviceNs, Unc, Disk };

// The components are views into the parsed text, so that text must outlive this value. Equality
// covers the kind and the root as well, so C:\a differs from both C:a and \\?\C:\a.
struct Parsed {
    PrefixKind kind = PrefixKind::None;
    std::string first;  // verbatim/device name, UNC server, or the upper-cased drive letter
    std::string second; // UNC share
    bool hasRoot = false;
    std::vector<std::string_view> components;

    bool operator==(const Parsed&) const = default;
};

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Behind a verbatim prefix a forward slash is an ordinary character of a name, so it does not
// split there. Posix paths ignore the flag.
bool isSep(char c, PathStyle style, bool verbatim) {
    if (style == PathStyle::Posix) return c == '/';
    return c == '\\' || (!verbatim && c == '/');
}

// The text up to the next separator and whatever follows that separator.
std::pair<std::string_view, std::string_view> nextComponent(std::string_view s, bool verbatim) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (isSep(s[i], PathStyle::Windows, verbatim)) return {s.substr(0, i), s.substr(i + 1)};
    }
    return {s, {}};
}

// Length in bytes of the prefix that parseWindowsPrefix recognised.
size_t prefixLength(const Parsed& p) {
    auto withShare = [&](size_t base) {
        return base + p.first.size() + (p.second.empty() ? 0 : 1 + p.second.size());
    };
    switch (p.kind) {
    case PrefixKind::None:
        return 0;
    case PrefixKind::Verbatim:
        return 4 + p.first.size();
    case PrefixKind::VerbatimUnc:
        return withShare(8);
    case PrefixKind::VerbatimDisk:
        return 6;
    case PrefixKind::DeviceNs:
        return 4 + p.first.size();
    case PrefixKind::Unc:
        return withShare(2);
    case PrefixKind::Disk:
        return 2;
    }
    return 0;
}

// Leaves the kind at None when no prefix fits, and parse then treats the text as a plain path.
void parseWindowsPrefix(std::string_view s, Parsed& out) {
    // The leading two separators may be written with either slash, except that a verbatim prefix needs
    // "\\?\".
    auto sepAt = [&](size_t i) { return i < s.size() && (s[i] == '\\' || s[i] == '/'); };
    if (sepAt(0) && sepAt(1)) {
        if (s.size() >= 4 && s.substr(0, 4) == R"(\\?\)") {
            std::string_view rest = s.substr(4);
            if (rest.substr(0, 4) == R"(UNC\)") {
                auto [server, after] = nextComponent(rest.substr(4), true);
                auto [share, unused] = nextComponent(after, true);
                (void)unused;
                out.kind = PrefixKind::VerbatimUnc;
                out.first = server;
                out.second = share;
            } else if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':' &&
                       (rest.size() == 2 || rest[2] == '\\' || rest[2] == '/')) {
                out.kind = PrefixKind::VerbatimDisk;
                out.first = std::string(1, upper(rest[0]));
            } else {
                out.kind = PrefixKind::Verbatim;
                out.first = nextComponent(rest, true).first;
            }
            return;
        }
        if (s.size() >= 4 && s[2] == '.' && sepAt(3)) {
            out.kind = PrefixKind::DeviceNs;
            out.first = nextComponent(s.substr(4), false).first;
            return;
        }
        auto [server, after] = nextComponent(s.substr(2), false);
        auto [share, unused] = nextComponent(after, false);
        (void)unused;
        // A UNC prefix needs both parts. \\srv alone keeps the kind None and becomes a rooted path
        // with the component srv.
        if (!server.empty() && !share.empty()) {
            out.kind = PrefixKind::Unc;
            out.first = server;
            out.second = share;
        }
        return;
    }
    if (s.size() >= 2 && isAsciiLetter(s[0]) && s[1] == ':') {
        out.kind = PrefixKind::Disk;
        out.first = std::string(1, upper(s[0]));
    }
}

Parsed parse(std::string_view s, PathStyle style) {
    Parsed out;
    if (style == PathStyle::Windows) parseWindowsPrefix(s, out);
    const bool verbatim = out.kind == PrefixKind::Verbatim || out.kind == PrefixKind::VerbatimUnc ||
                          out.kind == PrefixKind::VerbatimDisk;
    std::string_view rest = s.substr(prefixLength(out));
    const bool physicalRoot = !rest.empty() && isSep(rest[0], style, verbatim);
    // Every prefix except a bare drive implies a root.
    out.hasRoot = physicalRoot || (out.kind != PrefixKind::None && out.kind != PrefixKind::Disk);
    if (physicalRoot) rest.remove_prefix(1);

    bool first = true;
    size_t start = 0;
    // The index runs one past the last byte, so the end of the text closes the final component
    // just as a separator would.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSep(rest[i], style, verbatim)) continue;
        std::string_view part = rest.substr(start, i - start);
        start = i + 1;
        // A leading "." is kept for rootless texts: ./a gives "." and "a", while a/./b gives "a"
        // and "b".
        const bool keepDot = first && !out.hasRoot;
        first = false;
        if (part.empty()) continue;
        if (part == "." && !keepDot) continue;
        out.components.push_back(part);
    }
    return out;
}

} // namespace

// /opt//a/ equals /opt/a, but /opt/b/../a does not, since ".." stays a component.
bool sameCorePath(std::string_view a, std::string_view b, PathStyle style) {
    return parse(a, style) == parse(b, style);
}

bool isWellFormedCoreAddress(std::string_view arg) {
    // substr shortens its result when arg is shorter than the prefix, so a short text fails the
    // comparison and the next substr starts within arg. Accepted addresses are 23 to 38 characters
    // long.
    if (arg.substr(0, kCoreAddressPrefix.size()) != kCoreAddressPrefix) return false;
    const std::string_view nonce = arg.substr(kCoreAddressPrefix.size());
    if (nonce.empty() || nonce.size() > 16) return false;
    for (char c : nonce) {
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

} // namespace helper
