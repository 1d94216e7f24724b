#include "controller/yaml.h"

#include "base/compute_worker.h"

#include <nlohmann/json.hpp>

#include <array>
#include <regex>
#include <string>

namespace qv {

const Yaml yaml{};

namespace yaml_detail {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A byte sequence a YAML reader does not take as plain, printable text: C0 controls other than tab, DEL,
// the C1 controls (U+0080..U+009F, NEL among them), the line and paragraph separators, U+FEFF (a reader
// drops it as a byte-order mark at the start of the text), U+FFFE and U+FFFF. Returns the length of the
// sequence at s[i], 0 when it is ordinary text.
size_t specialAt(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < s.size()) {
        const auto d = static_cast<unsigned char>(s[i + 1]);
        if (d >= 0x80 && d <= 0x9F) return 2;
    }
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto e = static_cast<unsigned char>(s[i + 2]);
        if (e == 0xA8 || e == 0xA9) return 3;
    }
    if (c == 0xEF && i + 2 < s.size()) {
        const auto d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
        // U+FEFF, and U+FFFE and U+FFFF, which a YAML 1.1 reader refuses anywhere in a text.
        if ((d == 0xBB && e == 0xBF) || (d == 0xBF && (e == 0xBE || e == 0xBF))) return 3;
    }
    return 0;
}

bool hasSpecial(std::string_view s, bool allowTab) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (allowTab && s[i] == '\t') continue;
        if (specialAt(s, i)) return true;
    }
    return false;
}

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (s == w) return true;
    return false;
}

// Digits only, at least one.
bool allDigits(std::string_view s, bool (*accept)(char) = isDigit) {
    if (s.empty()) return false;
    for (char c : s)
        if (!accept(c)) return false;
    return true;
}

// A plain scalar that the YAML 1.2 core schema reads as a number.
bool looksNumeric(std::string_view s) {
    if (s.starts_with("0x") && allDigits(s.substr(2), [](char c) {
            return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
        return true;
    if (s.starts_with("0o") && allDigits(s.substr(2), [](char c) { return c >= '0' && c <= '7'; }))
        return true;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (isOneOf(s, {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"})) return true;
    // [0-9]+(\.[0-9]*)? | \.[0-9]+, then an optional exponent
    size_t i = 0, intDigits = 0, fracDigits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++fracDigits;
    }
    if (intDigits == 0 && fracDigits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

// The booleans of YAML 1.1, in any letter case, which older readers still resolve.
bool isYaml11Bool(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    char lower[5];
    for (size_t i = 0; i < s.size(); ++i)
        lower[i] = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    return isOneOf(std::string_view(lower, s.size()), {"y", "n", "yes", "no", "on", "off", "true", "false"});
}

// The floats of YAML 1.1, as widely as its readers take them: a dot after optional digits (with "_"),
// then digits, dots and "_" ("1.2.3", "." and "1._" included), then an optional exponent.
bool looksYaml11Float(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    size_t i = 0;
    if (i < s.size() && isDigit(s[i]))
        while (i < s.size() && (isDigit(s[i]) || s[i] == '_'))
            ++i;
    if (i == s.size() || s[i] != '.') return false;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.' || s[i] == '_'))
        ++i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t digits = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == digits) return false;
    }
    return i == s.size();
}

// The timestamps of YAML 1.1: a date ("2001-12-14"), or a date and a time with an optional fraction and
// zone ("2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5").
bool looksYaml11Timestamp(std::string_view s) {
    // Cheap test first: four digits and a dash, which few keys begin with.
    if (s.size() < 8 || !allDigits(s.substr(0, 4)) || s[4] != '-') return false;
    static const std::regex timestamp("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
                                      "(([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
                                      "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?");
    return std::regex_match(s.begin(), s.end(), timestamp);
}

// The numbers of YAML 1.1 that the 1.2 core schema does not have: digits with "_" separators, binary,
// hexadecimal with a sign, and base 60 ("1:30", "-1:30:00.5").
bool looksYaml11Numeric(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    auto digitOrSep = [](char c) { return isDigit(c) || c == '_'; };
    if (s.starts_with("0x"))
        return allDigits(s.substr(2), [](char c) {
            return isDigit(c) || c == '_' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    if (s.starts_with("0b"))
        return allDigits(s.substr(2), [](char c) { return c == '0' || c == '1' || c == '_'; });
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos) {
        // [0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
        if (!isDigit(s[0]) || !allDigits(s.substr(0, colon), digitOrSep)) return false;
        std::string_view rest = s.substr(colon);
        while (!rest.empty() && rest[0] == ':') {
            rest.remove_prefix(1);
            size_t n = 0;
            while (n < rest.size() && n < 2 && isDigit(rest[n]))
                ++n;
            if (n == 0 || (n == 2 && rest[0] > '5')) return false;
            rest.remove_prefix(n);
        }
        if (rest.empty()) return true;
        return rest[0] == '.' && (rest.size() == 1 || allDigits(rest.substr(1), digitOrSep));
    }
    if (s.find('_') == std::string_view::npos) return false;
    // With separators: [0-9][0-9_]*(\.[0-9_]*)?([eE][-+][0-9]+)?, or an octal form.
    std::string stripped;
    for (char c : s)
        if (c != '_') stripped += c;
    return isDigit(s[0]) && looksNumeric(stripped);
}

} // namespace

bool keyNeedsQuotes(std::string_view key) {
    if (key.empty()) return true;
    // Words and numbers that a reader would not take as this text; "<<" would merge maps, and a YAML 1.1
    // reader takes "=" for its value key.
    if (isOneOf(key, {"null", "Null", "NULL", "~", "?", ":", "-", "<<", "="})) return true;
    if (isYaml11Bool(key)) return true;
    if (looksNumeric(key) || looksYaml11Numeric(key) || looksYaml11Float(key)) return true;
    if (looksYaml11Timestamp(key)) return true;
    if (isSpace(key.front()) || isSpace(key.back())) return true;
    // Indicators that open another kind of node; quotes, tags and the reserved "`" included.
    static constexpr std::string_view kLeading = "{}[]>,&*#|@%\"'!`";
    if (kLeading.find(key.front()) != std::string_view::npos) return true;
    if (key.size() >= 2 && (key[0] == '-' || key[0] == '?' || key[0] == ':') && isBlank(key[1])) return true;
    // "---" and "..." before a blank or the end mark a document's start and end at the start of a line.
    if ((key.starts_with("---") || key.starts_with("...")) && (key.size() == 3 || isSpace(key[3])))
        return true;
    if (hasSpecial(key, true)) return true; // line breaks and control characters
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == ':' && (i + 1 == key.size() || isSpace(key[i + 1]))) return true; // ": x", or ":" at the end
        if (c == '#' && i > 0 && isSpace(key[i - 1])) return true;                 // a comment
    }
    return false;
}

} // namespace yaml_detail

namespace {

using yaml_detail::specialAt;

constexpr int kIndent = 2;
// The longest implicit key, quotes and escapes included, in bytes: some readers count bytes, not characters.
constexpr size_t kMaxImplicitKey = 1024;

class Writer {
public:
    std::string out;

    void document(const Json& v) {
        if (v.is_object() && !v.empty()) {
            entries(v, 0, false);
        } else if (v.is_array() && !v.empty()) {
            items(v, 0, false);
        } else if (const char* header =
                       v.is_string() ? topLevelHeader(v.get_ref<const std::string&>()) : nullptr) {
            out += header;
            out += '\n';
            literalLines(v.get_ref<const std::string&>(), kIndent);
        } else {
            scalar(v);
            out += '\n';
        }
    }

private:
    void indent(int n) { out.append(static_cast<size_t>(n), ' '); }

    // The entries of a non-empty map at `level`; with `firstInline` the first line continues a "- ".
    void entries(const Json& map, int level, bool firstInline) {
        bool first = true;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!(first && firstInline)) indent(level);
            first = false;
            const size_t keyStart = out.size();
            key(it.key());
            if (out.size() - keyStart > kMaxImplicitKey) {
                // An implicit key ends within 1024 characters; a longer one takes the explicit form.
                out.insert(keyStart, "? ");
                out += '\n';
                indent(level);
            }
            out += ':';
            afterIndicator(it.value(), level + kIndent);
        }
    }

    void items(const Json& list, int level, bool firstInline) {
        bool first = true;
        for (const auto& item : list) {
            if (!(first && firstInline)) indent(level);
            first = false;
            out += '-';
            if (item.is_object() && !item.empty()) {
                out += ' ';
                entries(item, level + kIndent, true);
            } else if (item.is_array() && !item.empty()) {
                out += ' ';
                items(item, level + kIndent, true);
            } else {
                afterIndicator(item, level + kIndent);
            }
        }
    }

    // The value after "key:" or "-": a nested block on the following lines, a literal block, or a scalar.
    void afterIndicator(const Json& v, int childLevel) {
        if (v.is_object() && !v.empty()) {
            out += '\n';
            entries(v, childLevel, false);
            return;
        }
        if (v.is_array() && !v.empty()) {
            out += '\n';
            items(v, childLevel, false);
            return;
        }
        if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            if (const char* header = blockHeader(s)) {
                out += ' ';
                out += header;
                out += '\n';
                literalLines(s, childLevel);
                return;
            }
        }
        out += ' ';
        scalar(v);
        out += '\n';
    }

    // The header of the literal block that carries `s` exactly, or null when `s` is written quoted: a text
    // without a line break, one that holds control characters (a block cannot carry them), or one of line
    // breaks and blanks alone. The chomping keeps exactly the final line breaks the text has; a text whose
    // first line begins with a blank states its indentation, since a reader would otherwise take the blank
    // for indentation.
    static const char* blockHeader(std::string_view s) {
        if (s.find('\n') == std::string_view::npos) return nullptr;
        bool content = false;
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '\n' || c == '\t') continue;
            if (specialAt(s, i)) return nullptr;
            if (c != ' ') content = true;
        }
        if (!content) return nullptr;
        size_t trailing = 0;
        while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n')
            ++trailing;
        const size_t firstText = s.find_first_not_of('\n');
        const bool leadingBlank = s[firstText] == ' ';
        static constexpr std::array<const char*, 6> kHeaders = {"|-", "|", "|+", "|2-", "|2", "|2+"};
        const size_t chomp = trailing == 0 ? 0 : trailing == 1 ? 1 : 2;
        return kHeaders[(leadingBlank ? 3 : 0) + chomp];
    }

    // At the top level a stated indentation counts from column -1, so a text with a leading blank is quoted.
    static const char* topLevelHeader(std::string_view s) {
        const char* header = blockHeader(s);
        return header && header[1] == '2' ? nullptr : header;
    }

    void literalLines(std::string_view s, int level) {
        if (!s.empty() && s.back() == '\n') s.remove_suffix(1); // the final break is the header's to keep
        size_t start = 0;
        while (true) {
            const size_t end = s.find('\n', start);
            const std::string_view line =
                s.substr(start, end == std::string_view::npos ? s.npos : end - start);
            if (!line.empty()) {
                indent(level);
                out += line;
            }
            out += '\n';
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }

    void key(const std::string& k) {
        if (yaml_detail::keyNeedsQuotes(k))
            quoted(k);
        else
            out += k;
    }

    void scalar(const Json& v) {
        switch (v.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: {
            // With a dot in the mantissa always ("1.0e+300", not "1e+300"): a YAML 1.1 reader takes an
            // exponent form without one for a text.
            std::string number = v.dump();
            const size_t exponent = number.find_first_of("eE");
            if (exponent != std::string::npos && number.find('.') == std::string::npos)
                number.insert(exponent, ".0");
            out += number;
            break;
        }
        case Json::value_t::string:
            quoted(v.get_ref<const std::string&>());
            break;
        case Json::value_t::object:
            out += "{}";
            break;
        case Json::value_t::array:
            out += "[]";
            break;
        default:
            quoted(v.dump());
            break;
        }
    }

    void quoted(std::string_view s) {
        out += '"';
        size_t run = 0; // start of the pending stretch that needs no escape
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            const size_t special = specialAt(s, i);
            if (!special && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            out.append(s.substr(run, i - run));
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else {
                escape(s.substr(i, special));
            }
            i += special ? special : 1;
            run = i;
        }
        out.append(s.substr(run));
        out += '"';
    }

    // One control character or separator: its short escape where YAML has one, else "\\x" and two digits
    // (three-byte characters: "\\u" and four).
    void escape(std::string_view seq) {
        if (seq.size() == 3) {
            const auto middle = static_cast<unsigned char>(seq[1]), last = static_cast<unsigned char>(seq[2]);
            if (middle == 0x80) {
                out += last == 0xA8 ? "\\L" : "\\P";
            } else {
                out += middle == 0xBB ? "\\uFEFF" : last == 0xBE ? "\\uFFFE" : "\\uFFFF";
            }
            return;
        }
        const auto code =
            seq.size() == 2 ? static_cast<unsigned char>(seq[1]) : static_cast<unsigned char>(seq[0]);
        static constexpr std::pair<unsigned char, const char*> kShort[] = {
            {0x00, "\\0"}, {0x07, "\\a"}, {0x08, "\\b"}, {0x09, "\\t"}, {0x0A, "\\n"},
            {0x0B, "\\v"}, {0x0C, "\\f"}, {0x0D, "\\r"}, {0x1B, "\\e"}};
        for (const auto& [c, text] : kShort) {
            if (c == code) {
                out += text;
                return;
            }
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
    }
};

} // namespace

std::string Yaml::encodeUtf8(const Json& value) const {
    Writer w;
    w.document(value);
    return std::move(w.out);
}

QString Yaml::encode(const Json& value) const {
    const std::string text = encodeUtf8(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QCoro::Task<QString> encodeYamlTask(Json value) {
    return runInWorker([value = std::move(value)] { return yaml.encode(value); });
}

} // namespace qv
