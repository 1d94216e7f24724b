// The parts of the stand-in core that need no process: configuration reading, checks, rules, the pipe
// protocol.

#include "core_pipe/core_pipe.h"
#include "numbers.h"
#include "profile.h"
#include "providers.h"
#include "proxy_table.h"
#include "rules.h"
#include "yaml_json.h"

#include "support/test_support.h"

#include <QFile>

using core::Json;

// Every key of the document stands for one typing case: a bare, quoted, hexadecimal, real,
// boolean, null or infinite scalar, and a list in flow style.
TEST(CoreYaml, ScalarsAreTypedByTheCoreSchemaAndKeysKeepTheirOrder) {
    const Json j = core::yamlToJson(R"(
zeta: 1
alpha: "1"
big: 9223372036854775807
hex: 0x1F
real: 1.0
yes: yes
on: true
nothing: ~
empty:
quoted: 'true'
inf: .inf
list: [a, 2]
)");
    ASSERT_TRUE(j.is_object());
    // Lookups by name would also succeed on an object that sorts its keys, so the order is read
    // off by iterating. A sorted object would begin with alpha instead of zeta.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "big", "hex", "real", "yes", "on", "nothing",
                                              "empty", "quoted", "inf", "list"}));
    // zeta and alpha hold the same digit and differ only in the quotes, which keep alpha a text.
    EXPECT_EQ(j["zeta"], 1);
    EXPECT_EQ(j["alpha"], "1");
    // This is the largest value a signed 64-bit integer holds. Passing through a double would
    // round it up to 2^63, so the exact comparison also shows that it was kept as an integer.
    EXPECT_EQ(j["big"].get<int64_t>(), INT64_MAX);
    // 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(j["hex"], 31);
    // A JSON number 1.0 compares equal to the integer 1, so the test asks for the type and the
    // printed form instead of comparing values.
    EXPECT_TRUE(j["real"].is_number_float());
    EXPECT_EQ(j["real"].dump(), "1.0");
    EXPECT_EQ(j["yes"], "yes"); // YAML 1.1 booleans are plain texts here
    EXPECT_EQ(j["on"], true);
    // A tilde and a key with nothing after its colon both give null, and the key stays in the
    // object.
    EXPECT_TRUE(j["nothing"].is_null());
    EXPECT_TRUE(j["empty"].is_null());
    EXPECT_EQ(j["quoted"], "true");
    // JSON has no way to write infinity, so the scalar is kept as the text it was written as.
    EXPECT_EQ(j["inf"], ".inf");
    EXPECT_EQ(j["list"], Json::parse(R"(["a", 2])"));
}

// The hexadecimal and octal rows both spell 2^64, one more than an unsigned 64-bit integer can
// hold: 16^16 and 2 * 8^21. The negative row is -2^64. The last row is 1e400, above the largest
// double of about 1.8e308.
TEST(CoreYaml, IntegersBeyond64BitsAreRealsInTheirOwnBase) {
    const Json j = core::yamlToJson("dec: 123456789012345678901234567890\n"
                                    "neg: -18446744073709551616\n"
                                    "hex: 0x10000000000000000\n"
                                    "oct: 0o2000000000000000000000\n"
                                    "beyond: 1" +
                                    std::string(400, '0') + "\n");
    EXPECT_DOUBLE_EQ(j["dec"].get<double>(), 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ(j["neg"].get<double>(), -18446744073709551616.0);
    EXPECT_DOUBLE_EQ(j["hex"].get<double>(), 18446744073709551616.0);
    // The base has to survive the change to a real: the same octal digits read as decimal would
    // give 2e21 instead of about 1.8e19.
    EXPECT_DOUBLE_EQ(j["oct"].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(j["beyond"], "1" + std::string(400, '0')); // no real holds it: a text, as .inf is
}

// Each value is read once as a plain int and once as a port. A read ends in one of three ways: a
// number, an empty optional for something that is no number, or an exception for a number outside
// the range.
TEST(CoreNumbers, ReadsAreRangeCheckedWithTheCoresOwnErrors) {
    struct Case {
        Json value;
        std::optional<int> asInt; // none: no number
        bool intOutOfRange;
        bool portOutOfRange; // as a port of a proxy (1-65535)
    };
    // Fractions are cut off, not rounded: 443.9 gives 443. -2147483649 is one below the smallest
    // 32-bit int. A text of digits too long for 64 bits still counts as a number out of range,
    // while "12a", an empty text, a boolean and a list count as no number at all.
    const Case cases[] = {
        {7890, 7890, false, false},
        {"443", 443, false, false},
        {"+443", 443, false, false},
        {443.9, 443, false, false},
        {0, 0, false, true},
        {65536, 65536, false, true},
        {-1, -1, false, true},
        {4294967297LL, {}, true, true}, // cast to int it was 1
        {std::uint64_t{18446744073709551615ULL}, {}, true, true},
        {1e30, {}, true, true},
        {-1e300, {}, true, true},
        {"99999999999999999999", {}, true, true},
        {"-2147483649", {}, true, true},
        {"12a", {}, false, false},
        {"", {}, false, false},
        {true, {}, false, false},
        {Json::array({1}), {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        if (c.intOutOfRange) {
            EXPECT_THROW(core::intIn(c.value, "timeout"), core::NumberError);
        } else {
            // An empty asInt in the table is compared with the returned optional, so a value that
            // is no number has to come back empty without an exception.
            EXPECT_EQ(core::intIn(c.value, "timeout"), c.asInt);
        }
        // 0, 65536 and -1 fit an int but are no valid proxy port, which is why the table keeps two
        // separate flags.
        if (c.portOutOfRange) {
            EXPECT_THROW(core::portIn(c.value, "port"), core::PortError);
        } else {
            EXPECT_EQ(core::portIn(c.value, "port"), c.asInt);
        }
    }
    // The third argument lowers the smallest accepted port from 1 to 0; the upper bound stays at
    // 65535, as the next call shows.
    EXPECT_EQ(core::portIn(Json(0), "mixed-port", true), 0); // a port the system picks
    try {
        core::portIn(Json(70000), "mixed-port", true);
        FAIL();
    } catch (const core::PortError& e) {
        EXPECT_STREQ(e.what(), "mixed-port: 70000 is outside 0-65535");
    }
    // In a configuration the message names where the number was, and it is the profile reader's error.
    const std::pair<const char*, const char*> profiles[] = {
        {"proxies: [{name: a, type: socks5, server: h, port: 70000}]",
         "proxy 0: 'port': 70000 is outside 1-65535"},
        {"mixed-port: 4294967297", "configuration: 'mixed-port': 4294967297 is outside 0-65535"},
        {"proxy-groups: [{name: g, type: url-test, proxies: [DIRECT], timeout: 1e12}]",
         "proxy group[0]: 'timeout': 1000000000000.0 is outside -2147483648-2147483647"},
    };
    for (const auto& [yaml, message] : profiles) {
        try {
            core::parseProfile(core::yamlToJson(yaml));
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted document
            // does not hide the results of the rows after it.
            ADD_FAILURE() << "accepted: " << yaml;
        } catch (const core::ProfileError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(CoreYaml, AnchorsAndMergeKeysAreResolvedAndErrorsNameTheLine) {
    const Json j = core::yamlToJson(R"(
base: &b {type: ss, port: 1, udp: true}
p: {<<: *b, port: 2, name: x}
)");
    // The map's own port of 2 wins over the merged port of 1, although the merge key is written
    // before it. type and udp come from the anchor.
    EXPECT_EQ(j["p"], Json::parse(R"({"type": "ss", "udp": true, "port": 2, "name": "x"})"));
    EXPECT_EQ(j["p"]["port"], 2);
    // An empty document is no error; it gives null.
    EXPECT_TRUE(core::yamlToJson("").is_null());
    try {
        // The bracket opened on the first line is never closed, so the parser meets the next key
        // while still inside the list.
        core::yamlToJson("a: [1, 2\nb: 3\n");
        FAIL() << "no error";
    } catch (const core::YamlError& e) {
        // rfind with position 0 finds the prefix only at the very start of the message. The line
        // number and the wording after it are left open.
        EXPECT_EQ(std::string(e.what()).rfind("yaml: line ", 0), 0u) << e.what();
    }
}

// a0 holds ten texts and each later list names the one before it ten times, so a8 would unfold to
// 10^9 texts from a document of a few hundred characters. The conversion has to give up with an
// error before it has built them.
TEST(CoreYaml, RepeatedAliasesCannotBlowUpMemory) {
    std::string doc = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        doc += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k)
            doc += std::string(k ? ", " : "") + "*a" + std::to_string(i - 1);
        doc += "]\n";
    }
    EXPECT_THROW(core::yamlToJson(doc), core::YamlError);
}

// The messages are compared whole, so the place (an index, a name or the full rule line) is fixed
// along with the reason. A change of wording in the profile reader has to be made here too.
TEST(CoreProfile, ChecksNameTheFault) {
    struct Case {
        const char* yaml;
        const char* complaint;
    };
    // The proxies in the first two rows have no server or port either, and the complaint is still
    // about the name. The last row is valid YAML and fails only because its top level is a list.
    const Case cases[] = {
        {"proxies: [{type: ss}]", "proxy 0: missing name"},
        {"proxies: [{name: a, type: ss}, {name: a, type: ss}]", "proxy a is the duplicate name"},
        {"proxy-groups: [{name: g, type: magic, proxies: [DIRECT]}]",
         "proxy group[0]: g: unsupported group type: magic"},
        {"proxy-groups: [{name: g, type: select, proxies: [nope]}]", "proxy group[0]: g: 'nope' not found"},
        {"proxy-groups: [{name: g, type: select}]", "proxy group[0]: g: `use` or `proxies` missing"},
        {"proxy-groups: [{name: g, type: select, use: [pp]}]",
         "proxy group[0]: g: proxy provider 'pp' not found"},
        {"rules: ['MATCH,nowhere']", "rules[0] [MATCH,nowhere] error: proxy [nowhere] not found"},
        {"rules: ['FOO,x,DIRECT']", "rules[0] [FOO,x,DIRECT] error: unsupported rule type FOO"},
        {"rules: ['RULE-SET,rs,DIRECT']", "rules[0] [RULE-SET,rs,DIRECT] error: rule set [rs] not found"},
        {"proxy-providers: {pp: {type: http}}", "proxy provider pp: missing url"},
        {"rule-providers: {rp: {type: file, path: a, behavior: odd}}",
         "rule provider rp: unsupported behavior: odd"},
        {"[1, 2]", "configuration is not a map"},
    };
    for (const auto& c : cases) {
        try {
            core::parseProfile(core::yamlToJson(c.yaml));
            ADD_FAILURE() << "accepted: " << c.yaml;
        } catch (const core::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()), c.complaint) << c.yaml;
        }
    }
}

// The steps build on each other: the selections and delays recorded by one check are the starting
// point of the next, so moving a line changes what later lines see.
TEST(CoreProfile, GroupsResolveMembersSelectionsAndChains) {
    const core::Profile profile = core::parseProfile(core::yamlToJson(R"(
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 1}
  - {name: jp, type: vmess, server: 127.0.0.1, port: 2}
  - {name: 7, type: trojan, server: 127.0.0.1, port: 3}
proxy-groups:
  - {name: Proxy, type: select, proxies: [Auto, hk, DIRECT]}
  - {name: Auto, type: url-test, include-all-proxies: true, filter: "^(hk|jp)$", url: "http://127.0.0.1:9/t"}
  - {name: Hidden, type: fallback, proxies: [jp], hidden: true}
)"));
    core::ProxyTable table;
    table.build(profile, {});
    const Json j = table.toJson();
    EXPECT_EQ(j["proxies"]["hk"]["type"], "Shadowsocks");
    EXPECT_EQ(j["proxies"]["7"]["type"], "Trojan"); // a numeric name stays a name
    EXPECT_EQ(j["proxies"]["Proxy"]["type"], "Selector");
    // With nothing selected yet, a select group stands on the first member of its list.
    EXPECT_EQ(j["proxies"]["Proxy"]["now"], "Auto");
    // include-all-proxies offers hk, jp and 7 to the group, and the filter leaves 7 out.
    EXPECT_EQ(j["proxies"]["Auto"]["all"], Json::parse(R"(["hk", "jp"])"));
    EXPECT_EQ(j["proxies"]["Auto"]["testUrl"], "http://127.0.0.1:9/t");
    EXPECT_EQ(j["proxies"]["Hidden"]["hidden"], true);
    // The key is left out for a group that is not hidden; it is not written as false.
    EXPECT_FALSE(j["proxies"]["Proxy"].contains("hidden"));
    EXPECT_EQ(j["all"].back(), "GLOBAL");
    EXPECT_EQ(j["all"][0], "DIRECT");

    // The entry for Nope names a group that does not exist. It must not keep the other two from
    // being applied.
    table.applySelections(Json{{"Proxy", "hk"}, {"Auto", "jp"}, {"Nope", "x"}});
    EXPECT_EQ(table.find("Proxy")->now, "hk");
    EXPECT_EQ(table.find("Auto")->now, "jp"); // a stored selection pins an automatic group's member
    // select answers with a complaint, or with an empty text when the choice was taken.
    EXPECT_EQ(table.select("Proxy", "jp"), "proxy jp is not a member of Proxy");
    // hk now has a delay and jp has none, so without the pin the group would move to hk.
    table.recordDelay("hk", 10, "t");
    EXPECT_EQ(table.find("Auto")->now, "jp"); // the pin holds over a faster member
    EXPECT_EQ(table.select("Auto", ""), "");  // released: the automatic pick again
    EXPECT_EQ(table.find("Auto")->now, "hk");
    table.recordDelay("hk", 0, "t");
    // Proxy was set to hk by the stored selections. It goes back to Auto here so that the chain
    // below has two groups to pass through.
    EXPECT_EQ(table.select("Proxy", "Auto"), "");

    // The faster member wins an automatic group; the chain follows the selections down to a proxy.
    table.recordDelay("hk", 50, "t");
    table.recordDelay("jp", 20, "t");
    EXPECT_EQ(table.find("Auto")->now, "jp");
    // The chain lists the proxy first and the group it was asked for last, so the walk Proxy to
    // Auto to jp comes out reversed.
    EXPECT_EQ(table.chainOf("Proxy"), (std::vector<std::string>{"jp", "Auto", "Proxy"}));
    // A delay of -1 records a failed test: jp loses its lead of 20 against 50, and is reported as
    // not alive.
    table.recordDelay("jp", -1, "t");
    EXPECT_EQ(table.find("Auto")->now, "hk");
    EXPECT_EQ(table.toJson()["proxies"]["jp"]["alive"], false);

    // A rebuild keeps selections whose member is still there.
    table.build(profile, {});
    EXPECT_EQ(table.find("Proxy")->now, "Auto");
}

// A starts on its first member B, and B has only A, so the default selections already form a loop.
// The profile reader accepts this; it is the walk through the table that has to notice it.
TEST(CoreProfile, GroupsThatSelectEachOtherAreNamedAndDoNotRecurse) {
    const core::Profile profile = core::parseProfile(core::yamlToJson(R"(
proxies:
  - {name: hk, type: socks5, server: 127.0.0.1, port: 1}
proxy-groups:
  - {name: Top, type: select, proxies: [A]}
  - {name: A, type: select, proxies: [B, hk]}
  - {name: B, type: select, proxies: [A]}
  - {name: Auto, type: url-test, proxies: [A, hk]}
)"));
    core::ProxyTable table;
    table.build(profile, {});
    table.recordDelay("hk", 10, "t"); // the automatic group asks A for its delay: A -> B -> A has none
    EXPECT_EQ(table.find("Auto")->now, "hk");
    std::string loop;
    // The walk goes from Top to A to B and stops when it meets A again. Each group is listed once
    // and no proxy stands in front, while the loop text repeats A to show where it closes.
    EXPECT_EQ(table.chainOf("Top", &loop), (std::vector<std::string>{"B", "A", "Top"}));
    EXPECT_EQ(loop, "A -> B -> A");
    // Emptied first, so that the last check shows that a chain ending at a proxy writes no loop
    // text.
    loop.clear();
    EXPECT_EQ(table.select("A", "hk"), "");
    EXPECT_EQ(table.chainOf("Top", &loop), (std::vector<std::string>{"hk", "A", "Top"}));
    EXPECT_EQ(loop, "");
}

TEST(CoreRules, FirstMatchingRuleGivesThePolicy) {
    core::RuleEngine engine;
    // load returns the lines it could not compile; its second argument holds the named lists that
    // SUB-RULE refers to. The NOT rule matches nearly every connection, but its PASS target lets
    // the search go on, so the rules below it can still be reached.
    const auto bad =
        engine.load({"DOMAIN,exact.test,A", "DOMAIN-SUFFIX,suffix.test,B", "DOMAIN-KEYWORD,word,C",
                     "IP-CIDR,10.1.0.0/16,D", "DST-PORT,8000-8100,E",
                     "AND,((NETWORK,tcp),(DOMAIN-REGEX,^re[0-9]+\\.test$)),F", "NOT,((DOMAIN,x.y)),PASS",
                     "GEOIP,CN,G", "SUB-RULE,(DOMAIN-SUFFIX,sub.test),inner", "MATCH,Z"},
                    {{"inner", {"DOMAIN,a.sub.test,S", "DOMAIN,b.sub.test,PASS"}}});
    EXPECT_TRUE(bad.empty());
    struct Case {
        std::string host, ip;
        quint16 port;
        std::string target, type;
    };
    const Case cases[] = {
        {"exact.test", "", 80, "A", "Domain"},
        {"a.exact.test", "", 80, "Z", "Match"},
        {"x.suffix.test", "", 80, "B", "DomainSuffix"},
        {"suffix.test", "", 80, "B", "DomainSuffix"},
        {"notsuffix.test", "", 80, "Z", "Match"},
        {"a-word-b.test", "", 80, "C", "DomainKeyword"},
        {"", "10.1.2.3", 80, "D", "IPCIDR"},
        {"", "10.2.0.1", 8050, "E", "DstPort"},
        {"re42.test", "", 80, "F", "AND"},
        {"a.sub.test", "", 80, "S", "Domain"},
        {"b.sub.test", "", 80, "Z", "Match"},
    };
    for (const auto& c : cases) {
        core::ConnMeta m;
        m.host = c.host;
        // An empty text makes a null address, so the rows that give only a host have nothing for
        // IP-CIDR to match.
        m.dstIp = QHostAddress(QString::fromStdString(c.ip));
        m.dstPort = c.port;
        const auto hit = engine.match(m, nullptr);
        EXPECT_EQ(hit.target, c.target) << c.host << c.ip;
        EXPECT_EQ(hit.type, c.type) << c.host << c.ip;
    }
}

TEST(CoreRules, PortPayloadsAreRangeCheckedWithTheCoresOwnErrors) {
    auto compile = [](const std::string& ports) { return core::Condition::compile({"DST-PORT", ports}); };
    // Spaces around the numbers are allowed, both the slash and the comma separate entries, and 0
    // and 65535 are themselves valid.
    EXPECT_NO_THROW(compile(" 0 - 65535 /80,443"));
    // A range written backwards, such as 90-80, counts as a range error like a port above 65535.
    for (const char* outside : {"65536", "99999999999999999999", "1-70000", "90-80"})
        EXPECT_THROW(compile(outside), core::PortError) << outside;
    // These are not readable as ports, so a NumberError is the expected result and a PortError a
    // failure. A sign is refused here, although a plain number field accepts "+443".
    for (const char* unread : {"", "80,", "-80", "+80", "80x", "8 0", "a-b", "1--2"}) {
        try {
            compile(unread);
            ADD_FAILURE() << "accepted: " << unread;
        } catch (const core::PortError&) {
            ADD_FAILURE() << "a port that does not read is no range error: " << unread;
        } catch (const core::NumberError&) {
        }
    }
    // A line that does not compile is skipped and named; the others still route.
    core::RuleEngine engine;
    // A rejected line is handed back exactly as it was written.
    EXPECT_EQ(engine.load({"DST-PORT,99999999999,A", "DST-PORT,8000-8100,B"}, {}),
              std::vector<std::string>{"DST-PORT,99999999999,A"});
    core::ConnMeta m;
    m.dstPort = 8050;
    EXPECT_EQ(engine.match(m, nullptr).target, "B");
}

TEST(CoreRules, RuleSetPayloadsMatchByBehaviour) {
    core::DomainSet domains;
    // A plain entry matches only itself. "+." covers the name and everything below it, a leading
    // dot only what is below it, and "*." exactly one further label, so a.b.one.test is not
    // matched.
    for (const char* e : {"plain.test", "+.all.test", ".sub.test", "*.one.test"})
        domains.add(e);
    EXPECT_TRUE(domains.contains("plain.test"));
    EXPECT_FALSE(domains.contains("a.plain.test"));
    EXPECT_TRUE(domains.contains("all.test"));
    EXPECT_TRUE(domains.contains("a.b.all.test"));
    EXPECT_FALSE(domains.contains("sub.test"));
    EXPECT_TRUE(domains.contains("a.sub.test"));
    EXPECT_TRUE(domains.contains("a.one.test"));
    EXPECT_FALSE(domains.contains("a.b.one.test"));
    core::CidrSet cidrs;
    // add reports whether the text could be read as a subnet.
    EXPECT_TRUE(cidrs.add("192.0.2.0/24"));
    EXPECT_FALSE(cidrs.add("not a subnet"));
    EXPECT_TRUE(cidrs.contains(QHostAddress("192.0.2.7")));
    EXPECT_FALSE(cidrs.contains(QHostAddress("198.51.100.1")));
}

TEST(CoreProviders, PathsStayInsideTheHomeDirectory) {
    qvtest::TempHome home;
    QString error;
    EXPECT_EQ(core::ProviderSet::confine(home.path(), "providers/a.yaml", &error),
              home.file("providers/a.yaml"));
    // The third path goes down one directory and up two, so it ends outside although it begins
    // inside. The home directory itself is refused as well: the result has to lie below it.
    for (const QString& path : {QStringLiteral("../x.yaml"), QStringLiteral("/etc/passwd"),
                                QStringLiteral("a/../../x"), home.path()}) {
        EXPECT_TRUE(core::ProviderSet::confine(home.path(), path, &error).isEmpty()) << path.toStdString();
        EXPECT_TRUE(error.startsWith("path is not subpath of home directory")) << error.toStdString();
    }
    // A link inside the home directory that leads out of it is refused too.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), home.file("out")));
    // Judged by its text alone, out/x lies inside the home directory, so the check has to follow
    // the link to see where it leads.
    EXPECT_TRUE(core::ProviderSet::confine(home.path(), "out/x", &error).isEmpty());
}

TEST(CorePipe, NamesMapOnlyWhenWellFormed) {
    const QString prefix = QString::fromLatin1(qv::pipe::kPipePrefix);
    // The other names in this test are built from the constant and would follow a change to it, so
    // it is compared with a literal once.
    EXPECT_EQ(prefix, QStringLiteral("\\\\.\\pipe\\ZentorraCore_"));
    const QString path = qv::pipe::pipeNameToLocalPath(prefix + "a1z9");
    EXPECT_TRUE(path.endsWith("/ZentorraCore_a1z9")) << path.toStdString();
    // The socket lies in the directory that belongs to its pipe name, and that directory lies
    // directly in the socket root.
    EXPECT_EQ(QFileInfo(path).absolutePath(), qv::pipe::pipeSocketDir(prefix + "a1z9"));
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), qv::pipe::pipeSocketRoot());
    // What follows the prefix becomes part of a file path, so it must be one to sixteen letters or
    // digits. Refused here are an empty name, path separators, a seventeenth character, a missing
    // prefix and a hyphen.
    for (const QString& bad : {prefix, prefix + "../x", prefix + "a/b", prefix + QString(17, 'a'),
                               QStringLiteral("ZentorraCore_abc"), prefix + QStringLiteral("ab-c")})
        EXPECT_TRUE(qv::pipe::pipeNameToLocalPath(bad).isEmpty()) << bad.toStdString();
    EXPECT_FALSE(qv::pipe::pipeNameToLocalPath(prefix + QString(16, 'Z')).isEmpty());
}

TEST(CorePipe, SocketDirectoryIsPrivate) {
    ASSERT_TRUE(qv::pipe::ensurePrivatePipeDir());
    // The mask picks out the group and other bits; all of them have to be clear, whatever the
    // owner's bits are.
    EXPECT_EQ(QFile::permissions(qv::pipe::pipeSocketRoot()) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions());
    qvtest::TempHome home;
    // Only read and execute for others are added, with nothing for the group and no write bit, and
    // that is already enough for isPrivateDir to say no.
    EXPECT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
    EXPECT_FALSE(qv::pipe::isPrivateDir(home.path()));
}

TEST(CorePipe, FramesSurviveAnySplitAndOversizeBreaksTheStream) {
    // The frame in the middle has an empty payload: the reader must return it as a frame and not
    // take it for "nothing yet".
    const QByteArray stream = qv::pipe::encodeFrame(qv::pipe::FrameType::data, "first") +
                              qv::pipe::encodeFrame(qv::pipe::FrameType::data, "") +
                              qv::pipe::encodeFrame(qv::pipe::FrameType::error, "third");
    // Chunks of one byte cut through every header and payload, and the last size hands over the
    // whole stream at once.
    for (int chunk : {1, 3, 7, int(stream.size())}) {
        qv::pipe::FrameReader reader;
        std::vector<std::pair<int, QByteArray>> frames;
        for (int i = 0; i < stream.size(); i += chunk) {
            reader.feed(stream.mid(i, chunk));
            // One feed can complete several frames, so the reader is drained after each. With the
            // whole stream fed in one go, a single call would return only the first of the three.
            while (auto f = reader.next())
                frames.emplace_back(f->type, f->payload);
        }
        ASSERT_EQ(frames.size(), 3u) << chunk;
        EXPECT_EQ(frames[0], std::make_pair(3, QByteArray("first")));
        EXPECT_EQ(frames[1], std::make_pair(3, QByteArray()));
        EXPECT_EQ(frames[2], std::make_pair(4, QByteArray("third")));
        EXPECT_EQ(reader.pending(), 0);
    }
    qv::pipe::FrameReader reader;
    // Only five bytes are fed, so the reader has to refuse the frame by its header and not wait
    // for the payload.
    reader.feed(QByteArray::fromHex("7fffffff03"));
    EXPECT_FALSE(reader.next());
    // next also returns nothing for a frame that is still incomplete; broken is what tells the two
    // apart.
    EXPECT_TRUE(reader.broken());
}
