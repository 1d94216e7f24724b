/*
 * Checks how a core configuration map is read into records, how those records are written back to
 * JSON, and how the editor's choice lists and scripts are built from the same models. Most tests
 * parse a JSON literal with j(), read it, and compare fields, thrown errors or log entries. Tests
 * that need ids or logs create the fake services before any record is read or built, since those
 * calls draw on them.
 */
#include "models/clash_config.h"
#include "models/record_json.h"

#include "json_literal.h"
#include "model_fakes.h"
#include "yaml_to_json.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {} // namespace

TEST(ClashConfig, ReadsTheCoreMapInOrder) {
    qvtest::FakeModelServices fakes(1);
    // Missing sections and sections set to null both give an empty configuration.
    EXPECT_EQ(ClashConfig::fromJson(Json::object()), ClashConfig{});
    EXPECT_EQ(ClashConfig::fromJson(j(R"({"proxy-groups": null, "rules": null, "sub-rules": null})")),
              ClashConfig{});

    // Keys run against alphabetical order, b before a and r2 before r1, so a reader that sorted
    // its maps would fail the comparisons below. The rule providers hold bare numbers, which shows
    // that only the key names matter in that section.
    const ClashConfig c = ClashConfig::fromJson(j(R"({
        "proxy-providers": {"b": {"type": "http"}, "a": {}},
        "rule-providers": {"r2": 1, "r1": 2},
        "sub-rules": {"s": ["DOMAIN,a,DIRECT"]},
        "proxies": [{"name": "A", "type": "ss", "server": "x"}, {"name": "DIRECT", "type": "direct"}],
        "proxy-groups": [{"name": "G", "type": "select", "proxies": ["A"]}, {"name": "H", "type": "url-test", "id": 55}],
        "rules": ["DOMAIN,a.com,G", "MATCH,DIRECT"],
        "proxyTypeMap": {"A": "ss"},
        "mode": "rule"})"));
    EXPECT_EQ(c.proxyProviders, (QList<QString>{"b", "a"}));
    EXPECT_EQ(c.ruleProviders, (QList<QString>{"r2", "r1"}));
    EXPECT_EQ(c.subRules, (QList<QString>{"s"}));
    ASSERT_EQ(c.proxies.size(), 2);
    EXPECT_EQ(c.proxies[0], (Proxy{"A", "ss", std::nullopt}));
    ASSERT_EQ(c.proxyGroups.size(), 2);
    // An id that is present is honoured: H keeps 55, while G, which has none, gets a generated
    // one.
    EXPECT_EQ(c.proxyGroups[1].id, ProxyGroupId(55));
    EXPECT_EQ(c.rules.size(), 2);
    EXPECT_EQ(c.proxyTypeMap, (OrderedMap<QString, QString>{{"A", "ss"}}));
    // The stored map holds A alone, whereas the computed one walks the proxies first and then the
    // groups.
    EXPECT_EQ(c.computeProxyTypeMap(),
              (OrderedMap<QString, QString>{
                  {"A", "ss"}, {"DIRECT", "direct"}, {"G", "select"}, {"H", "url-test"}}));
    // Groups carry no id in a profile: every reading gives fresh ones.
    const ClashConfig again =
        ClashConfig::fromJson(j(R"({"proxy-groups": [{"name": "G", "type": "select"}]})"));
    EXPECT_NE(again.proxyGroups[0].id, c.proxyGroups[0].id);

    // Errors of structure reject the whole configuration: a proxy without a type or with a numeric
    // name, groups given as a map, providers given as a list, a proxy type that is not text. A
    // single bad group or rule is treated more leniently.
    const char* failing[] = {
        R"({"proxies": [{"name": "A"}]})",    R"({"proxies": [{"name": 1, "type": "ss"}]})",
        R"({"proxy-groups": {"name": "G"}})", R"({"proxy-providers": ["a"]})",
        R"({"proxyTypeMap": {"A": 1}})",
    };
    for (const char* f : failing)
        EXPECT_THROW(ClashConfig::fromJson(j(f)), FormatError) << f;
}

TEST(ClashConfig, AnUnreadableGroupOrRuleIsSkippedAndLogged) {
    qvtest::FakeModelServices fakes(1);
    // Of five groups Good alone survives: Select has the wrong case, one group has no name, smart
    // is not a supported type, and Typed gives its interval as text. Of seven rules four survive:
    // the bare MATCH has no target, 7 is not text, and *.b.com is not a rule type.
    const ClashConfig c = ClashConfig::fromJson(j(R"({
        "proxy-groups": [{"name": "Bad", "type": "Select"}, {"name": "Good", "type": "select"}, {"type": "select"},
                         {"name": "Smart", "type": "smart"}, {"name": "Typed", "type": "select", "interval": "300"}],
        "rules": ["MATCH", "DOMAIN,a.com,Good", 7, "DOMAIN-WILDCARD,*.a.com,Good", "*.b.com,Good",
                  "domain-suffix,b.com,Good", "MATCH,DIRECT"]})"));
    ASSERT_EQ(c.proxyGroups.size(), 1);
    EXPECT_EQ(c.proxyGroups[0].name, QStringLiteral("Good"));
    // A type the client does not list is the core's to judge: kept as written.
    ASSERT_EQ(c.rules.size(), 4);
    EXPECT_EQ(c.rules[0].rawValue(), QStringLiteral("DOMAIN,a.com,Good"));
    EXPECT_EQ(c.rules[1].rawValue(), QStringLiteral("DOMAIN-WILDCARD,*.a.com,Good"));
    // Rule types are matched without regard to case and written back in upper case, unlike group
    // types, where Select was refused.
    EXPECT_EQ(c.rules[2].rawValue(), QStringLiteral("DOMAIN-SUFFIX,b.com,Good"));
    EXPECT_EQ(c.rules[3].rawValue(), QStringLiteral("MATCH,DIRECT,DIRECT"));
    EXPECT_TRUE(fakes.logged(QStringLiteral("skipped the proxy group Bad: `Select` is not one of the "
                                            "supported values: select, url-test, fallback, "
                                            "load-balance, relay")));
    EXPECT_TRUE(fakes.logged(QStringLiteral("skipped the proxy group Smart")));
    EXPECT_TRUE(fakes.logged(QStringLiteral("skipped the rule \"MATCH\"")));
    EXPECT_TRUE(fakes.logged(QStringLiteral("Unknown rule type \"*.b.com\"")));
    // Four groups and three rules are dropped, so seven warnings show that none vanished silently
    // or was reported twice.
    int warnings = 0;
    for (const auto& [text, level] : fakes.logs())
        warnings += level == LogLevel::warning;
    EXPECT_EQ(warnings, 7);
}

TEST(ProxyGroup, JsonFormKeepsEveryField) {
    qvtest::FakeModelServices fakes(1);
    ProxyGroup g;
    // This is 2^53 + 1, which a double cannot hold; a path through floating point would give
    // 9007199254740992 and break the round trip.
    g.profileId = ProfileId(9007199254740993LL);
    g.id = ProxyGroupId(4097);
    g.name = QStringLiteral("Auto");
    g.type = GroupType::LoadBalance;
    g.proxies = QList<QString>{"a", "b"};
    // An empty list differs from an unset one and has to come back as empty; likewise a flag set
    // to false must not come back as unset.
    g.use = QList<QString>{};
    g.interval = 300;
    g.lazy = false;
    g.disableUDP = true;
    g.url = QStringLiteral("https://t.test/204");
    g.timeout = 5000;
    g.maxFailedTimes = 5;
    g.filter = QStringLiteral("HK|TW");
    g.excludeFilter = QStringLiteral("x");
    g.excludeType = QStringLiteral("vmess");
    g.expectedStatus = QStringLiteral("204");
    g.includeAll = true;
    g.includeAllProxies = false;
    g.includeAllProviders = true;
    g.hidden = false;
    g.icon = QStringLiteral("https://i.test/a.png");
    g.order = QStringLiteral("a0");
    const Json written = g.toJson();
    // Keys are collected in iteration order, so the comparison fixes their sequence as well as
    // their spelling, such as disable-udp for disableUDP.
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"profileId",
                                              "id",
                                              "name",
                                              "type",
                                              "proxies",
                                              "use",
                                              "interval",
                                              "lazy",
                                              "disable-udp",
                                              "url",
                                              "timeout",
                                              "max-failed-times",
                                              "filter",
                                              "exclude-filter",
                                              "exclude-type",
                                              "expected-status",
                                              "include-all",
                                              "include-all-proxies",
                                              "include-all-providers",
                                              "hidden",
                                              "icon",
                                              "order"}));
    EXPECT_EQ(written["type"], "load-balance");
    EXPECT_EQ(ProxyGroup::fromJson(json::parse(json::dump(written))), g);

    // Unset fields are written as null, not left out, and null reads back as unset, so a nearly
    // empty group still compares equal.
    ProxyGroup sparse;
    sparse.id = ProxyGroupId(3);
    sparse.name = QStringLiteral("S");
    const Json sparseJson = sparse.toJson();
    EXPECT_TRUE(sparseJson["proxies"].is_null() && sparseJson["lazy"].is_null() &&
                sparseJson["order"].is_null());
    EXPECT_EQ(ProxyGroup::fromJson(sparseJson), sparse);

    // ADD_FAILURE is reached only if nothing was thrown. A group read by itself throws; it is the
    // configuration reader that turns such a failure into a skipped entry and a log line.
    try {
        ProxyGroup::fromJson(j(R"({"name": "G"})"));
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("A value must be provided. Supported values: select, url-test, fallback, "
                                 "load-balance, relay"));
    }
    EXPECT_THROW(ProxyGroup::fromJson(j(R"({"type": "select"})")), FormatError);
    EXPECT_EQ(Proxy::fromJson(j(R"({"name": "p", "type": "ss"})")).now, std::nullopt);
    EXPECT_EQ(json::dump(Proxy{"p", "ss", std::nullopt}.toJson()), R"({"name":"p","type":"ss","now":null})");
}

// Keys the record does not model come back from the stored text; a text that does not read (a damaged
// database) loses them, not the group.
TEST(ProxyGroup, StoredExtraKeysComeBackAndADamagedTextIsDropped) {
    qvtest::FakeModelServices fakes(1);
    struct Case {
        const char* stored;
        std::vector<std::string> extra; // keys past the modelled ones
        bool logged;
    };
    // In the first text x-extra is added, while the stored name Other loses to G. A list is valid
    // JSON but has no keys to take, so it is ignored without a log entry. The cut-off object and
    // the plain words do not parse, and that is logged.
    const Case cases[] = {
        {R"({"x-extra":1,"name":"Other"})", {"x-extra"}, false}, // a modelled key wins
        {R"([1,2])", {}, false},
        {R"({"x-extra":)", {}, true},
        {"not json", {}, true},
    };
    for (const Case& c : cases) {
        ProxyGroup g;
        g.name = QStringLiteral("G");
        g.otherKeys = QString::fromLatin1(c.stored);
        const qsizetype logsBefore = fakes.logs().size();
        Json written;
        ASSERT_NO_THROW(written = g.toJson()) << c.stored;
        EXPECT_EQ(written["name"], "G") << c.stored;
        std::vector<std::string> extra;
        // A default group writes its unset fields as null, so its JSON lists the modelled keys;
        // whatever else appears came from the stored text.
        for (auto it = written.begin(); it != written.end(); ++it)
            if (!ProxyGroup().toJson().contains(it.key())) extra.push_back(it.key());
        EXPECT_EQ(extra, c.extra) << c.stored;
        EXPECT_EQ(fakes.logs().size() > logsBefore, c.logged) << c.stored;
    }
}

TEST(CustomOverwriteDate, BuildsTheEditorsChoices) {
    ClashConfig config;
    config.proxies = {{"A", "ss", std::nullopt}, {"DIRECT", "direct", std::nullopt}};
    config.proxyProviders = {"p1", "p1", "p2"};
    config.subRules = {"s1"};
    ProxyGroup g;
    g.name = QStringLiteral("G");
    const CustomOverwriteDate d = CustomOverwriteDate::build(config, QList<ProxyGroup>{g});
    // The built-in DIRECT and REJECT come first, then proxies, then groups. The proxy named DIRECT
    // repeats an entry already present, so it adds nothing here, though it stays in the plain
    // proxy list.
    EXPECT_EQ(d.ruleTargets.values(), (QList<QString>{"DIRECT", "REJECT", "A", "G"}));
    EXPECT_EQ(d.proxyProviders.values(), (QList<QString>{"p1", "p2"}));
    EXPECT_EQ(d.subRules.values(), (QList<QString>{"s1"}));
    EXPECT_EQ(d.proxies, config.proxies);
    EXPECT_EQ(d.proxyGroups.size(), 1);

    // With neither a configuration nor groups the lists are empty, yet the two built-in rule
    // targets are still offered.
    const CustomOverwriteDate loading = CustomOverwriteDate::build(std::nullopt, std::nullopt);
    EXPECT_TRUE(loading.proxies.isEmpty() && loading.proxyGroups.isEmpty() &&
                loading.proxyProviders.isEmpty());
    EXPECT_EQ(loading.ruleTargets.values(), (QList<QString>{"DIRECT", "REJECT"}));
}

TEST(Script, RecordsAndLookUp) {
    // Script::create takes its time and id from the fakes, so both must exist before the call. The
    // clock value is in microseconds, and 600 is the first id handed out.
    qvtest::FakeClock clock{1'704'067'200'000'000LL};
    qvtest::FakeModelServices fakes(600);
    const Script s = Script::create(QStringLiteral("Mine"));
    EXPECT_EQ(s.id, ScriptId(600));
    EXPECT_EQ(s.lastUpdateTime, DateTime::fromMicros(1'704'067'200'000'000LL));
    EXPECT_EQ(json::dump(s.toJson()), R"({"id":600,"label":"Mine","lastUpdateTime":")" +
                                          json::toStd(s.lastUpdateTime.toIso()) + R"("})");

    const QList<Script> list{s, Script{ScriptId(7), "b", {}}};
    EXPECT_EQ(getScript(list, ScriptId(7))->label, QStringLiteral("b"));
    EXPECT_FALSE(getScript(list, ScriptId(8)));
    EXPECT_FALSE(getScript(list, std::nullopt));
}

TEST(ClashConfig, CoreReferenceConfigurationKeepsEverythingInOrder) {
    QV_REQUIRE_FIXTURES();
    qvtest::FakeModelServices fakes(1);
    const Json map =
        qvtest::yamlFileToJson(qvtest::fixturesDir() + QStringLiteral("/core-reference-config.yaml"));
    ASSERT_TRUE(map.is_object());
    const ClashConfig c = ClashConfig::fromJson(map);

    QList<QString> groups;
    for (const auto& g : c.proxyGroups)
        groups.append(g.name + QLatin1Char(':') + storedName(g.type));
    EXPECT_EQ(groups, (QList<QString>{"relay:relay", "auto:url-test", "fallback-auto:fallback",
                                      "load-balance:load-balance", "Proxy:select", "en1:select",
                                      "UseProvider:select"}));
    EXPECT_EQ(c.proxyGroups[1].interval, 300);
    EXPECT_EQ(c.proxyGroups[6].use, QList<QString>{"provider1"});
    EXPECT_EQ(c.proxyGroups[6].filter, QStringLiteral("HK|TW"));

    QList<QString> rules;
    for (const auto& r : c.rules)
        rules.append(r.rawValue());
    // The expected rules come from the parsed map itself, so each rule must rebuild its text
    // exactly, commas included.
    QList<QString> original;
    for (const auto& line : map["rules"])
        original.append(json::toQString(line.get<std::string>()));
    EXPECT_EQ(rules, original); // SUB-RULE conditions with commas included
    EXPECT_EQ(c.rules.size(), 9);

    EXPECT_EQ(c.proxies.size(), 31);
    EXPECT_EQ(c.proxies.first().name, QStringLiteral("socks"));
    EXPECT_EQ(c.proxies.last().name, QStringLiteral("dns-out"));
    EXPECT_EQ(c.proxyProviders, (QList<QString>{"provider1", "provider2", "test"}));
    EXPECT_EQ(c.ruleProviders, (QList<QString>{"rule1", "rule2", "rule3", "rule4"}));
    EXPECT_EQ(c.subRules, (QList<QString>{"sub-rule-name1", "sub-rule-name2"}));
    // Unreadable groups and rules are skipped with a log entry and no error, so an empty log shows
    // that none was lost.
    EXPECT_TRUE(fakes.logs().isEmpty());
}
