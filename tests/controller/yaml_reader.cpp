/*
 * Two separate routes turn YAML text into ordered JSON, so keys stay in the order of the text. In
 * the first, yaml-cpp builds a node tree and a recursive walk converts it, typing a scalar by its
 * spelling unless its tag says it was quoted. In the second, libyaml delivers a flat run of events
 * and a recursive reader pulls them one at a time, so each event has to be consumed once and in
 * order. Both refuse duplicate and non-scalar keys by throwing.
 */
#include "yaml_reader.h"

#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <QFile>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace qvtest {
namespace {

using Json = nlohmann::ordered_json;

// Integers are tried before reals because the real pattern also matches a bare run of digits: "80"
// would otherwise come back as a double. Whatever matches nothing stays a text, so "yes" is a text
// here while typed11 makes it true.
Json plain(const std::string& s) {
    static const std::regex integer(R"([-+]?[0-9]+)");
    // The dot is optional, so "1e3" is 1000 here; the real pattern in typed11 needs a dot and
    // leaves the same spelling a text.
    static const std::regex real(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (std::regex_match(s, integer)) {
        try {
            return std::stoll(s);
        } catch (const std::out_of_range&) {
            // 18446744073709551615 is too large for long long but fits the unsigned type, so the
            // top of the uint64 range survives. A larger positive number throws std::out_of_range
            // out of this function.
            return std::stoull(s);
        }
    }
    if (std::regex_match(s, real)) return std::strtod(s.c_str(), nullptr);
    return s;
}

Json convert(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        // yaml-cpp tags a quoted or block scalar "!" and an untagged plain one "?". That is how
        // "80" in quotes stays a text while a bare 80 becomes a number.
        return node.Tag() == "!" ? Json(node.Scalar()) : plain(node.Scalar());
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node)
            out.push_back(convert(item));
        return out;
    }
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& kv : node) {
            if (!kv.first.IsScalar()) throw std::runtime_error("non-scalar key");
            // Assigning through operator[] would silently replace the earlier value, and a key
            // written twice would go unnoticed.
            if (out.contains(kv.first.Scalar()))
                throw std::runtime_error("duplicate key " + kv.first.Scalar());
            out[kv.first.Scalar()] = convert(kv.second);
        }
        return out;
    }
    // Null nodes land here, among them the one yaml-cpp returns for an empty text.
    default:
        return nullptr;
    }
}

} // namespace

Json readYaml(const std::string& text) {
    return convert(YAML::Load(text));
}

Json readYamlFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
    return readYaml(file.readAll().toStdString());
}

} // namespace qvtest

namespace qvtest {
namespace {

using Json = nlohmann::ordered_json;

// What a YAML 1.1 reader makes of a plain scalar: the type's name and, for the types JSON carries, the
// value. The patterns are the 1.1 type repository's, widened where a common 1.1 reader (PyYAML) reads more.
struct Typed {
    const char* type; // "str", "null", "bool", "int", "float", "timestamp", "merge", "value"
    // Null for a type JSON cannot carry, and for infinities and NaN. Look at the type before
    // trusting a null, since a timestamp and a real null hold the same value.
    Json value;
};

// strtoull and strtod stop at the first "_", so "1_000" has to become "1000" before it is
// converted.
std::string withoutUnderscores(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '_') out += c;
    return out;
}

// A base 60 number's value: the parts between ":" as digits of base 60.
double sexagesimal(const std::string& s) {
    double sign = 1, value = 0;
    std::string rest = withoutUnderscores(s);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        // The sign is taken off first so that it covers the whole number: "-1:30" is -90, whereas
        // a sign left on the first part would give -60 + 30 = -30.
        sign = rest[0] == '-' ? -1 : 1;
        rest.erase(0, 1);
    }
    size_t start = 0;
    for (;;) {
        const size_t colon = rest.find(':', start);
        // For "1:30:59" the value goes 1, then 1 * 60 + 30 = 90, then 90 * 60 + 59 = 5459. The
        // last part may have a fraction, which strtod reads too.
        value = value * 60 + std::strtod(rest.substr(start, colon - start).c_str(), nullptr);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return sign * value;
}

// regex_match has to cover the whole text, so "yess" or "0b12" matches no pattern and falls
// through to "str" at the end.
Typed typed11(const std::string& s) {
    static const std::regex boolean("y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|"
                                    "on|On|ON|off|Off|OFF");
    static const std::regex binary("[-+]?0b[0-1_]+");
    static const std::regex octal("[-+]?0[0-7_]+");
    static const std::regex decimal("[-+]?(0|[1-9][0-9_]*)");
    static const std::regex hex("[-+]?0x[0-9a-fA-F_]+");
    static const std::regex base60("[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+");
    static const std::regex real("[-+]?([0-9][0-9_]*)?\\.[0-9._]*([eE][-+]?[0-9]+)?");
    static const std::regex real60("[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*");
    static const std::regex infinite("[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
    static const std::regex timestamp("[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"
                                      "(([Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\\.[0-9]*)?"
                                      "([ \\t]*(Z|[-+][0-9][0-9]?(:[0-9][0-9])?))?)?");
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {"null", nullptr};
    if (std::regex_match(s, boolean)) {
        const char c = s[0];
        return {"bool", c == 'y' || c == 'Y' || c == 't' || c == 'T' || s == "on" || s == "On" || s == "ON"};
    }
    // The prefix is counted after the sign has been cut. "-0x1F" becomes "0x1F", two characters
    // are skipped, "1F" is read in base 16 as 31, and the result is -31.
    const auto integer = [&](int base, size_t prefix) -> Typed {
        std::string digits = withoutUnderscores(s);
        const bool negative = digits[0] == '-';
        if (digits[0] == '-' || digits[0] == '+') digits.erase(0, 1);
        // strtoull leaves errno alone on success, so an old ERANGE would make a good number look
        // out of range.
        errno = 0;
        const unsigned long long u = std::strtoull(digits.c_str() + prefix, nullptr, base);
        if (errno == ERANGE) throw std::runtime_error("integer out of range: " + s);
        if (negative) {
            // The negative side reaches one further than the positive one. A magnitude of exactly
            // 2^63 is returned as INT64_MIN directly, because int64 has no positive 2^63 to
            // negate.
            if (u > 1ull << 63) throw std::runtime_error("integer out of range: " + s);
            return {"int", u == 1ull << 63 ? INT64_MIN : -static_cast<std::int64_t>(u)};
        }
        if (u <= static_cast<unsigned long long>(INT64_MAX)) return {"int", static_cast<std::int64_t>(u)};
        return {"int", static_cast<std::uint64_t>(u)};
    };
    if (std::regex_match(s, binary)) return integer(2, 2);
    if (std::regex_match(s, hex)) return integer(16, 2);
    // No prefix is skipped, as a leading zero is harmless in base 8: "012" gives 10. The pattern
    // wants a character after the zero, so a lone "0" is left to the decimal pattern.
    if (std::regex_match(s, octal)) return integer(8, 0);
    if (std::regex_match(s, decimal)) return integer(10, 0);
    if (std::regex_match(s, base60)) return {"int", static_cast<std::int64_t>(sexagesimal(s))};
    if (std::regex_match(s, infinite)) return {"float", nullptr};
    if (std::regex_match(s, real60)) return {"float", sexagesimal(s)};
    // The pattern admits several dots, so "1.2.3" counts as a float and strtod converts just its
    // leading 1.2. For a key the type alone decides.
    if (std::regex_match(s, real)) return {"float", std::strtod(withoutUnderscores(s).c_str(), nullptr)};
    if (std::regex_match(s, timestamp)) return {"timestamp", nullptr};
    if (s == "<<") return {"merge", nullptr};
    if (s == "=") return {"value", nullptr};
    return {"str", s};
}

// Recursive descent over libyaml's events. The parser only moves forward, so one instance reads
// its text once.
class Yaml11Reader {
public:
    // libyaml keeps the pointer and does not copy the bytes, so the text must outlive the reader.
    // readYaml11 ensures this by finishing within one expression.
    explicit Yaml11Reader(const std::string& text) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~Yaml11Reader() { yaml_parser_delete(&parser_); }

    // Accepts exactly one document. An empty text fails at the document start, and a second
    // document fails where the stream end is due.
    Json document() {
        expect(YAML_STREAM_START_EVENT);
        expect(YAML_DOCUMENT_START_EVENT);
        Json out = node(next());
        expect(YAML_DOCUMENT_END_EVENT);
        expect(YAML_STREAM_END_EVENT);
        return out;
    }

private:
    // Owns what libyaml allocated for one event. It travels in a unique_ptr so that
    // yaml_event_delete runs once; a copied Event would release the same memory twice.
    struct Event {
        yaml_event_t e;
        ~Event() { yaml_event_delete(&e); }
    };

    std::unique_ptr<Event> next() {
        auto ev = std::make_unique<Event>();
        // libyaml counts lines from zero, hence the + 1 in the message.
        if (!yaml_parser_parse(&parser_, &ev->e))
            throw std::runtime_error(std::string("libyaml: ") +
                                     (parser_.problem ? parser_.problem : "error") + " at line " +
                                     std::to_string(parser_.problem_mark.line + 1));
        return ev;
    }
    void expect(yaml_event_type_t type) {
        if (next()->e.type != type) throw std::runtime_error("libyaml: unexpected event");
    }

    static std::string scalarText(const yaml_event_t& e) {
        return std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    }
    // An explicit tag makes a plain scalar non-implicit, so it is returned as text without being
    // typed.
    static bool isPlain(const yaml_event_t& e) {
        return e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && e.data.scalar.plain_implicit;
    }

    // Takes the first event of a value and consumes everything through its matching end event, so
    // the caller's following next() yields the sibling or the end of the parent.
    Json node(std::unique_ptr<Event> ev) {
        const yaml_event_t& e = ev->e;
        switch (e.type) {
        case YAML_SCALAR_EVENT: {
            const std::string s = scalarText(e);
            if (!isPlain(e)) return s;
            Typed t = typed11(s);
            if (std::string_view(t.type) == "timestamp" || std::string_view(t.type) == "merge" ||
                std::string_view(t.type) == "value")
                throw std::runtime_error("a value reads as a " + std::string(t.type) + ": " + s);
            return t.value;
        }
        case YAML_SEQUENCE_START_EVENT: {
            Json out = Json::array();
            for (auto item = next(); item->e.type != YAML_SEQUENCE_END_EVENT; item = next())
                out.push_back(node(std::move(item)));
            return out;
        }
        case YAML_MAPPING_START_EVENT: {
            Json out = Json::object();
            for (auto key = next(); key->e.type != YAML_MAPPING_END_EVENT; key = next()) {
                if (key->e.type != YAML_SCALAR_EVENT) throw std::runtime_error("non-scalar key");
                const std::string k = scalarText(key->e);
                // Quoted keys skip the typing: "yes" in quotes is a text, while a bare yes types
                // as a bool and throws.
                if (isPlain(key->e)) {
                    const Typed t = typed11(k);
                    if (std::string_view(t.type) != "str")
                        throw std::runtime_error("the key \"" + k + "\" reads as a " + t.type);
                }
                if (out.contains(k)) throw std::runtime_error("duplicate key " + k);
                out[k] = node(next());
            }
            return out;
        }
        default:
            throw std::runtime_error("libyaml: an alias or an unexpected event");
        }
    }

    yaml_parser_t parser_;
};

} // namespace

Json readYaml11(const std::string& text) {
    return Yaml11Reader(text).document();
}

} // namespace qvtest
