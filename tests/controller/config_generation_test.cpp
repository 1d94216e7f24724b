/*
 * Checks how a profile's raw tree and the client's own settings merge into one configuration,
 * produced as a tree, as YAML text and as a digest of that text. The tests build a
 * MakeRealProfileState through stateFor() or smallState(), change the fields under test, and hand
 * it to makeRealConfig() for the tree or to makeRealProfile() for the text (a) and digest (b).
 * expectGolden() ties the forms together against a stored file, while the narrower tests look at
 * single sections such as DNS, rules, provider paths and controller keys. Key order is checked as
 * well as values, because the text and so the digest depend on it. The state is built afresh by
 * value, so the tests need no order among themselves.
 */
#include "controller/compute_config.h"

#include "models/record_json.h"
#include "support/test_support.h"
#include "yaml_reader.h"

#include <QCryptographicHash>
#include <QFile>

using qv::Json;
using qv::MakeRealProfileState;
using qv::Rule;

namespace {

QString dataFile(const QString& name) {
    return qvtest::testDataDir() + "/config_generation/" + name;
}

// The patch is stored as JSON but goes through the YAML reader, which can take it because JSON in
// this form is also valid YAML. Expected values that appear in neither a test nor its raw profile,
// such as the DoH servers in DnsChoices, come from this file.
qv::PatchClashConfig testPatch() {
    return qv::PatchClashConfig::fromJson(qvtest::readYamlFile(dataFile("patch.json")));
}

// Fixes the inputs that would otherwise differ between machines, so golden texts and digests
// repeat. The profile path and id 42 reappear in the provider paths expected below; changing
// either breaks those tests and the golden digests that include such paths.
MakeRealProfileState stateFor(Json raw) {
    MakeRealProfileState s;
    s.profilesPath = "/home/u/.local/share/quorvel/profiles";
    s.profileId = qv::ProfileId(42);
    s.rawConfig = std::move(raw);
    s.realPatchConfig = testPatch();
    s.defaultUA = "Ondril zentorra/v1.2.3 zivur-edazo Platform/windows";
    return s;
}

MakeRealProfileState smallState() {
    return stateFor(qvtest::readYamlFile(dataFile("small_profile.yaml")));
}

// Ids run from 1 in list order, so the rules of one call have distinct ids. Calling it twice for
// the same state would hand out the same ids again.
QList<Rule> rules(const QStringList& lines) {
    QList<Rule> out;
    qint64 id = 1;
    for (const auto& line : lines)
        out.append(Rule::parse(line, qv::RuleId(id++)));
    return out;
}

// Generates, checks the text against its golden file (QV_UPDATE_GOLDEN=1 rewrites them), that a YAML reader
// finds the same tree in it, and that the digest is the MD5 of the text.
void expectGolden(const MakeRealProfileState& state, const QString& golden, const QString& secret = {}) {
    // Here a is the YAML text and b its digest. The ASSERT macros below return from this helper
    // only, so a calling test would go on after a failure to open the golden file.
    const qv::RealProfile out = qv::makeRealProfile(state, secret);
    const std::string text = out.a.toStdString();
    QFile file(dataFile(golden));
    // Rewriting does not end the check: the file is closed and then read back below, so the text
    // comparison passes by construction in that mode, while the tree, digest and repeatability
    // checks still test something.
    if (qEnvironmentVariableIsSet("QV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(out.a.toUtf8());
        file.close();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << golden.toStdString();
    EXPECT_EQ(text, file.readAll().toStdString()) << golden.toStdString();
    // Catches quoting mistakes that a golden file could have recorded as correct. A string "true"
    // written without quotes, for instance, would come back as a boolean and differ from the tree.
    EXPECT_EQ(qvtest::readYaml(text), qv::makeRealConfig(state, secret));
    EXPECT_EQ(out.b,
              QString::fromLatin1(QCryptographicHash::hash(out.a.toUtf8(), QCryptographicHash::Md5).toHex()));
    // A second run must give the same text and digest, so nothing in the output may depend on
    // time, random values or an unordered container.
    EXPECT_EQ(qv::makeRealProfile(state, secret), out);
}

// Returns the keys in the map's own iteration order. Tests compare that order directly, which
// works because the tree keeps insertion order instead of sorting.
QStringList keys(const Json& map) {
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.append(QString::fromStdString(it.key()));
    return out;
}

} // namespace

TEST(ConfigGeneration, GoldenWithoutOverrides) {
    expectGolden(smallState(), "small_plain.yaml");
}

// Switches on many overrides at once so that their combined places in the text are pinned. The
// open controller is why a secret is passed: generation throws without one. The added rules mix a
// built-in target, an unknown one, a lower-case "match" and a name with a space; AddedRulesMerge
// shows the rules for them one by one.
TEST(ConfigGeneration, GoldenWithOverrides) {
    MakeRealProfileState s = smallState();
    s.overrideDns = true;
    s.appendSystemDns = true;
    s.realPatchConfig.externalController = qv::ExternalControllerStatus::open;
    s.realPatchConfig.logLevel = qv::LogLevel::silent;
    s.realPatchConfig.socksPort = 7891;
    s.realPatchConfig.globalUa = "custom-ua";
    s.addedRules = rules({"DOMAIN,first.example,DIRECT", "DOMAIN-SUFFIX,ads.example,REJECT",
                          "DOMAIN,nowhere.example,NoSuchGroup", "PROCESS-NAME,game.exe,match",
                          "DOMAIN-KEYWORD,hk,HK 01"});
    expectGolden(s, "small_overrides.yaml", "f3c1e2d4a5b6");
}

// Custom rules and added rules are both set, so the golden text also pins how the two lists
// combine. The group carries the same profile id, 42, as the state, and the first two custom rules
// name it as their target.
TEST(ConfigGeneration, GoldenWithCustomRulesAndGroups) {
    MakeRealProfileState s = smallState();
    // A type the client does not list is written as the profile had it.
    s.rules =
        rules({"DOMAIN,only.example,Mine", "DOMAIN-WILDCARD,*.only.example,Mine,no-resolve", "MATCH,DIRECT"});
    s.addedRules = rules({"DOMAIN,ignored.example,DIRECT"});
    qv::ProxyGroup mine;
    mine.profileId = qv::ProfileId(42);
    mine.id = qv::ProxyGroupId(7);
    mine.name = "Mine";
    mine.type = qv::GroupType::URLTest;
    mine.proxies = QList<QString>{"HK 01"};
    mine.url = "https://cp.example.com/generate_204";
    mine.interval = 300;
    s.proxyGroups = {mine};
    expectGolden(s, "small_custom.yaml");
}

TEST(ConfigGeneration, KeyOrderPortsAndLevels) {
    // The keys are deliberately not alphabetical: a sorting map would give log-level, mode,
    // proxies and fail the order check below.
    const Json raw = Json::parse(R"({"proxies": [], "log-level": "debug", "mode": "global"})");
    for (auto level : {qv::LogLevel::error, qv::LogLevel::silent, qv::LogLevel::debug}) {
        MakeRealProfileState s = stateFor(raw);
        s.realPatchConfig.logLevel = level;
        s.realPatchConfig.port = 0;
        s.realPatchConfig.socksPort = 1080;
        const Json out = qv::makeRealConfig(s);
        // Both error and silent come out as "warning", and debug stays "debug". The profile's own
        // "debug" has no say, as the first two rounds show.
        EXPECT_EQ(out["log-level"], level == qv::LogLevel::debug ? "debug" : "warning");
        const QStringList k = keys(out);
        // The profile's keys keep their places; the client's follow, the two ports right after "log-level".
        EXPECT_EQ(k.mid(0, 3), QStringList({"proxies", "log-level", "mode"}));
        // The block is found by its first key, not by a fixed index, so keys added before it do
        // not disturb the check. If the key were missing, indexOf would give -1 and the comparison
        // would still fail.
        const qsizetype at = k.indexOf("tcp-concurrent");
        EXPECT_EQ(k.mid(at, 7), QStringList({"tcp-concurrent", "unified-delay", "ipv6", "port", "socks-port",
                                             "keep-alive-interval", "mixed-port"}));
        // Zero is written out as a value and does not make the key disappear.
        EXPECT_EQ(out["port"], 0);
        EXPECT_EQ(out["socks-port"], 1080);
        // The profile said "global": its key keeps its place, but the value is the client's.
        EXPECT_EQ(out["mode"], "rule");
        EXPECT_EQ(out["profile"], Json({{"store-selected", false}}));
        EXPECT_EQ(out["rules"], Json::array());
        EXPECT_EQ(k.last(), "rules");
    }
    // The raw profile has no rules, yet an empty list is written on a line of its own, the last
    // one of the text.
    EXPECT_NE(qv::makeRealProfile(stateFor(raw)).a.indexOf("\nrules: []\n"), -1);
}

TEST(ConfigGeneration, DnsChoices) {
    const Json on = Json::parse(R"({"dns": {"enable": true, "nameserver": ["1.1.1.1"], "listen": ":53"}})");
    // The system resolver is already present and comes first, so appending must neither add a
    // second one nor move it to the end.
    const Json onWithSystem =
        Json::parse(R"({"dns": {"enable": true, "nameserver": ["system://", "1.1.1.1"]}})");
    // The text "true" is not the boolean true, so this section counts as not enabled and is
    // replaced.
    const Json off = Json::parse(R"({"dns": {"enable": "true", "nameserver": ["1.1.1.1"]}})");
    const Json absent = Json::object();
    const QStringList patchServers = {"https://doh.example/dns-query", "https://doh2.example/dns-query"};
    struct Case {
        Json raw;
        bool overrideDns, appendSystemDns;
        Json nameserver;
        bool profileKept;
    };
    const std::vector<Case> cases = {
        {on, false, false, {"1.1.1.1"}, true},
        {on, false, true, {"1.1.1.1", "system://"}, true},
        {onWithSystem, false, true, {"system://", "1.1.1.1"}, true},
        {on, true, false, qv::json::write(patchServers), false},
        {on,
         true,
         true,
         {"https://doh.example/dns-query", "https://doh2.example/dns-query", "system://"},
         false},
        {off,
         false,
         false,
         {"https://doh.example/dns-query", "https://doh2.example/dns-query", "system://"},
         false},
        {absent,
         true,
         true,
         {"https://doh.example/dns-query", "https://doh2.example/dns-query", "system://"},
         false},
    };
    for (const auto& c : cases) {
        MakeRealProfileState s = stateFor(c.raw);
        s.overrideDns = c.overrideDns;
        s.appendSystemDns = c.appendSystemDns;
        const Json dns = qv::makeRealConfig(s)["dns"];
        EXPECT_EQ(dns["nameserver"], c.nameserver) << c.raw.dump();
        // None of the raw sections has fake-ip-range, so its presence tells that the client's
        // section was written.
        EXPECT_EQ(dns.contains("fake-ip-range"), !c.profileKept) << c.raw.dump();
        if (!c.profileKept) {
            EXPECT_EQ(keys(dns).first(), "enable");
            EXPECT_EQ(dns["nameserver-policy"]["+.corp.example"], Json({"10.0.0.1", "10.0.0.2"}));
            EXPECT_EQ(dns["nameserver-policy"]["geosite:cn"], "https://doh.example/dns-query;");
        }
    }
}

// A DNS listener on every interface would answer the network with allow-LAN off: it is narrowed to loopback
// then, in the page's section and a profile's own alike.
TEST(ConfigGeneration, AllInterfacesDnsListenIsLoopbackUnlessAllowLan) {
    struct Case {
        const char* listen;
        bool allowLan;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"0.0.0.0:1053", false, "127.0.0.1:1053"},
        {"0.0.0.0:1053", true, "0.0.0.0:1053"},
        {":53", false, "127.0.0.1:53"},
        {"[::]:53", false, "127.0.0.1:53"},
        {" 0.0.0.0:1053 ", false, "127.0.0.1:1053"},
        {"127.0.0.1:1053", false, "127.0.0.1:1053"},
        {"192.0.2.7:53", false, "192.0.2.7:53"},
        {"   ", false, "   "},
    };
    for (const Case& c : cases) {
        for (const bool profileOwn : {false, true}) {
            // The enable flag matters here: without a boolean true the profile's section would be
            // replaced and its listen address would not be the one tested.
            MakeRealProfileState s = stateFor(
                profileOwn ? Json{{"dns", {{"enable", true}, {"listen", c.listen}}}} : Json::object());
            s.realPatchConfig.dns.listen = QString::fromLatin1(c.listen);
            s.realPatchConfig.allowLan = c.allowLan;
            EXPECT_EQ(qv::makeRealConfig(s)["dns"]["listen"], c.written) << c.listen << " lan " << c.allowLan;
        }
    }
}

// An added rule survives if its target is a built-in, a proxy name or a group name. The proxy list
// also holds a plain string and an entry without a name, which must be passed over without an
// error, leaving P1 as its one usable name. Targets are compared with case, so "direct" is dropped
// while "DIRECT" stays; "MATCH" is the exception.
TEST(ConfigGeneration, AddedRulesMerge) {
    const Json profile = Json::parse(R"({
        "proxies": [{"name": "P1"}, "not-a-map", {"type": "ss"}],
        "proxy-groups": [{"name": "Final"}, {"name": "MATCH"}],
        "rules": ["DOMAIN,a.example,Unknown", "MATCH,Final"]
    })");
    struct Case {
        QStringList added;
        Json profileRules;
        Json expected;
    };
    const Json keep = profile["rules"];
    // In the case with two MATCH rules, "MATCH,DIRECT" comes first but "MATCH,Final" is the last
    // one, so "DOMAIN,m,MATCH" becomes "DOMAIN,m,Final". A trailing option such as no-resolve
    // stays behind the replaced target.
    const std::vector<Case> cases = {
        // Shown order is applied order, ahead of the profile's rules, which are never dropped.
        {{"DOMAIN,x,DIRECT", "DOMAIN,y,P1", "DOMAIN,z,Final"},
         keep,
         {"DOMAIN,x,DIRECT", "DOMAIN,y,P1", "DOMAIN,z,Final", "DOMAIN,a.example,Unknown", "MATCH,Final"}},
        {{"DOMAIN,x,NoSuch", "DOMAIN,y,direct", "DOMAIN,z,REJECT-DROP", "DOMAIN,w,PASS"},
         keep,
         {"DOMAIN,z,REJECT-DROP", "DOMAIN,w,PASS", "DOMAIN,a.example,Unknown", "MATCH,Final"}},
        // "MATCH" in any case stands for the target of the profile's last MATCH rule.
        {{"DOMAIN,m,match", "IP-CIDR,10.0.0.0/8,MATCH,no-resolve"},
         keep,
         {"DOMAIN,m,Final", "IP-CIDR,10.0.0.0/8,Final,no-resolve", "DOMAIN,a.example,Unknown",
          "MATCH,Final"}},
        {{"DOMAIN,m,MATCH"},
         Json::array({"MATCH,DIRECT", "MATCH,Final", "DOMAIN,b,DIRECT"}),
         {"DOMAIN,m,Final", "MATCH,DIRECT", "MATCH,Final", "DOMAIN,b,DIRECT"}},
        // Without a MATCH rule the target stays "MATCH", kept only because a group has that name.
        {{"DOMAIN,m,MATCH"}, Json::array({"DOMAIN,b,DIRECT"}), {"DOMAIN,m,MATCH", "DOMAIN,b,DIRECT"}},
        {{}, keep, keep},
    };
    for (const auto& c : cases) {
        Json raw = profile;
        // Just the rules are swapped, so the proxies and groups that decide which targets are
        // known stay the same for the whole table.
        raw["rules"] = c.profileRules;
        MakeRealProfileState s = stateFor(raw);
        s.addedRules = rules(c.added);
        EXPECT_EQ(qv::makeRealConfig(s)["rules"], c.expected) << c.added.join(" | ").toStdString();
    }
    // A "MATCH" target with neither a MATCH rule nor a group of that name is dropped.
    MakeRealProfileState s = stateFor(Json::parse(R"({"rules": ["DOMAIN,b,DIRECT"]})"));
    s.addedRules = rules({"DOMAIN,m,MATCH"});
    EXPECT_EQ(qv::makeRealConfig(s)["rules"], Json({"DOMAIN,b,DIRECT"}));
}

// Downloaded providers land in the profile's providers directory; a file provider keeps the path the profile
// gives while it stays inside the home directory, and one that leaves it gets a file of its own there
// instead.
TEST(ConfigGeneration, ProviderPathsStayInTheProfilesProviderDirectory) {
    // The 42 is the profile id set by stateFor(). Below this directory proxies and rule sets have
    // separate folders, and the file name is a hash.
    const QString base = "/home/u/.local/share/quorvel/profiles/providers/42/";
    const auto md5 = [](const QString& t) { return qv::toMd5(t); };
    const Json out = qv::makeRealConfig(smallState());
    // These are references into out, which therefore has to outlive them.
    const Json& proxies = out["proxy-providers"];
    const Json& rulesP = out["rule-providers"];
    // The hashed text is the URL for a downloaded provider and the path as the profile wrote it
    // for a refused file path. So "../../shared_preferences.json" gives proxies/ plus the MD5 of
    // that very string, while "./local/nodes.yaml" is written unchanged.
    const std::vector<std::pair<Json, QString>> cases = {
        {proxies["sub"]["path"], base + "proxies/" + md5("https://sub.example.com/list?token=abc")},
        {proxies["local"]["path"], "./local/nodes.yaml"},
        {proxies["escape"]["path"], base + "proxies/" + md5("../../shared_preferences.json")},
        {rulesP["ads"]["path"], base + "rules/" + md5("https://rules.example.com/ads.txt")},
        {rulesP["lan"]["path"], base + "rules/" + md5("C:\\rules\\lan.txt")},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(QString::fromStdString(path.get<std::string>()), expected);
    EXPECT_FALSE(rulesP["inline"].contains("path"));
    // The expected paths use the same toMd5() helper, so this known value for "abc" ties the
    // helper itself to standard MD5.
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");

    // Covers several ways out of the home directory. "a/../../x" starts inside, returns to the
    // home directory with the first ".." and leaves it with the second; "." names the directory
    // itself, not a file in it. The backslash and drive forms are refused too, whatever the
    // platform the test runs on.
    for (const char* refused : {"/etc/passwd", "a/../../x", "..", ".", "\\\\server\\share\\x", "d:x"}) {
        Json raw = {{"rule-providers", {{"r", {{"type", "file"}, {"path", refused}}}}}};
        EXPECT_EQ(qv::makeRealConfig(stateFor(raw))["rule-providers"]["r"]["path"],
                  (base + "rules/" + md5(refused)).toStdString())
            << refused;
    }
}

TEST(ConfigGeneration, ControllerKeysOfTheProfileAreDropped) {
    const Json raw = Json::parse(R"({"external-controller": "0.0.0.0:9090", "secret": "s",
        "external-controller-tls": ":9443", "external-controller-pipe": "\\\\.\\pipe\\x",
        "external-controller-cors": {}, "external-ui-name": "xd", "external-doh-server": "/dns-query"})");
    Json out = qv::makeRealConfig(stateFor(raw));
    // With the profile's controller keys gone, the client's keys open the map. A closed controller
    // is written as an empty address instead of being left out.
    EXPECT_EQ(keys(out).mid(0, 4),
              QStringList({"external-controller", "external-ui", "interface-name", "external-ui-url"}));
    EXPECT_EQ(out["external-controller"], "");
    EXPECT_FALSE(out.contains("secret"));

    MakeRealProfileState open = stateFor(raw);
    open.realPatchConfig.externalController = qv::ExternalControllerStatus::open;
    // An open controller without a secret is an error, so a configuration with an unprotected
    // controller is not generated.
    EXPECT_THROW(qv::makeRealConfig(open), std::invalid_argument);
    out = qv::makeRealConfig(open, "r4nd0m");
    EXPECT_EQ(out["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(out["secret"], "r4nd0m");
}

TEST(ConfigGeneration, ControllerKeysInAnySpellingAreDropped) {
    // "SECRET" and "Secret" are two separate keys to the JSON parser, so removal has to go on
    // after the first match.
    const Json raw = Json::parse(R"({"External-Controller": "0.0.0.0:9090", "SECRET": "s", "Secret": "t",
        "EXTERNAL-UI": "ui", "External-Ui-Url": "http://x", "external-CONTROLLER-tls": ":9443",
        "External-Doh-Server": "/dns-query"})");
    for (const auto status : {qv::ExternalControllerStatus::close, qv::ExternalControllerStatus::open}) {
        MakeRealProfileState state = stateFor(raw);
        state.realPatchConfig.externalController = status;
        const Json out = qv::makeRealConfig(state, "r4nd0m");
        QStringList controllerKeys;
        // Collects survivors by their folded name but stores the original spelling, so a leftover
        // "External-Ui-Url" would show up as an extra entry.
        for (const QString& key : keys(out)) {
            const QString lower = key.toLower();
            if (lower.startsWith("external-") || lower == "secret") controllerKeys << key;
        }
        QStringList expected{"external-controller", "external-ui", "external-ui-url"};
        // The secret is passed in both rounds, yet it must appear only while the controller is
        // open.
        if (status == qv::ExternalControllerStatus::open) expected << "secret";
        controllerKeys.sort();
        expected.sort();
        EXPECT_EQ(controllerKeys, expected);
    }
}

TEST(ConfigGeneration, ControllerKeysWithBlanksOrNestedAreDropped) {
    // Blanks and a tab sit around some names, and the experimental section hides controller keys
    // at two depths next to harmless members, so the check can tell removing a key from removing
    // its whole section.
    const Json raw = Json::parse(R"({" external-controller": "0.0.0.0:9090", "Secret\t": "s",
        "EXTERNAL-UI ": "ui", "experimental": {"external-controller": "0.0.0.0:9091", " SECRET ": "x",
        "quic-go-disable-gso": true, "inner": {"External-Controller-Tls": ":9443", "n": 1}},
        "proxies": [{"name": "p", "type": "ss", "secret": "kept"}]})");
    for (const auto status : {qv::ExternalControllerStatus::close, qv::ExternalControllerStatus::open}) {
        MakeRealProfileState state = stateFor(raw);
        state.realPatchConfig.externalController = status;
        const Json out = qv::makeRealConfig(state, "r4nd0m");
        QStringList controllerKeys;
        for (const QString& key : keys(out)) {
            const QString folded = key.trimmed().toLower();
            if (folded.startsWith("external-") || folded == "secret") controllerKeys << key;
        }
        controllerKeys.sort();
        QStringList expected{"external-controller", "external-ui", "external-ui-url"};
        if (status == qv::ExternalControllerStatus::open) expected << "secret";
        expected.sort();
        EXPECT_EQ(controllerKeys, expected);
        EXPECT_EQ(out["external-controller"],
                  status == qv::ExternalControllerStatus::open ? "127.0.0.1:9090" : "");
        // Both levels lose their controller keys and keep the rest: quic-go-disable-gso outside
        // and n inside.
        EXPECT_EQ(out["experimental"], Json::parse(R"({"quic-go-disable-gso": true, "inner": {"n": 1}})"));
        // A proxy's own members are the proxy's, not the controller's.
        EXPECT_EQ(out["proxies"][0]["secret"], "kept");
    }
}

TEST(ConfigGeneration, HostsTunAndSniffer) {
    const Json out = qv::makeRealConfig(smallState());
    // A host with one address is a string and one with several is a list. The trailing semicolon
    // of semi.lan is expected in the value as it stands.
    EXPECT_EQ(out["hosts"], Json::parse(R"({"router.lan": "192.168.1.1", "dual.lan": ["10.0.0.5", "10.0.0.6"],
                                           "semi.lan": "10.0.0.7;"})"));
    // The order is pinned, not just the set of keys, because the golden texts follow it.
    EXPECT_EQ(keys(out["tun"]), QStringList({"enable", "auto-detect-interface", "device", "dns-hijack",
                                             "stack", "route-address", "auto-route", "strict-route"}));
    // Ports stay strings, since an entry may be a range such as 8080-8880.
    EXPECT_EQ(out["sniffer"]["sniff"]["HTTP"]["ports"], Json({"80", "8080-8880"}));
    EXPECT_EQ(out["sniffer"]["sniff"]["TLS"]["ports"], Json({"443", "8443"}));
    EXPECT_TRUE(out["sniffer"]["sniff"]["QUIC"].is_null());
}

// A section of the wrong type must raise FormatError and not be converted or skipped. That holds
// for empty lists in place of maps, for a single bad element inside a list, and for a profile
// whose root is not a map.
TEST(ConfigGeneration, ValuesOfTheWrongShapeFail) {
    for (const char* raw :
         {R"({"proxy-providers": []})", R"({"sniffer": {"sniff": [1]}})", R"({"profile": 1})",
          R"({"rules": "MATCH,DIRECT"})", R"({"rules": [1]})", R"({"hosts": []})",
          R"({"rule-providers": {"r": {"type": "file", "path": 5}}})", R"([])"}) {
        EXPECT_THROW(qv::makeRealConfig(stateFor(Json::parse(raw))), qv::FormatError) << raw;
    }
}

// qvtest::run() cannot carry an exception out of a task, so failures are caught inside one.
QCoro::Task<QString> generatedOrError(MakeRealProfileState state) {
    try {
        // The await is inside the try block because an exception from the worker is rethrown at
        // this point. Returning the digest is enough for the comparison, since it changes with the
        // text.
        co_return (co_await qv::makeRealProfileTask(std::move(state))).b;
    } catch (const std::exception& e) {
        co_return QString("error: ") + e.what();
    }
}

TEST(ConfigGeneration, RunsInAWorker) {
    EXPECT_EQ(qvtest::run(generatedOrError(smallState())), qv::makeRealProfile(smallState()).b);
    // A list as the root is a wrong shape, so this shows that a failure in the worker reaches the
    // awaiting caller.
    EXPECT_TRUE(qvtest::run(generatedOrError(stateFor(Json::array()))).startsWith("error: "));
}

TEST(ConfigGeneration, ReferenceConfigurationWithOverrides) {
    QV_REQUIRE_FIXTURES();
    MakeRealProfileState s =
        stateFor(qvtest::readYamlFile(qvtest::fixturesDir() + "/core-reference-config.yaml"));
    s.overrideDns = true;
    s.appendSystemDns = true;
    s.addedRules = rules({"DOMAIN-SUFFIX,corp.example,DIRECT", "PROCESS-NAME,game.exe,MATCH"});
    const qv::RealProfile out = qv::makeRealProfile(s);
    const Json tree = qv::makeRealConfig(s);
    EXPECT_EQ(qvtest::readYaml(out.a.toStdString()), tree);
    EXPECT_EQ(qv::makeRealProfile(s).b, out.b);
    for (const char* key :
         {"secret", "external-controller-unix", "external-controller-pipe", "external-doh-server"})
        EXPECT_FALSE(tree.contains(key)) << key;
    for (const auto& section : {"proxy-providers", "rule-providers"}) {
        // Providers without a path, such as inline ones, have nothing to check and are skipped.
        for (const auto& provider : tree[section]) {
            if (!provider.contains("path")) continue;
            EXPECT_TRUE(QString::fromStdString(provider["path"].get<std::string>())
                            .startsWith("/home/u/.local/share/quorvel/profiles/providers/42/"));
        }
    }
    // Added rules come before the rules of the reference profile.
    EXPECT_EQ(tree["rules"][0], "DOMAIN-SUFFIX,corp.example,DIRECT");
    // Pins the complete text through its digest, so a changed key order or quoting fails here even
    // if the tree is equal. QV_UPDATE_GOLDEN does not touch this value; an intended change of the
    // output needs it edited by hand.
    EXPECT_EQ(out.b, "5e708c4a6f3c44c3d457f65a39edf7c1") << "golden digest of the reference configuration";
}
