/*
 * Turns a YAML text into an ordered JSON value: yaml-cpp parses it to a node tree, expandedNodes
 * measures how large that tree becomes with its aliases written out, and convert then builds the
 * result recursively. The measuring has to come first, since it refuses an oversized document
 * before any JSON is built. Untagged plain scalars go through resolvePlain, which tries null,
 * booleans, integers and floats in that order and otherwise keeps the text. Errors of parsing,
 * size, depth or opening a file reach the caller as YamlError.
 */
#include "yaml_json.h"

#include <yaml-cpp/yaml.h>

#include <QFile>

#include <charconv>
#include <cmath>
#include <regex>
#include <unordered_map>
#include <unordered_set>

namespace core {
namespace {

bool isOneOf(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

// An integer too large even for 64 bits, as the nearest real in any base; one beyond the reals stays a text.
std::optional<Json> beyond64Bits(const char* first, const char* last, int base, bool negative) {
    double value = 0;
    if (base == 10) value = std::strtod(std::string(first, last).c_str(), nullptr); // rounded correctly
    for (const char* p = first; base != 10 && p != last; ++p) {
        const char c = *p;
        // from_chars has already accepted the digits, so a character above '9' is a hexadecimal
        // letter here; setting bit 0x20 folds its case, and 'F' becomes 'f' - 'a' + 10 = 15.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * base + digit;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return Json(negative ? -value : value);
}

// The digits must run to the end of the text. A leading zero alone does not change the base: "010"
// is 10, "0o10" is 8.
std::optional<Json> parseInteger(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    int base = 10;
    if (s.compare(i, 2, "0x") == 0) {
        base = 16;
        i += 2;
    } else if (s.compare(i, 2, "0o") == 0) {
        base = 8;
        i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(first, last, magnitude, base);
    // Tested before the range error because from_chars moves end past all the digits even when
    // they overflow: "1.5" stops at the point and is left to parseFloat, while an overlong run of
    // digits gets to beyond64Bits.
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return beyond64Bits(first, last, base, negative);
    if (ec != std::errc()) return std::nullopt;
    if (!negative) {
        if (magnitude <= uint64_t(INT64_MAX)) return Json(int64_t(magnitude));
        return Json(magnitude);
    }
    if (magnitude <= uint64_t(INT64_MAX)) return Json(-int64_t(magnitude));
    // 2^63 does not fit int64_t as a positive number, so its negative is returned by name; larger
    // magnitudes become a double and may lose their low digits.
    if (magnitude == uint64_t(INT64_MAX) + 1) return Json(INT64_MIN);
    return Json(-double(magnitude));
}

std::optional<Json> parseFloat(const std::string& s) {
    // The pattern keeps out forms that strtod would take by itself, such as "inf", "nan" and
    // hexadecimal, while "1.", ".5" and "1e3" pass.
    static const std::regex pattern(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    if (!std::regex_match(s, pattern)) return std::nullopt;
    const double value = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return Json(value);
}

// Plain (unquoted, untagged) scalar by the core schema.
Json resolvePlain(const std::string& s) {
    if (isOneOf(s, {"", "~", "null", "Null", "NULL"})) return nullptr;
    if (isOneOf(s, {"true", "True", "TRUE"})) return true;
    if (isOneOf(s, {"false", "False", "FALSE"})) return false;
    // Integers go first because the float pattern matches them too: "12" would otherwise become
    // 12.0.
    if (auto i = parseInteger(s)) return *i;
    if (auto f = parseFloat(s)) return *f;
    return s; // .inf and .nan have no JSON form; they stay texts
}

// Aliases are expanded; these bounds keep a hostile document (nested or repeated aliases) from exhausting
// memory.
constexpr int kMaxDepth = 256;
constexpr size_t kMaxNodes = 1'000'000;

struct Budget {
    size_t nodes = 0;
};

Json convert(const YAML::Node& node, int depth, Budget& budget);

// The number of nodes the document expands to, each collection counted once: an alias is the node it names,
// so a document of repeated aliases is refused before a million nodes are built. Collections are told apart
// by where they start in the text (no two start at one place).
size_t expandedNodes(const YAML::Node& node, int depth, std::unordered_map<size_t, size_t>& seen) {
    if (depth > kMaxDepth) throw YamlError("yaml: document nested too deeply");
    if (!node.IsSequence() && !node.IsMap()) return 1;
    const size_t at = static_cast<size_t>(node.Mark().pos);
    // An alias adds the stored total without another walk: a list of 10 scalars counts 11, a list
    // of 10 aliases to it 1 + 10 * 11 = 111. Totals are stored only when complete, so a collection
    // containing itself would run into the depth limit and throw.
    if (const auto it = seen.find(at); it != seen.end()) return it->second;
    size_t total = 1;
    for (const auto& item : node) {
        // Keys are texts, not nodes of the result: only values count, as in the conversion.
        total += expandedNodes(node.IsMap() ? item.second : item, depth + 1, seen);
        if (total > kMaxNodes) throw YamlError("yaml: document too large");
    }
    seen.emplace(at, total);
    return total;
}

Json convertScalar(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& text = node.Scalar();
    // yaml-cpp gives quoted and block scalars the tag "!", so a quoted "12" stays a text.
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return text;
    if (tag == "tag:yaml.org,2002:null") return nullptr;
    if (tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float")
        return resolvePlain(text);
    return resolvePlain(text);
}

std::string keyText(const YAML::Node& key) {
    if (key.IsScalar()) return key.Scalar();
    if (key.IsNull()) return "null";
    YAML::Emitter out;
    out << YAML::Flow << key;
    return out.c_str();
}

// Keys already in target win, so of several merged maps the first to name a key supplies it: [{a:
// 1}, {a: 2, b: 3}] gives a = 1 and b = 3.
void mergeInto(Json& target, const Json& source, const std::unordered_set<std::string>& explicitKeys) {
    if (!source.is_object()) return;
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (explicitKeys.count(it.key()) || target.contains(it.key())) continue;
        target[it.key()] = it.value();
    }
}

Json convertMap(const YAML::Node& node, int depth, Budget& budget) {
    // Gathered before the main pass so that a merge listed ahead of a key neither supplies that
    // key nor decides its place in the output order.
    std::unordered_set<std::string> explicitKeys;
    for (const auto& kv : node) {
        const std::string key = keyText(kv.first);
        if (key != "<<") explicitKeys.insert(key);
    }
    Json out = Json::object();
    for (const auto& kv : node) {
        const std::string key = keyText(kv.first);
        Json value = convert(kv.second, depth + 1, budget);
        // A quoted "<<" has the tag "!" and is kept as an ordinary key.
        if (key == "<<" && kv.first.Tag() != "!") {
            if (value.is_array()) {
                for (const auto& item : value)
                    mergeInto(out, item, explicitKeys);
            } else {
                mergeInto(out, value, explicitKeys);
            }
            continue;
        }
        out[key] = std::move(value);
    }
    return out;
}

Json convert(const YAML::Node& node, int depth, Budget& budget) {
    // Needed beside the check in expandedNodes, which does not descend again into a collection it
    // has counted, though an alias may place it deeper.
    if (depth > kMaxDepth) throw YamlError("yaml: document nested too deeply");
    if (++budget.nodes > kMaxNodes) throw YamlError("yaml: document too large");
    switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return nullptr;
    case YAML::NodeType::Scalar:
        return convertScalar(node);
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node)
            out.push_back(convert(item, depth + 1, budget));
        return out;
    }
    case YAML::NodeType::Map:
        return convertMap(node, depth, budget);
    }
    return nullptr;
}

} // namespace

Json yamlToJson(const std::string& text) {
    try {
        const YAML::Node root = YAML::Load(text);
        std::unordered_map<size_t, size_t> seen;
        expandedNodes(root, 0, seen);
        Budget budget;
        return convert(root, 0, budget);
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) throw YamlError("yaml: " + e.msg);
        throw YamlError("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
}

Json yamlFileToJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw YamlError("open " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return yamlToJson(bytes.toStdString());
}

} // namespace core
