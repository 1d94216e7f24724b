#include "redact/redact.h"

#include "redact/mask_spans.h"

#include <algorithm>
#include <array>

namespace qv::redact {
namespace {

using sv = std::string_view;
constexpr size_t npos = sv::npos;
// Walks over a text that masking changed; each walk after the first only merges masks, and texts met so far
// settle after the second.
constexpr int kMaxPasses = 4;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isNameChar(char c) {
    return isAlnum(c) || c == '_' || c == '-' || c == '.';
}
bool isQuote(char c) {
    return c == '"' || c == '\'';
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    c = lower(c);
    return c - 'a' + 10;
}

// Whether s holds word (lower case) at, without regard to case.
bool hasAt(sv s, size_t at, sv word) {
    if (at > s.size() || s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(s[at + i]) != word[i]) return false;
    }
    return true;
}
bool endsWith(sv name, sv word) {
    return name.size() >= word.size() && hasAt(name, name.size() - word.size(), word);
}
bool equals(sv name, sv word) {
    return name.size() == word.size() && hasAt(name, 0, word);
}

// Names whose value is a secret wherever they stand; "=" names also those of query parameters.
constexpr std::array<sv, 4> kSecretEndings{"token", "secret", "password", "passwd"};
constexpr std::array<sv, 7> kParamEndings{"verify", "auth_data", "auth", "key", "pwd", "sign", "signature"};
constexpr std::array<sv, 8> kMemberNames{"auth", "auth-str", "private-key", "pre-shared-key",
                                         "psk",  "uuid",     "passphrase",  "key"};
// Members and headers named after an API key ("X-API-Key", "api_key").
constexpr std::array<sv, 3> kMemberEndings{"api-key", "api_key", "apikey"};
constexpr std::array<sv, 5> kTokenSchemes{"basic", "bearer", "token", "negotiate", "ntlm"};

template <size_t N> bool endsWithAny(sv name, const std::array<sv, N>& words) {
    for (sv w : words) {
        if (endsWith(name, w)) return true;
    }
    return false;
}

bool isHeaderName(sv name) {
    return endsWith(name, "authorization");
}
bool isDeviceHeader(sv name) {
    return equals(name, "x-ob-device");
}
bool isParamName(sv name) {
    return endsWithAny(name, kSecretEndings) || endsWithAny(name, kParamEndings);
}
bool isMemberName(sv name) {
    if (endsWithAny(name, kSecretEndings) || endsWithAny(name, kMemberEndings)) return true;
    for (sv w : kMemberNames) {
        if (equals(name, w)) return true;
    }
    return false;
}

// A percent-encoded character at i ("%XX", or "%25XX" when encoded twice): its length and the character, or
// a length of 0.
struct Encoded {
    size_t len;
    char c;
};
Encoded encodedAt(sv s, size_t i) {
    if (s[i] != '%') return {0, 0};
    size_t j = i + 1;
    if (hasAt(s, j, "25") && j + 4 <= s.size() && isHex(s[j + 2]) && isHex(s[j + 3])) j += 2;
    if (j + 2 > s.size() || !isHex(s[j]) || !isHex(s[j + 1])) return {0, 0};
    return {j + 2 - i, static_cast<char>(hexValue(s[j]) * 16 + hexValue(s[j + 1]))};
}

// The unit that ends just before k, read backwards: an encoded character or a plain one.
Encoded unitBefore(sv s, size_t k) {
    if (k >= 5 && s[k - 5] == '%' && s[k - 4] == '2' && s[k - 3] == '5' && isHex(s[k - 2]) && isHex(s[k - 1]))
        return {5, static_cast<char>(hexValue(s[k - 2]) * 16 + hexValue(s[k - 1]))};
    if (k >= 3 && s[k - 3] == '%' && isHex(s[k - 2]) && isHex(s[k - 1]))
        return {3, static_cast<char>(hexValue(s[k - 2]) * 16 + hexValue(s[k - 1]))};
    return {1, s[k - 1]};
}

// The name that ends just before end, with blanks and one quote allowed in between. A name may be
// percent-encoded in part or whole; an encoded character that is no name character ("%3F", "%26") ends it
// as a plain one would, so that no run of text is walked back over twice.
sv nameBefore(sv s, size_t end) {
    size_t j = end;
    while (j > 0 && isBlank(s[j - 1]))
        --j;
    if (j > 0 && isQuote(s[j - 1])) --j;
    size_t k = j;
    while (k > 0) {
        const Encoded u = unitBefore(s, k);
        if (!isNameChar(u.c)) break;
        k -= u.len;
    }
    return s.substr(k, j - k);
}

// The name as the reader of the URL sees it: "%XX" decoded.
std::string decodedName(sv name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const Encoded e = encodedAt(name, i);
        if (e.len == 0) {
            out += name[i++];
        } else {
            out += e.c;
            i += e.len;
        }
    }
    return out;
}

size_t skipBlanks(sv s, size_t i) {
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

size_t lineEnd(sv s, size_t i) {
    while (i < s.size() && s[i] != '\n' && s[i] != '\r')
        ++i;
    return i;
}

// The closing quote of a value that opens with s[open]; backslash escapes count inside double quotes. A
// value that is never closed runs to the end of the line.
size_t closingQuote(sv s, size_t open) {
    const char q = s[open];
    for (size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') return i;
        if (q == '"' && s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == q) return i;
    }
    return s.size();
}

// A URL-encoded "&", "#" or quote (once or twice encoded): where an encoded value ends.
bool encodedStopAt(sv s, size_t i) {
    if (s[i] != '%') return false;
    size_t j = i + 1;
    if (hasAt(s, j, "25")) j += 2;
    return hasAt(s, j, "26") || hasAt(s, j, "23") || hasAt(s, j, "22");
}

// The length of a URL-encoded "=" at i ("%3D" or "%253D"), or 0.
size_t encodedEqualsAt(sv s, size_t i) {
    if (hasAt(s, i, "%3d")) return 3;
    if (hasAt(s, i, "%253d")) return 5;
    return 0;
}

// One character of a URL, decoded from "%XX" where the URL itself is encoded.
struct Unit {
    char c;
    size_t len;
};
Unit unitAt(sv s, size_t i, bool encoded) {
    if (encoded && s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2]))
        return {static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])), 3};
    return {s[i], 1};
}

// What may stand before a scheme-relative "//": the start of a value, not a path.
bool leadsRelativeUrl(char c) {
    return isSpace(c) || isQuote(c) || c == '=' || c == '(' || c == '[' || c == '<' || c == ',' || c == '>';
}
bool relativeUrlAt(sv s, size_t i) {
    return s[i] == '/' && i + 2 < s.size() && s[i + 1] == '/' && s[i + 2] != '/' &&
           (i == 0 || leadsRelativeUrl(s[i - 1]));
}
// Where another URL begins: no user information reaches into the next URL.
bool urlStartAt(sv s, size_t i) {
    switch (s[i]) {
    case ':':
        return hasAt(s, i, "://");
    case '%':
        return hasAt(s, i, "%3a%2f%2f");
    case '/':
        return relativeUrlAt(s, i);
    default:
        return false;
    }
}
// Where the text that a URL can span ends.
bool urlStopAt(sv s, size_t i, bool encoded) {
    const char c = s[i];
    return isSpace(c) || isQuote(c) || c == '<' || c == '>' || (encoded && c == '&');
}
bool isHostChar(char c) {
    return isAlnum(c) || c == '.' || c == '-' || c == '_';
}

// Whether a host (a name, an address or a bracketed IPv6 address) and an optional port follow at i, up to
// the end of the URL or its path, query or fragment.
struct HostAfter {
    bool ok = false;
    bool port = false;
};
HostAfter hostAfter(sv s, size_t i, bool encoded) {
    // The character at k, decoded; a length of 0 where the text the URL can span ends.
    const auto unit = [&](size_t k) {
        return k < s.size() && !urlStopAt(s, k, encoded) ? unitAt(s, k, encoded) : Unit{'\0', 0};
    };
    size_t k = i;
    const auto skip = [&](auto keep) {
        for (Unit u = unit(k); u.len != 0 && keep(u.c); u = unit(k))
            k += u.len;
    };
    if (unit(k).c == '[') {
        k += unit(k).len;
        skip([](char c) { return isHex(c) || c == ':' || c == '.'; });
        if (unit(k).c != ']') return {};
        k += unit(k).len;
    } else {
        skip(isHostChar);
        if (k == i) return {};
    }
    HostAfter out{true, false};
    if (unit(k).c == ':') {
        k += unit(k).len;
        const size_t digits = k;
        skip(isDigit);
        if (k == digits) return {};
        out.port = true;
    }
    const Unit u = unit(k);
    if (u.len == 0 || urlStartAt(s, k)) return out;
    return (u.c == '/' || u.c == '?' || u.c == '#') ? out : HostAfter{};
}

// Where the user information of a URL whose authority starts at start ends (the position of the "@" that
// follows it), or npos when it has none. One walk up to the next URL or the end of the text the URL can span,
// so text dense with URL starts is walked once. User information may hold "/", "?", "#" and "@" (passwords,
// base64 of ss:// links): an "@" past the authority counts when a host and a port follow it, or a host
// alone when the authority's colon is followed by something other than a port number; the first such "@"
// ends it, so that an address in the query stays.
size_t userInfoEnd(sv s, size_t start, bool encoded) {
    size_t delimiter = npos, lastAtAuthority = npos, lastAtLength = 0, firstHostAt = npos;
    bool colonOpen = false, colonDigitsOnly = true, passwordColon = false;
    for (size_t i = start; i < s.size();) {
        if (urlStopAt(s, i, encoded) || urlStartAt(s, i)) break;
        const Unit u = unitAt(s, i, encoded);
        if (isSpace(u.c) || isQuote(u.c)) break;
        if (u.c == '@') {
            if (delimiter == npos) {
                lastAtAuthority = i;
                lastAtLength = u.len;
                colonOpen = false;
            } else if (const HostAfter host = hostAfter(s, i + u.len, encoded); host.port) {
                return i;
            } else if (host.ok && firstHostAt == npos) {
                firstHostAt = i;
            }
        } else if (delimiter == npos) {
            if (u.c == '/' || u.c == '?' || u.c == '#') {
                // An authority whose last "@" has a host and a port after it is whole: no later "@" takes
                // it further, so that its masked form ("//***@host:80/...") is masked again unchanged.
                if (lastAtAuthority != npos && hostAfter(s, lastAtAuthority + lastAtLength, encoded).port)
                    return lastAtAuthority > start ? lastAtAuthority : npos;
                passwordColon = colonOpen && !colonDigitsOnly;
                delimiter = i;
            } else if (u.c == ':' && lastAtAuthority == npos) {
                colonOpen = true;
                colonDigitsOnly = true;
            } else if (colonOpen && !isDigit(u.c)) {
                colonDigitsOnly = false;
            }
        }
        i += u.len;
    }
    if (lastAtAuthority != npos) return lastAtAuthority > start ? lastAtAuthority : npos;
    if (passwordColon) return firstHostAt;
    return npos;
}

class Scanner {
public:
    // With spans, each mask's span is added to them, in the order of the text.
    explicit Scanner(sv s, std::vector<MaskSpan>* spans = nullptr) : s_(s), spans_(spans) {
        out_.reserve(s.size());
    }

    std::string run() {
        while (i_ < s_.size()) {
            if (!tryRule()) out_ += s_[i_++];
        }
        return std::move(out_);
    }

private:
    // Copies s[i_, to) as it stands, then the mask, and goes on at end.
    void mask(size_t to, size_t end) {
        out_.append(s_.substr(i_, to - i_));
        putMask(to, end);
        i_ = end;
    }
    void putMask(size_t from, size_t to) {
        out_ += kMask;
        if (spans_) spans_->push_back({from, to});
    }

    bool tryRule() {
        switch (s_[i_]) {
        case ':':
            if (hasAt(s_, i_, "://")) return url(3, false);
            return separator(1, false);
        case '=':
            return separator(1, false);
        case '%':
            if (hasAt(s_, i_, "%3a%2f%2f")) return url(9, true);
            if (const size_t n = encodedEqualsAt(s_, i_)) return separator(n, true);
            return false;
        case '/':
            if (relativeUrlAt(s_, i_)) return url(2, false);
            return subscriptionPath();
        case 'B':
        case 'b':
            return bearer();
        case 'v':
            return deviceId();
        default:
            return false;
        }
    }

    bool url(size_t sepLen, bool encoded) {
        const size_t start = i_ + sepLen;
        const size_t at = userInfoEnd(s_, start, encoded);
        if (at == npos) {
            out_.append(s_.substr(i_, sepLen));
            i_ = start;
            return true;
        }
        mask(start, at);
        return true;
    }

    // A name followed by ":" or "=" (encoded when the "=" is): a header, a query parameter or a member.
    bool separator(size_t sepLen, bool encoded) {
        const sv raw = nameBefore(s_, i_);
        if (raw.empty()) return false;
        std::string decoded;
        if (raw.find('%') != npos) decoded = decodedName(raw);
        const sv name = decoded.empty() ? raw : sv(decoded);
        const bool colon = s_[i_] == ':';
        const size_t after = i_ + sepLen;
        if (!encoded && isHeaderName(name)) return headerValue(after);
        if (!encoded && isDeviceHeader(name)) return deviceValue(after);
        if (colon ? !isMemberName(name) : !isParamName(name)) return false;
        size_t v = encoded ? after : skipBlanks(s_, after);
        if (v < s_.size() && isQuote(s_[v])) return quoted(v);
        if (colon && v < s_.size() && (s_[v] == '|' || s_[v] == '>')) {
            const size_t keyStart = static_cast<size_t>(raw.data() - s_.data());
            if (blockScalar(keyStart, v)) return true;
        }
        size_t end = v;
        while (end < s_.size()) {
            const char c = s_[end];
            if (isSpace(c) || isQuote(c) || (encoded && encodedStopAt(s_, end))) break;
            if (colon ? (c == ',' || c == '}' || c == ']') : (c == '&' || c == '#')) break;
            ++end;
        }
        if (end == v) return false;
        mask(v, end);
        return true;
    }

    // A YAML block scalar ("key: |" or "key: >-", its text on the lines below): every line of the block is
    // masked, its indentation kept. The block is the lines deeper than the key (blank lines inside it too).
    bool blockScalar(size_t keyStart, size_t indicator) {
        size_t k = indicator + 1;
        while (k < s_.size() && (s_[k] == '-' || s_[k] == '+' || isDigit(s_[k])))
            ++k;
        k = skipBlanks(s_, k);
        if (k < s_.size() && s_[k] == '#') k = lineEnd(s_, k);
        if (k >= s_.size() || (s_[k] != '\n' && s_[k] != '\r')) return false;
        size_t lineStart = keyStart;
        while (lineStart > 0 && s_[lineStart - 1] != '\n' && s_[lineStart - 1] != '\r')
            --lineStart;
        const size_t keyColumn = keyStart - lineStart;
        out_.append(s_.substr(i_, k - i_));
        i_ = k;
        // i_ stands on a line break; each turn takes the next line when it belongs to the block.
        while (i_ < s_.size()) {
            size_t next = i_ + 1;
            if (s_[i_] == '\r' && next < s_.size() && s_[next] == '\n') ++next;
            const size_t end = lineEnd(s_, next);
            size_t indent = next;
            while (indent < end && isBlank(s_[indent]))
                ++indent;
            const bool blank = indent == end;
            if (!blank && indent - next <= keyColumn) break;
            out_.append(s_.substr(i_, indent - i_));
            if (!blank) putMask(indent, end);
            i_ = end;
        }
        return true;
    }

    // A quoted value opening at open: everything up to its closing quote is masked.
    bool quoted(size_t open) {
        const size_t close = closingQuote(s_, open);
        if (close == open + 1) return false;
        mask(open + 1, close);
        return true;
    }

    // An authorisation header's value: a token scheme with its one credential, anything else (Digest, a
    // signature scheme with parameters) to the end of the line.
    bool headerValue(size_t after) {
        const size_t v = skipBlanks(s_, after);
        if (v >= s_.size()) return false;
        if (isQuote(s_[v])) return quoted(v);
        // A value masked already ends with its mask, so that masking a masked text changes nothing.
        if (hasAt(s_, v, kMask)) {
            mask(v, v + kMask.size());
            return true;
        }
        size_t end = v;
        for (sv scheme : kTokenSchemes) {
            const size_t w = v + scheme.size();
            if (hasAt(s_, v, scheme) && w < s_.size() && isBlank(s_[w])) {
                const size_t credential = skipBlanks(s_, w);
                size_t e = credential;
                while (e < s_.size() && !isSpace(s_[e]) && !isQuote(s_[e]) && s_[e] != ',' && s_[e] != ';' &&
                       s_[e] != '}' && s_[e] != ']')
                    ++e;
                // A scheme without a credential it could end at is masked as any other value is.
                if (e > credential) end = e;
                break;
            }
        }
        if (end == v) {
            end = lineEnd(s_, v);
            while (end > v && isBlank(s_[end - 1]))
                --end;
        }
        if (end == v) return false;
        mask(v, end);
        return true;
    }

    bool deviceValue(size_t after) {
        size_t v = skipBlanks(s_, after);
        if (v < s_.size() && isQuote(s_[v])) ++v;
        size_t end = v;
        while (end < s_.size() && s_[end] != '\r' && s_[end] != '\n' && !isQuote(s_[end]) && s_[end] != '}' &&
               s_[end] != '&')
            ++end;
        if (end == v) return false;
        mask(v, end);
        return true;
    }

    // A subscription id: "/s/" and eight or more letters and digits.
    bool subscriptionPath() {
        if (s_.compare(i_, 3, "/s/") != 0) return false;
        size_t end = i_ + 3;
        while (end < s_.size() && isAlnum(s_[end]))
            ++end;
        if (end - (i_ + 3) < 8) return false;
        mask(i_ + 3, end);
        return true;
    }

    // "Bearer" in any case, white space and a credential of eight or more characters.
    bool bearer() {
        if (!hasAt(s_, i_, "bearer")) return false;
        size_t v = i_ + 6;
        while (v < s_.size() && isSpace(s_[v]))
            ++v;
        if (v == i_ + 6) return false;
        size_t end = v;
        static constexpr sv kTokenChars = "._|+/=~-";
        while (end < s_.size() && (isAlnum(s_[end]) || kTokenChars.find(s_[end]) != npos))
            ++end;
        if (end - v < 8) return false;
        mask(v, end);
        return true;
    }

    // The installation id of the device header: "v1;" and 32 hexadecimal digits.
    bool deviceId() {
        if (s_.compare(i_, 3, "v1;") != 0 || s_.size() - i_ < 35) return false;
        for (size_t k = i_ + 3; k < i_ + 35; ++k) {
            if (!isHex(s_[k]) || (s_[k] >= 'A' && s_[k] <= 'F')) return false;
        }
        mask(i_ + 3, i_ + 35);
        return true;
    }

    sv s_;
    std::vector<MaskSpan>* spans_;
    size_t i_ = 0;
    std::string out_;
};

// Most lines hold none of the triggers and return at once.
bool mayHoldSecret(sv s) {
    return s.find_first_of(kTriggerChars) != npos;
}

} // namespace

std::string maskedText(sv text, std::vector<MaskSpan>* spans) {
    if (!mayHoldSecret(text)) return std::string(text);
    std::string out = Scanner(text, spans).run();
    if (out == text) return out;
    // A mask can take away what bounded another rule's match (a URL start inside a masked value ended the
    // user information before it), so that a walk over the masked text masks more. A text that a walk
    // changed is walked again until a walk changes nothing, so that what comes out is masked again
    // unchanged; a text without a secret is walked once.
    for (int pass = 1; pass < kMaxPasses; ++pass) {
        std::vector<MaskSpan> walked;
        std::string again = Scanner(out, spans ? &walked : nullptr).run();
        if (again == out) break;
        if (spans) *spans = composedMasks(*spans, walked);
        out = std::move(again);
    }
    return out;
}

std::string redactSecrets(std::string_view text) {
    return maskedText(text, nullptr);
}

void LineAssembler::feed(std::string_view bytes, const Emit& sink) {
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        if (nl == npos) {
            line_.append(bytes);
            // A writer that never ends its line cannot make the reader hold an unbounded one.
            while (line_.size() >= maxLine_) {
                sink(sv(line_).substr(0, maxLine_));
                line_.erase(0, maxLine_);
            }
            return;
        }
        line_.append(bytes.substr(0, nl));
        bytes.remove_prefix(nl + 1);
        flush(sink);
    }
}

void LineAssembler::finish(const Emit& sink) {
    if (!line_.empty()) flush(sink);
}

void LineAssembler::flush(const Emit& sink) {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    sink(line_);
    line_.clear();
}

} // namespace qv::redact
