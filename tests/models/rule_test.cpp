/*
 * Checks how a rule line becomes a Rule and is printed again, then the ordering and JSON of rules
 * and the vocabulary around them. The parsing tables run each line through Rule::parse, compare
 * the slots, print with rawValue and parse that text once more, so reader and printer are held to
 * each other. Parsing draws ids from the installed model services, so those tests create the fakes
 * first. The vocabulary tests tie the enum's values to their printed words, flags and catalogue
 * texts.
 */
#include "models/record_json.h"
#include "models/rule.h"

#include "model_fakes.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// One line with the slots it must fill. The middle part goes to content, or to provider for a
// RULE-SET line; the last part goes to target, or to subRule for a SUB-RULE line.
struct ParseCase {
    const char* line;
    RuleAction action;
    // An absent value and an empty text are different results: "DOMAIN,,DIRECT" has an empty
    // condition and prints both commas, while a rule with no condition prints as "DOMAIN,DIRECT".
    std::optional<QString> content;
    std::optional<QString> target;
    std::optional<QString> provider;
    std::optional<QString> subRule;
    bool src;
    bool noResolve;
    const char* printed; // rawValue
};

} // namespace

TEST(RuleParse, LinesAndTheirPrintedForm) {
    qvtest::FakeModelServices fakes;
    const std::nullopt_t none = std::nullopt;
    const ParseCase cases[] = {
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none,
         false, true, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"IP-CIDR, 10.0.0.0/8 , DIRECT , no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none,
         false, true, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"PROCESS-NAME,srcds.exe,DIRECT", RuleAction::PROCESS_NAME, "srcds.exe", "DIRECT", none, none, false,
         false, "PROCESS-NAME,srcds.exe,DIRECT"},
        {"RULE-SET,ads,REJECT", RuleAction::RULE_SET, none, "REJECT", "ads", none, false, false,
         "RULE-SET,ads,REJECT"},
        {"MATCH,DIRECT", RuleAction::MATCH, "DIRECT", "DIRECT", none, none, false, false,
         "MATCH,DIRECT,DIRECT"},
        // Type words in any letter case, as the core reads them.
        {"domain-keyword,ads,REJECT", RuleAction::DOMAIN_KEYWORD, "ads", "REJECT", none, none, false, false,
         "DOMAIN-KEYWORD,ads,REJECT"},
        {" Domain-Suffix ,example.com,DIRECT", RuleAction::DOMAIN_SUFFIX, "example.com", "DIRECT", none, none,
         false, false, "DOMAIN-SUFFIX,example.com,DIRECT"},
        {"ip-cidr,1.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, "1.0.0.0/8", "DIRECT", none, none, false,
         true, "IP-CIDR,1.0.0.0/8,DIRECT,no-resolve"},
        {"and,((domain,a.com),(network,udp)),DIRECT", RuleAction::AND, "((domain,a.com),(network,udp))",
         "DIRECT", none, none, false, false, "AND,((domain,a.com),(network,udp)),DIRECT"},
        {"match,DIRECT", RuleAction::MATCH, "DIRECT", "DIRECT", none, none, false, false,
         "MATCH,DIRECT,DIRECT"},
        {"DOMAIN-KEYWORD,ads,REJECT,src", RuleAction::DOMAIN_KEYWORD, "ads", "REJECT", none, none, true,
         false, "DOMAIN-KEYWORD,ads,REJECT"},
        {"GEOIP,CN,DIRECT,no-resolve,src", RuleAction::GEOIP, "CN", "DIRECT", none, none, true, true,
         "GEOIP,CN,DIRECT,src,no-resolve"},
        // Empty pieces are empty slots, as pieces of blanks are; a middle one stays in the condition.
        {"DOMAIN,,DIRECT", RuleAction::DOMAIN, "", "DIRECT", none, none, false, false, "DOMAIN,,DIRECT"},
        {"DOMAIN, ,DIRECT", RuleAction::DOMAIN, "", "DIRECT", none, none, false, false, "DOMAIN,,DIRECT"},
        {"DOMAIN,,", RuleAction::DOMAIN, "", "", none, none, false, false, "DOMAIN,,"},
        {"RULE-SET,,REJECT", RuleAction::RULE_SET, none, "REJECT", "", none, false, false,
         "RULE-SET,,REJECT"},
        {"IP-CIDR,1.1.1.1/32,,DIRECT", RuleAction::IP_CIDR, "1.1.1.1/32,", "DIRECT", none, none, false, false,
         "IP-CIDR,1.1.1.1/32,,DIRECT"},
        // Conditions holding commas keep them whole, and print back unchanged.
        {"AND,((DOMAIN,baidu.com),(NETWORK,UDP)),DIRECT", RuleAction::AND,
         "((DOMAIN,baidu.com),(NETWORK,UDP))", "DIRECT", none, none, false, false,
         "AND,((DOMAIN,baidu.com),(NETWORK,UDP)),DIRECT"},
        {"OR,((DOMAIN,a.com),(IP-CIDR,1.1.1.1/32,no-resolve)),ss1", RuleAction::OR,
         "((DOMAIN,a.com),(IP-CIDR,1.1.1.1/32,no-resolve))", "ss1", none, none, false, false,
         "OR,((DOMAIN,a.com),(IP-CIDR,1.1.1.1/32,no-resolve)),ss1"},
        {"NOT, ((DOMAIN,x.com)) ,REJECT", RuleAction::NOT, "((DOMAIN,x.com))", "REJECT", none, none, false,
         false, "NOT,((DOMAIN,x.com)),REJECT"},
        {"SUB-RULE,(OR,((NETWORK,TCP),(NETWORK,UDP))),sub-rule-name1", RuleAction::SUB_RULE,
         "(OR,((NETWORK,TCP),(NETWORK,UDP)))", none, none, "sub-rule-name1", false, false,
         "SUB-RULE,(OR,((NETWORK,TCP),(NETWORK,UDP))),sub-rule-name1"},
        // A pattern with commas, and one with a parenthesis that is no nesting.
        {"DOMAIN-REGEX,^a{1,3}\\.com$,DIRECT", RuleAction::DOMAIN_REGEX, "^a{1,3}\\.com$", "DIRECT", none,
         none, false, false, "DOMAIN-REGEX,^a{1,3}\\.com$,DIRECT"},
        {"DOMAIN-REGEX,^\\(a,DIRECT", RuleAction::DOMAIN_REGEX, "^\\(a", "DIRECT", none, none, false, false,
         "DOMAIN-REGEX,^\\(a,DIRECT"},
    };
    for (const auto& c : cases) {
        const Rule r = Rule::parse(QString::fromUtf8(c.line), RuleId(5));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.id, RuleId(5));
        EXPECT_EQ(r.ruleAction, c.action);
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.ruleTarget, c.target);
        EXPECT_EQ(r.ruleProvider, c.provider);
        EXPECT_EQ(r.subRule, c.subRule);
        EXPECT_EQ(r.src, c.src);
        EXPECT_EQ(r.noResolve, c.noResolve);
        // Parsing never sets an order; a line's position is not part of its text.
        EXPECT_FALSE(r.order);
        EXPECT_EQ(r.rawValue(), QString::fromUtf8(c.printed));
        // What is printed reads back as the same rule.
        const Rule back = Rule::parse(r.rawValue(), RuleId(5));
        // The flags are not compared here, because printing can drop them:
        // "DOMAIN-KEYWORD,ads,REJECT,src" sets src but prints without it, as that type takes no
        // flags. GEOIP does take them and prints src before no-resolve, whatever order they came
        // in.
        EXPECT_EQ(back.rawValue(), r.rawValue());
        EXPECT_EQ(back.content, r.content);
        EXPECT_EQ(back.ruleProvider, r.ruleProvider);
        EXPECT_EQ(back.ruleTarget, r.ruleTarget);
    }
}

TEST(RuleParse, TypesTheListDoesNotHoldAreKeptAsWritten) {
    qvtest::FakeModelServices fakes;
    const std::nullopt_t none = std::nullopt;
    // The type is a text here instead of an enum value, since these words have no entry in the
    // list. There is no provider or sub-rule column either, as such lines fill only condition and
    // target.
    const struct {
        const char* line;
        const char* type;
        std::optional<QString> content, target;
        bool src, noResolve;
        const char* printed;
    } cases[] = {
        {"DOMAIN-WILDCARD,*.a.com,DIRECT", "DOMAIN-WILDCARD", "*.a.com", "DIRECT", false, false,
         "DOMAIN-WILDCARD,*.a.com,DIRECT"},
        {" GeoSite-X , cn ,DIRECT", "GeoSite-X", "cn", "DIRECT", false, false, "GeoSite-X,cn,DIRECT"},
        {"DOMAIN_SUFFIX,a,DIRECT", "DOMAIN_SUFFIX", "a", "DIRECT", false, false, "DOMAIN_SUFFIX,a,DIRECT"},
        // Flags are kept whatever the type, and commas inside parentheses do not split.
        {"SRC-GEOSITE,cn,DIRECT,no-resolve", "SRC-GEOSITE", "cn", "DIRECT", false, true,
         "SRC-GEOSITE,cn,DIRECT,no-resolve"},
        {"XOR,((DOMAIN,a.com),(NETWORK,UDP)),Main", "XOR", "((DOMAIN,a.com),(NETWORK,UDP))", "Main", false,
         false, "XOR,((DOMAIN,a.com),(NETWORK,UDP)),Main"},
        {"PORT-RANGE,80,443,DIRECT", "PORT-RANGE", "80,443", "DIRECT", false, false,
         "PORT-RANGE,80,443,DIRECT"},
        {"MATCHES,DIRECT", "MATCHES", none, "DIRECT", false, false, "MATCHES,DIRECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Rule r = Rule::parse(QString::fromUtf8(c.line), RuleId(6));
        EXPECT_EQ(r.otherType, QString::fromUtf8(c.type));
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.ruleTarget, c.target);
        EXPECT_EQ(r.ruleProvider, none);
        EXPECT_EQ(r.src, c.src);
        EXPECT_EQ(r.noResolve, c.noResolve);
        EXPECT_EQ(r.rawValue(), QString::fromUtf8(c.printed));
        // Whole records can be compared in this table, since a flag set on an unlisted type is
        // printed and read back.
        EXPECT_EQ(Rule::parse(r.rawValue(), RuleId(6)), r);
    }
    // Its JSON form names the type word; a listed type's form is as it always was (below).
    EXPECT_EQ(Rule::parse(QStringLiteral("XOR,a,b"), RuleId(1)).toJson().value("otherType", ""), "XOR");
}

TEST(RuleParse, FailuresIdsAndAbsentSlots) {
    // The counter starts at 300, which makes the number of ids drawn visible further down.
    qvtest::FakeModelServices fakes(300);
    // Lines that are no rule: too few parts, no type word first, or nothing at all (which, read as a rule,
    // would print as a line that reads back as another rule).
    for (const char* line : {"MATCH", "src,no-resolve,MATCH", ",", ",a,DIRECT", "", "  ", "a.com,DIRECT",
                             "DOMAIN SUFFIX,a,DIRECT"})
        EXPECT_THROW(Rule::parse(QString::fromUtf8(line)), FormatError) << line;
    try {
        // The message must name the word taken for the type as well as the full line, so that a
        // user can find the entry.
        Rule::parse(QStringLiteral("*.a.com,DIRECT"));
        ADD_FAILURE() << "a line without a type was read";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Unknown rule type \"*.a.com\" in: *.a.com,DIRECT");
    }
    // Eight failing lines in the loop and one in the try block used ids 300 to 308, so the first
    // line that parses gets 309.
    EXPECT_EQ(Rule::parse(QStringLiteral("DOMAIN,a,b")).id, RuleId(309)); // fresh ids, also for failing lines

    // Absent slots are skipped together with their comma, so the printed text shrinks from two
    // parts to one as the target is cleared.
    Rule noContent = Rule::init();
    EXPECT_EQ(noContent.rawValue(), QStringLiteral("DOMAIN,DIRECT"));
    noContent.ruleTarget = std::nullopt;
    EXPECT_EQ(noContent.rawValue(), QStringLiteral("DOMAIN"));
    Rule sub;
    sub.ruleAction = RuleAction::SUB_RULE;
    sub.content = QStringLiteral("(NETWORK,TCP)");
    // For a sub-rule the last slot comes from subRule alone. As that is absent here, the target
    // must not take its place.
    sub.ruleTarget = QStringLiteral("ignored");
    EXPECT_EQ(sub.rawValue(), QStringLiteral("SUB-RULE,(NETWORK,TCP)"));
    EXPECT_FALSE(sub.rawValue().contains(QStringLiteral("null")));
}

TEST(Rule, InitOrderAndJson) {
    const Rule blank = Rule::init();
    // A blank rule carries the fixed id -1 instead of a fresh one, so this test needs no fake
    // services.
    EXPECT_EQ(blank.id, RuleId(-1));
    EXPECT_EQ(blank.ruleAction, RuleAction::DOMAIN);
    EXPECT_EQ(blank.ruleTarget, QStringLiteral("DIRECT"));
    EXPECT_FALSE(blank.content || blank.ruleProvider || blank.subRule || blank.order || blank.src ||
                 blank.noResolve);

    Rule ordered = blank;
    ordered.order = QStringLiteral("a1");
    // An order that is already set wins, and the rule comes back unchanged whatever key is passed.
    EXPECT_EQ(ordered.autoOrder(QStringLiteral("a0")), ordered);
    Rule empty = blank;
    // An empty order text counts as no order, so the rule receives a key; with no neighbour to go
    // by, that key is "a0".
    empty.order = QString();
    EXPECT_EQ(empty.autoOrder(std::nullopt).order, QStringLiteral("a0"));
    // The new key has to sort before the one given. Upper-case letters come before lower-case ones
    // in a plain text comparison, so "Zz" precedes "a0". A malformed key such as "a10" raises
    // invalid_argument, not the FormatError used for unreadable lines.
    EXPECT_EQ(blank.autoOrder(QStringLiteral("a0")).order, QStringLiteral("Zz"));
    EXPECT_THROW(blank.autoOrder(QStringLiteral("a10")), std::invalid_argument);

    Rule r = blank;
    r.id = RuleId(9007199254740993LL);
    r.ruleAction = RuleAction::DOMAIN_SUFFIX;
    // JSON spells the action with underscores, unlike the hyphens of a rule line, and absent slots
    // are written as null. A listed type writes no "otherType" key, and the exact text would
    // expose one. The id is 2^53 + 1, so it also proves that large ids are not rounded.
    EXPECT_EQ(json::dump(r.toJson()),
              R"({"id":9007199254740993,"ruleAction":"DOMAIN_SUFFIX","content":null,"ruleTarget":"DIRECT",)"
              R"("ruleProvider":null,"subRule":null,"noResolve":false,"src":false,"order":null})");
}

TEST(RuleVocabulary, TypesTargetsAndGroupWords) {
    const QList<RuleAction> offered = addedRuleActions();
    // The exact count guards the list offered for adding rules: a new action that slips in, or one
    // that drops out, fails here. MATCH, RULE_SET and SUB_RULE exist in the enum but are not
    // offered.
    EXPECT_EQ(offered.size(), 30);
    EXPECT_EQ(offered.first(), RuleAction::DOMAIN);
    EXPECT_EQ(offered.last(), RuleAction::NOT);
    EXPECT_FALSE(offered.contains(RuleAction::MATCH) || offered.contains(RuleAction::RULE_SET) ||
                 offered.contains(RuleAction::SUB_RULE));

    QList<RuleAction> withFlags;
    // Walks the whole enum, so an action that gains or loses flags shows up without being named
    // here. The result is a list, so the order of the enum values counts too.
    for (RuleAction a : enumValues<RuleAction>())
        if (hasParams(a)) withFlags.append(a);
    EXPECT_EQ(withFlags, (QList<RuleAction>{RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX,
                                            RuleAction::IP_ASN, RuleAction::GEOIP, RuleAction::SRC_IP_ASN,
                                            RuleAction::RULE_SET}));
    EXPECT_EQ(ruleActionWord(RuleAction::SRC_IP_CIDR), QStringLiteral("SRC-IP-CIDR"));
    EXPECT_EQ(baseTargets().values(), (QList<QString>{"DIRECT", "REJECT"}));
    EXPECT_EQ(groupTypeValueList(), (QStringList{"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"}));
    EXPECT_TRUE(isComputedSelected(GroupType::URLTest) && isComputedSelected(GroupType::Fallback));
    EXPECT_FALSE(isComputedSelected(GroupType::Selector));

    // Group words are matched without regard to letter case and with or without the hyphen, and
    // "select" is a second word for Selector. Blanks are not forgiven: neither a leading one nor
    // one in place of the hyphen is accepted.
    const std::pair<const char*, GroupType> words[] = {
        {"URLTest", GroupType::URLTest},          {"Url-Test", GroupType::URLTest},
        {"select", GroupType::Selector},          {"Selector", GroupType::Selector},
        {"FALLBACK", GroupType::Fallback},        {"LoadBalance", GroupType::LoadBalance},
        {"load-balance", GroupType::LoadBalance}, {"relay", GroupType::Relay},
    };
    for (const auto& [word, type] : words)
        EXPECT_EQ(parseGroupType(QString::fromUtf8(word)), type) << word;
    for (const char* bad : {"smart", " select", "url test", ""})
        EXPECT_THROW(parseGroupType(QString::fromUtf8(bad)), FormatError) << bad;
}

TEST(RuleVocabulary, EveryDescriptionKeyIsInTheEnglishCatalogue) {
    // __FILE__ is relative under ccache's base directory; the data folder's path is absolute.
    QFile file(QStringLiteral(QUORVEL_TEST_DATA_DIR "/../../app/l10n/intl/messages_en.json"));
    // Stops the test at once, since parsing the content of a file that did not open would only
    // hide the real cause.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const Json catalogue = json::parse(file.readAll())["messages"];
    // A missing key yields an empty text, which turns a gap in the catalogue into a failed isEmpty
    // check below, with the key in the message.
    auto lookup = [&](const QString& key) {
        auto it = catalogue.find(json::toStd(key));
        return it == catalogue.end() ? QString() : json::toQString(it->get<std::string>());
    };
    for (RuleAction a : enumValues<RuleAction>())
        EXPECT_FALSE(getDesc(a, lookup).isEmpty()) << ruleActionDescKey(a).toStdString();
    EXPECT_EQ(getDesc(RuleAction::MATCH, lookup), QStringLiteral("Match all requests, no conditions needed"));
    // The key is built from the enum name: each part between underscores gets a capital followed
    // by small letters, so IP_CIDR6 becomes IpCidr6.
    EXPECT_EQ(ruleActionDescKey(RuleAction::IP_CIDR6), QStringLiteral("ruleActionIpCidr6Desc"));
}
