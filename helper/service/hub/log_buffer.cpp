#include "service/hub/log_buffer.h"

#include <cerrno>
#include <unistd.h>

namespace helper {

void LogBuffer::push(std::string_view line) {
    std::string entry = redactSecrets(line);
    entry += '\n';
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<std::string> LogBuffer::snapshot() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::string LogBuffer::joined() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i > 0) out += '\n';
        out += entries_[i];
    }
    return out;
}

namespace {

void pushLine(std::string& bytes, LogBuffer& logs) {
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    logs.push(toValidUtf8(bytes));
    bytes.clear();
}

} // namespace

constexpr size_t kMaxStoredLine = 64 * 1024;

void pumpCoreStderr(int fd, const std::shared_ptr<LogBuffer>& logs) {
    char buffer[8192];
    std::string line;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of stream, a broken pipe, or a read failure
        std::string_view chunk(buffer, static_cast<size_t>(n));
        while (!chunk.empty()) {
            const size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                line.append(chunk);
                // A core that never ends its line cannot make the helper hold an unbounded line.
                if (line.size() >= kMaxStoredLine) pushLine(line, *logs);
                break;
            }
            line.append(chunk.substr(0, nl + 1));
            chunk.remove_prefix(nl + 1);
            pushLine(line, *logs);
        }
    }
    if (!line.empty()) pushLine(line, *logs);
    ::close(fd);
}

std::string toValidUtf8(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c == 0xE0)
            len = 3, lo = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            len = 3;
        else if (c == 0xED)
            len = 3, hi = 0x9F;
        else if (c == 0xF0)
            len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            len = 4;
        else if (c == 0xF4)
            len = 4, hi = 0x8F;
        size_t good = len == 0 ? 0 : 1;
        while (good > 0 && good < len && i + good < s.size()) {
            const auto b = static_cast<unsigned char>(s[i + good]);
            const bool ok = good == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++good;
        }
        if (len > 0 && good == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // One replacement for the longest valid-looking start of a sequence, as decoders commonly do.
            out.append(kReplacement);
            i += std::max<size_t>(good, 1);
        }
    }
    return out;
}

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWithNoCase(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(s[at + i]) != word[i]) return false;
    }
    return true;
}

// The end of a secret value that starts at i: the next character of stop, white space, or the end.
size_t valueEnd(std::string_view s, size_t i, std::string_view stop) {
    while (i < s.size() && !isSpace(s[i]) && stop.find(s[i]) == std::string_view::npos)
        ++i;
    return i;
}

} // namespace

// One pass over the line (a regular expression would backtrack badly on long lines, and the pump must keep
// up).
std::string redactSecrets(std::string_view s) {
    static constexpr std::string_view kParams[] = {"access_token", "token", "key",  "secret", "password",
                                                   "passwd",       "pwd",   "auth", "sign",   "signature"};
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // URL user information: scheme "://" user[:password] "@" host.
        if (c == ':' && s.substr(i, 3) == "://") {
            const size_t start = i + 3;
            size_t end = start;
            size_t at = std::string_view::npos;
            while (end < s.size() && !isSpace(s[end]) && s[end] != '/' && s[end] != '?' && s[end] != '#') {
                if (s[end] == '@') at = end;
                ++end;
            }
            out += "://";
            if (at != std::string_view::npos && at > start) {
                out += "***";
                i = at;
            } else {
                i = start;
            }
            continue;
        }
        // Query parameters that carry credentials.
        if (c == '?' || c == '&' || c == ';') {
            bool masked = false;
            for (std::string_view name : kParams) {
                const size_t eq = i + 1 + name.size();
                if (startsWithNoCase(s, i + 1, name) && eq < s.size() && s[eq] == '=') {
                    out.append(s.substr(i, eq + 1 - i));
                    out += "***";
                    i = valueEnd(s, eq + 1, "&#\"'");
                    masked = true;
                    break;
                }
            }
            if (masked) continue;
        }
        // Authorization headers, with or without their scheme word.
        if ((c == 'a' || c == 'A') && startsWithNoCase(s, i, "authorization")) {
            size_t j = i + 13;
            while (j < s.size() && isSpace(s[j]))
                ++j;
            if (j < s.size() && (s[j] == ':' || s[j] == '=')) {
                ++j;
                while (j < s.size() && isSpace(s[j]))
                    ++j;
                out.append(s.substr(i, j - i));
                for (std::string_view scheme : {"bearer", "basic"}) {
                    if (startsWithNoCase(s, j, scheme) && j + scheme.size() < s.size() &&
                        isSpace(s[j + scheme.size()])) {
                        j += scheme.size();
                        while (j < s.size() && isSpace(s[j]))
                            ++j;
                        break;
                    }
                }
                out += "***";
                i = valueEnd(s, j, ",;\"'");
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace helper
