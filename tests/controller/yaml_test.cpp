/*
 * Checks the YAML writer from two sides: the exact text it emits, and the JSON that comes back
 * when that text is read again by one or both of the test readers. Text comparisons catch a
 * changed style that still parses; round trips catch output that looks right but reads as
 * something else. The cases run from scalars and layout through key quoting, long keys and literal
 * blocks to encoding through a task.
 */
#include "controller/yaml.h"

#include "support/test_support.h"
#include "yaml_reader.h"

#include <nlohmann/json.hpp>

using qv::Json;
using qv::yaml;

namespace {

std::string enc(const Json& v) {
    return yaml.encodeUtf8(v);
}

// The value under "k" after writing {"k": v} and reading it back.
Json roundTrip(const Json& v) {
    // nlohmann turns a braced list of pairs that start with a string into an object, so this is a
    // map with one key. If that key is lost on the way, at() throws and the test fails.
    return qvtest::readYaml(enc(Json{{"k", v}})).at("k");
}

} // namespace

// Each value is checked three times: its exact text, then through the 1.2 reader, then through the
// 1.1 reader, which must agree on type and value.
TEST(YamlWriter, ScalarsAndEmptyContainers) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {nullptr, "null"},
        {true, "true"},
        {false, "false"},
        {0, "0"},
        {-42, "-42"},
        {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
        {1.5, "1.5"},
        {2.0, "2.0"},
        // An exponent form keeps a dot, which a YAML 1.1 reader needs to read a real.
        {1e300, "1.0e+300"},
        {-2.5e-8, "-2.5e-08"},
        {1e16, "1.0e+16"},
        {"", "\"\""},
        {"DIRECT", "\"DIRECT\""},
        {"80", "\"80\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\there\rcr\x01\x7f", R"("tab\there\rcr\x01\x7F")"},
        {"nel\xC2\x85 ls\xE2\x80\xA8 ps\xE2\x80\xA9 c1\xC2\x9B", R"("nel\x85 ls\L ps\P c1\x9B")"},
        {"\xEF\xBB\xBFtext", R"("\uFEFFtext")"},
        {"nc\xEF\xBF\xBE\xEF\xBF\xBF", R"("nc\uFFFE\uFFFF")"},
        {"🛡 自动", "\"🛡 自动\""},
        {Json::object(), "{}"},
        {Json::array(), "[]"},
    };
    for (const auto& [value, text] : cases) {
        // nlohmann compares 2 and 2.0 as equal, so a lost ".0" would pass both round trips; this
        // text comparison is what catches it.
        EXPECT_EQ(enc(Json{{"k", value}}), "k: " + text + "\n") << value.dump();
        EXPECT_EQ(roundTrip(value), value) << value.dump();
        EXPECT_EQ(qvtest::readYaml11(enc(Json{{"k", value}})).at("k"), value) << value.dump();
    }
}

// Pins the layout: two spaces per level, lists indented under their key, the first entry of a
// nested map or list on the line of its dash, and empty containers written inline at any of these
// places.
TEST(YamlWriter, BlockLayout) {
    const Json v = Json::parse(R"({
        "mixed-port": 7890,
        "tun": {"enable": true, "dns-hijack": ["any:53"], "route-address": []},
        "proxies": [{"name": "a", "type": "ss", "plugin-opts": {"mode": "tls"}}, {}],
        "nested": [["x", "y"], [], [{"k": 1}]],
        "profile": {}
    })");
    EXPECT_EQ(enc(v), "mixed-port: 7890\n"
                      "tun:\n"
                      "  enable: true\n"
                      "  dns-hijack:\n"
                      "    - \"any:53\"\n"
                      "  route-address: []\n"
                      "proxies:\n"
                      "  - name: \"a\"\n"
                      "    type: \"ss\"\n"
                      "    plugin-opts:\n"
                      "      mode: \"tls\"\n"
                      "  - {}\n"
                      "nested:\n"
                      "  - - \"x\"\n"
                      "    - \"y\"\n"
                      "  - []\n"
                      "  - - k: 1\n"
                      "profile: {}\n");
    EXPECT_EQ(qvtest::readYaml(enc(v)), v);
    EXPECT_EQ(enc(Json::object()), "{}\n");
    // At the root there is no parent key, so items start at column zero and a lone scalar is the
    // whole document.
    EXPECT_EQ(enc(Json::array({1, "a"})), "- 1\n- \"a\"\n");
    EXPECT_EQ(enc("plain"), "\"plain\"\n");
}

// Two lists face each other: keys that must stay bare, many of them one character away from a
// reserved form, and keys that must be quoted. A change to the quoting rule should be tried
// against both.
TEST(YamlWriter, KeysAreQuotedOnlyWhenAReaderWouldMisreadThem) {
    // Near misses: "1:60" has a base 60 digit above 59, "0b12" a digit that is not binary,
    // "2001-12" no day, "0x" no digits, and in "a:b" and "a#b" no space makes the sign special.
    const std::vector<std::string> bare = {
        "mixed-port", "DIRECT", "+.example.com", "geosite:cn",  "a:b",    "a#b",         "-x",
        "?x",         "x-",     "a b",           "🛡 自动", "a\tb",   "v1.2.3",      "v1",
        "yess",       "onion",  "a\"b",          "a'b",         "x]",     "http://h",    "1:60",
        "12:3a",      "_1",     "1_a",           "0b12",        "a_1",    "10:20:30:ab", "---x",
        "a.",         "--",     "2001-12",       "2001-12-14x", "1.2.3a", "0x"};
    for (const auto& k : bare) {
        EXPECT_FALSE(qv::yaml_detail::keyNeedsQuotes(k)) << k;
        EXPECT_EQ(enc(Json{{k, 1}}), k + ": 1\n");
        // readYaml11 throws when a bare key types as anything but a text, so this also proves that
        // the key is harmless unquoted.
        EXPECT_EQ(qvtest::readYaml11(enc(Json{{k, 1}})), (Json{{k, 1}})) << k;
    }
    const std::vector<std::string> quoted = {
        "", "true", "False", "NULL", "~", "?", ":", "-", "<<", "1", "-1", "1.5", ".5", "1e3", "+2", "0x1F",
        "0o17", ".inf", "-.Inf", ".nan", " lead", "trail ", "a\nb", "a\rb", "{x", "}", "[x", "]", ">x", ",x",
        "&a", "*a", "#c", "|x", "@x", "%x", "\"q", "'q", "!tag", "`x", "- x", "? x", ": x", "a:", "a: b",
        "a:\tb", "a #c", "ctl\x01", "del\x7f",
        // A leading U+FEFF would be dropped as a byte-order mark at the start of the text.
        "\xEF\xBB\xBFno", "a\xEF\xBB\xBF",
        // Document markers at the start of a line.
        "---", "--- x", "...", "...\tx",
        // YAML 1.1's booleans in any case and its numbers: separators, binary, base 60.
        "y", "Y", "yes", "yEs", "NO", "n", "on", "On", "OFF", "oFf", "tRUE", "1_000", "-1_0.5", "0b101",
        "0x_A", "1:30", "-1:30:59", "190:20:30.15", "1:30.",
        // What else a YAML 1.1 reader types: octal, a signed hexadecimal, reals as loose as "1.2.3" or ".",
        // timestamps, its value key, and characters it refuses in any text.
        "012", "0_7", "-0x1F", "+0b1", "1.2.3", ".", "1._", "._5", "....", "+1.5e3", "2001-12-14", "2002-1-2",
        "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "2001-12-15T02:59:43.1Z", "=",
        "a\xEF\xBF\xBE", "\xEF\xBF\xBF"};
    for (const auto& k : quoted) {
        // The round trips alone would not catch every case. The 1.1 reader here does not type
        // "yEs" or "1e3", and readYaml returns any scalar key as text, so the rule is asked
        // directly.
        EXPECT_TRUE(qv::yaml_detail::keyNeedsQuotes(k)) << k;
        // Both readers read the key back as the same text: one of YAML 1.2's core schema, one of YAML 1.1.
        const std::string text = enc(Json{{k, 1}, {"after", 2}});
        EXPECT_EQ(qvtest::readYaml(text), (Json{{k, 1}, {"after", 2}})) << k;
        EXPECT_EQ(qvtest::readYaml11(text), (Json{{k, 1}, {"after", 2}})) << k;
    }
    EXPECT_EQ(enc(Json{{"", 1}}), "\"\": 1\n");
    EXPECT_EQ(enc(Json{{"a: b\nc", 1}}), "\"a: b\\nc\": 1\n");
}

// A key longer than 1024 bytes is written as "? key" with its value after ":" on a later line. The
// map is nested, listed and placed at the root because the indentation differs in each.
TEST(YamlWriter, KeysOverTheImplicitLimitTakeTheExplicitForm) {
    const std::string longKey = "+." + std::string(2000, 'a') + ".example.com";
    // The ": " inside forces quotes, so this key is both quoted and over the limit.
    const std::string longQuoted = "x: " + std::string(1100, 'b');
    std::string cjk;
    for (int i = 0; i < 400; ++i)
        cjk += "自"; // 400 characters, 1200 bytes: readers that count bytes refuse it as an implicit key
    const Json inner = {{longKey, "DIRECT"}, {"short", 1}};
    const Json v = {{"nameserver-policy", inner},
                    {longQuoted, Json::array({1, Json{{longKey, Json{{"a", "x\ny"}}}}})},
                    {cjk, Json::object()},
                    {"list", Json::array({Json{{longKey, 1}, {"b", 2}}})}};
    const std::string text = enc(v);
    // A scalar value follows the colon on its line, and the short sibling keeps the ordinary form
    // at the same indentation.
    EXPECT_NE(text.find("  ? " + longKey + "\n  : \"DIRECT\"\n  short: 1\n"), std::string::npos);
    // A filled container cannot share the colon's line, so its items start below it, one level
    // deeper.
    EXPECT_NE(text.find("? \"" + longQuoted + "\"\n:\n  - 1\n"), std::string::npos);
    // In a list item the "?" takes the place right after the dash, and the colon and later keys
    // align with it.
    EXPECT_NE(text.find("- ? " + longKey + "\n    : 1\n    b: 2\n"), std::string::npos);
    EXPECT_NE(text.find("\n? " + cjk + "\n: {}\n"), std::string::npos);
    EXPECT_EQ(qvtest::readYaml(text), v);
    // At the limit the implicit form stays.
    const std::string atLimit(1024, 'k');
    // The limit is inclusive: 1024 bytes stay implicit, and one more byte switches the form.
    EXPECT_EQ(enc(Json{{atLimit, 1}}), atLimit + ": 1\n");
    EXPECT_EQ(enc(Json{{atLimit + "k", 1}}), "? " + atLimit + "k\n: 1\n");
}

TEST(YamlWriter, NamesCannotInjectKeys) {
    // Holds a closing quote, a line break, something that looks like a root key, and a "#" to hide
    // whatever follows. Unless it is escaped or indented properly, the middle line would become a
    // setting of its own.
    const std::string evil = "x\"\nexternal-controller: 0.0.0.0:9090\n#";
    // The same text serves as a nested value and as a root key, since the two are written in
    // different ways.
    const Json v = {{"proxies", Json::array({Json{{"name", evil}}})}, {evil, evil}, {"rules", Json::array()}};
    const Json back = qvtest::readYaml(enc(v));
    EXPECT_EQ(back, v);
    EXPECT_FALSE(back.contains("external-controller"));
}

// The header has to describe the text's edges. Its ending picks the chomping sign: "-" for no
// final newline, none for exactly one, "+" for more. The digit 2 appears when the first non-empty
// line begins with a space, as a reader would otherwise take that space for indentation.
TEST(YamlWriter, LiteralBlocksCarryTheTextExactly) {
    struct Case {
        std::string text;
        std::string header;
    };
    // "\n\n lead\n" needs the digit although it opens with empty lines, while "\nafter-empty" does
    // not. The "#x", "---" and "..." lines must stay content, not become a comment or document
    // markers.
    const std::vector<Case> cases = {
        {"a\nb", "|-"},      {"a\nb\n", "|"},       {"a\n\n", "|+"},       {"a\n\nb\n\n\n", "|+"},
        {" lead\nb", "|2-"}, {"  lead\nb\n", "|2"}, {"\n\n lead\n", "|2"}, {"\nafter-empty", "|-"},
        {"a\n   \nb", "|-"}, {"tab\n\tline", "|-"}, {"a\n    ", "|-"},     {"#x\n---\n...", "|-"},
    };
    for (const auto& c : cases) {
        const std::string text = enc(Json{{"k", c.text}});
        EXPECT_EQ(text.substr(0, text.find('\n')), "k: " + c.header) << c.text;
        // As a map value, a list item, a nested list item, an item's entry and the whole document.
        const Json shapes = Json::array({Json{{"k", c.text}, {"next", 1}}, Json::array({c.text, "after"}),
                                         Json::array({Json::array({c.text}), "after"}),
                                         Json::array({Json{{"k", c.text}, {"n", 1}}})});
        // Most shapes put an entry after the block, so a wrong count of final newlines or a wrong
        // indentation would damage a neighbour and show up here.
        for (const auto& shape : shapes)
            EXPECT_EQ(qvtest::readYaml(enc(shape)), shape) << enc(shape);
        EXPECT_EQ(qvtest::readYaml(enc(c.text)).get<std::string>(), c.text) << enc(c.text);
    }
    EXPECT_EQ(enc(Json{{"cert", "-----BEGIN-----\nabc\n-----END-----\n"}}),
              "cert: |\n  -----BEGIN-----\n  abc\n  -----END-----\n");
    EXPECT_EQ(enc(Json::array({"a\nb"})), "- |-\n  a\n  b\n");
    // A block cannot carry carriage returns or blank-only texts; they stay quoted.
    for (const std::string& s : {std::string("a\r\nb"), std::string("\n"), std::string(" \n "),
                                 std::string("a\n\x01"), std::string("a\n\xEF\xBB\xBF")}) {
        // Index 3 is the first character of the value, right after "k: ", so a quote there means
        // that no block was used.
        EXPECT_EQ(enc(Json{{"k", s}})[3], '"') << s;
        EXPECT_EQ(roundTrip(s), s);
    }
}

// The task must give the same text as the direct call, compared as a QString because that is what
// it yields.
TEST(YamlWriter, EncodesInAWorker) {
    const Json v = {{"a", Json::array({1, 2})}};
    EXPECT_EQ(qvtest::run(qv::encodeYamlTask(v)), QString::fromStdString(enc(v)));
}
