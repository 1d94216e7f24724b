// The built core over a real local socket: start, configuration actions, providers, stop and faults.

#include "core_harness.h"

#include <QDir>
#include <QFile>

using coretest::CoreHarness;
using coretest::Json;
using coretest::parseText;

namespace {

// Proxy lists its members directly, while Pool takes its members from the provider pp. Both
// provider paths are relative to the home directory, so a test that needs their content must write
// the files there before setup. Validation passes without them.
const char* kProfile = R"(mixed-port: 0
mode: rule
log-level: info
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 1, udp: true}
  - {name: jp, type: socks5, server: 127.0.0.1, port: 2}
proxy-groups:
  - {name: Proxy, type: select, proxies: [hk, jp, DIRECT]}
  - {name: Pool, type: select, use: [pp]}
proxy-providers:
  pp: {type: file, path: providers/pp.yaml}
rule-providers:
  rp: {type: file, path: providers/rp.yaml, behavior: domain}
rules:
  - RULE-SET,rp,Proxy
  - MATCH,DIRECT
)";

// Creates the parent directories first, because opening a QFile does not. A failed ASSERT leaves
// only this helper, so the calling test runs on with the failure recorded. The destructor of f
// closes the file, so its bytes are written out before the core is asked to read it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// A connected core is not yet an initialised one: start() only waits for the connection, and it is
// initClash, sent by init(), that turns getIsInit from false to true.
TEST(CoreProcess, ConnectsBackAndInitialises) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.call("getIsInit"), false);
    ASSERT_TRUE(core.init());
    EXPECT_EQ(core.call("getIsInit"), true);

    // Every reply carries the request's method and id, and success as code 0.
    const Json reply = core.request("forceGc");
    EXPECT_EQ(reply["method"], "forceGc");
    EXPECT_EQ(reply["code"], 0);
    // rfind with position 0 is a "starts with" test. The id is the method name, a '#' and the
    // harness's running counter, and the counter's value does not matter here.
    EXPECT_EQ(reply["id"].get<std::string>().rfind("forceGc#", 0), 0u);

    // A method the core does not know is answered under "message" with the error code, so the id still
    // matches.
    const Json unknown = core.request("teleport");
    EXPECT_EQ(unknown["method"], "message");
    EXPECT_EQ(unknown["code"], -1);
    EXPECT_EQ(unknown["data"], "unknown method teleport");

    // initClash with an unusable home directory is refused.
    EXPECT_EQ(core.call("initClash", Json{{"home-dir", "relative/dir"}, {"version", 1}}.dump()), false);
}

// getConfig is answered without init(): it works from the path it is given and needs no loaded
// configuration.
TEST(CoreProcess, GetConfigGivesTheRawMapWithRulesUnderRule) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    const QString path = core.homeFile("profiles/1.yaml");
    writeFile(path, "b: 1\nrules: ['MATCH,DIRECT']\na: {x: 1.5}\n");
    const Json reply = core.request("getConfig", path.toStdString());
    EXPECT_EQ(reply["code"], 0);
    // Comparing the dumped text checks the order of the keys too. They come back as b, rule, a, as
    // in the file and not sorted, and 1.5 stays a number.
    EXPECT_EQ(reply["data"].dump(), R"({"b":1,"rule":["MATCH,DIRECT"],"a":{"x":1.5}})");

    // Only the start of the error text is fixed, here and for the broken file below; the rest may
    // vary.
    const Json missing = core.request("getConfig", core.homeFile("profiles/none.yaml").toStdString());
    EXPECT_EQ(missing["code"], -1);
    EXPECT_TRUE(missing["data"].get<std::string>().rfind("open ", 0) == 0) << missing.dump();

    // The bracket is never closed, so the file exists and opens but does not parse. That separates
    // this error from the one for a missing file.
    writeFile(path, "a: [1\n");
    const Json broken = core.request("getConfig", path.toStdString());
    EXPECT_EQ(broken["code"], -1);
    EXPECT_EQ(broken["data"].get<std::string>().rfind("yaml: line", 0), 0u);
}

// The complaint comes back as the reply's data, and an empty text means the file was accepted. The
// kProfile case has no provider files on disk, so validation does not require them.
TEST(CoreProcess, ValidateConfigGivesTheComplaintOrNothing) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    const QString good = core.homeFile("good.yaml"), bad = core.homeFile("bad.yaml"),
                  out = core.homeFile("out.yaml");
    writeFile(good, kProfile);
    // The group is well formed but names a member that is defined nowhere. The index in the
    // expected message counts groups from zero.
    writeFile(bad, "proxy-groups: [{name: g, type: select, proxies: [ghost]}]\n");
    // The path climbs two levels up and so leaves the home directory. The message repeats it as
    // written, not resolved.
    writeFile(out, "rule-providers: {r: {type: file, path: ../../etc/r.yaml, behavior: domain}}\n");
    EXPECT_EQ(core.call("validateConfig", good.toStdString()), "");
    EXPECT_EQ(core.call("validateConfig", bad.toStdString()), "proxy group[0]: g: 'ghost' not found");
    EXPECT_EQ(core.call("validateConfig", out.toStdString()),
              "path is not subpath of home directory: ../../etc/r.yaml");
}

// The order of the steps matters: the provider files have to be in place when setup loads them,
// and startLog comes before setup because the log event awaited further down is sent during
// loading.
TEST(CoreProcess, SetupLoadsGroupsSelectionsAndProviders) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    EXPECT_EQ(core.call("startLog"), true);
    writeFile(core.homeFile("providers/pp.yaml"),
              "proxies:\n  - {name: p1, type: vmess, server: 127.0.0.1, port: 3}\n"
              "  - {name: p2, type: trojan, server: 127.0.0.1, port: 4}\n");
    writeFile(core.homeFile("providers/rp.yaml"), "payload:\n  - '+.example.test'\n  - 'other.test'\n");
    // jp is a member of Proxy and becomes its selection. "missing" is no member of Pool, yet setup
    // still succeeds and Pool falls back to its first member, p1.
    ASSERT_EQ(core.setup(kProfile, Json{{"Proxy", "jp"}, {"Pool", "missing"}}), "");

    const Json proxies = core.call("getProxies");
    ASSERT_TRUE(proxies.is_object());
    EXPECT_EQ(proxies["proxies"]["Proxy"]["now"], "jp");
    EXPECT_EQ(proxies["proxies"]["Proxy"]["all"], Json::parse(R"(["hk", "jp", "DIRECT"])"));
    EXPECT_EQ(proxies["proxies"]["Pool"]["all"], Json::parse(R"(["p1", "p2"])"));
    EXPECT_EQ(proxies["proxies"]["Pool"]["now"], "p1");
    EXPECT_EQ(proxies["proxies"]["p2"]["type"], "Trojan");
    // A group is told from a plain proxy by having an "all" list of its own. hk or DIRECT has none
    // and is left out, and GLOBAL, which the profile does not define, comes last.
    std::vector<std::string> groups;
    for (const auto& name : proxies["all"])
        if (proxies["proxies"][name.get<std::string>()].contains("all")) groups.push_back(name);
    EXPECT_EQ(groups, (std::vector<std::string>{"Proxy", "Pool", "GLOBAL"}));

    EXPECT_EQ(core.call("changeProxy", Json{{"group-name", "Proxy"}, {"proxy-name", "hk"}}.dump()), "");
    // p1 exists, but only in Pool. Proxy refuses it and keeps hk, which the call before had
    // selected.
    EXPECT_EQ(core.call("changeProxy", Json{{"group-name", "Proxy"}, {"proxy-name", "p1"}}.dump()),
              "proxy p1 is not a member of Proxy");
    EXPECT_EQ(core.call("getProxies")["proxies"]["Proxy"]["now"], "hk");

    // This reply is a text that itself holds JSON and needs a second parse, whereas getProxies
    // gives the object directly.
    const Json list = parseText(core.call("getExternalProviders"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "pp");
    EXPECT_EQ(list[0]["type"], "Proxy");
    EXPECT_EQ(list[0]["count"], 2);
    EXPECT_EQ(list[0]["vehicle-type"], "File");
    // The profile names the file relative to the home directory; the provider reports it as a full
    // path.
    EXPECT_EQ(list[0]["path"], core.homeFile("providers/pp.yaml").toStdString());
    // A file provider has no subscription data, so the field is null. The HTTP provider in the
    // download test fills it from a response header.
    EXPECT_TRUE(list[0]["subscription-info"].is_null());
    EXPECT_EQ(list[1]["type"], "Rule");
    EXPECT_EQ(list[1]["count"], 2);
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromStdString(list[1]["update-at"]), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(core.call("getExternalProvider", "nope"), "");
    EXPECT_EQ(parseText(core.call("getExternalProvider", "rp"))["name"], "rp");

    // Loading announces each provider, and the log says what was loaded.
    EXPECT_EQ(core.waitEvent("loaded", [](const Json& d) { return d == "rp"; }), "rp");
    // The harness keeps the events it has received, so one that arrived during setup is still
    // found here.
    EXPECT_FALSE(core.waitEvent("log",
                                [](const Json& d) {
                                    return d["Payload"].get<std::string>().rfind("Configuration loaded", 0) ==
                                           0;
                                })
                     .is_null());

    // Side-loading replaces a provider's content, writes its file and re-reads the groups.
    const std::string fresh = "proxies:\n  - {name: p9, type: ss, server: 127.0.0.1, port: 5}\n";
    EXPECT_EQ(core.call("sideLoadExternalProvider", Json{{"providerName", "pp"}, {"data", fresh}}.dump()),
              "");
    // p1 and p2 are gone, so the new content replaces the old list and is not merged into it.
    EXPECT_EQ(core.call("getProxies")["proxies"]["Pool"]["all"], Json::parse(R"(["p9"])"));
    QFile written(core.homeFile("providers/pp.yaml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), fresh);
    // Content that does not parse is refused with some error text. Only its presence is checked,
    // not its wording.
    EXPECT_NE(core.call("sideLoadExternalProvider", Json{{"providerName", "pp"}, {"data", "x: ["}}.dump()),
              "");
    EXPECT_EQ(core.call("sideLoadExternalProvider", Json{{"providerName", "zz"}, {"data", ""}}.dump()),
              "provider zz not found");
}

// setup() overwrites config.yaml on each call, so after the refused attempt the file holds the bad
// configuration while the core still runs the earlier one. Group G marks the earlier one.
TEST(CoreProcess, FailedSetupKeepsTheRunningConfiguration) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    // setupConfig is refused until initClash has succeeded, so init() has to come first.
    EXPECT_EQ(core.setup("mode: rule\n"), "the core is not initialised");
    ASSERT_TRUE(core.init());
    ASSERT_EQ(core.setup("proxies: [{name: a, type: ss, server: 127.0.0.1, port: 1}]\n"
                         "proxy-groups: [{name: G, type: select, proxies: [a]}]\n"),
              "");
    EXPECT_EQ(core.setup("proxy-groups: [{name: H, type: select, proxies: [zz]}]\n"),
              "proxy group[0]: H: 'zz' not found");
    EXPECT_TRUE(core.call("getProxies")["proxies"].contains("G"));
}

// Setup alone leaves the provider empty, with a count of 0. The content arrives with
// updateExternalProvider, and the single request seen by the server shows that nothing was fetched
// twice.
TEST(CoreProcess, UpdateProviderDownloadsFromItsUrl) {
    // The last payload line is not a valid rule and is skipped, which is why the count below is 2
    // and not 3. The header text must end in \r\n because HttpTarget puts it into the response
    // unchanged.
    coretest::HttpTarget server("payload:\n  - DOMAIN-SUFFIX,a.test\n  - DOMAIN,b.test\n  - bad line\n",
                                "subscription-userinfo: upload=1; download=2; total=30; expire=40\r\n");
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    const std::string yaml =
        "rule-providers:\n  rp: {type: http, behavior: classical, path: providers/rp.yaml, url: " +
        server.url("/rules").toStdString() + "}\nrules: ['RULE-SET,rp,DIRECT', 'MATCH,DIRECT']\n";
    ASSERT_EQ(core.setup(yaml), "");
    EXPECT_EQ(parseText(core.call("getExternalProvider", "rp"))["count"], 0);
    EXPECT_EQ(core.call("updateExternalProvider", "rp"), "");
    const Json rp = parseText(core.call("getExternalProvider", "rp"));
    EXPECT_EQ(rp["count"], 2);
    EXPECT_EQ(rp["vehicle-type"], "HTTP");
    // The header's lower-case names come back capitalised and its values as numbers: upload=1
    // becomes "Upload":1.
    EXPECT_EQ(rp["subscription-info"], Json::parse(R"({"Upload":1,"Download":2,"Total":30,"Expire":40})"));
    EXPECT_TRUE(QFile::exists(core.homeFile("providers/rp.yaml")));
    EXPECT_EQ(core.waitEvent("loaded"), "rp");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].startsWith("GET /rules HTTP/1.1"));
}

// A directory is removed with its content, and a path that does not exist counts as success, so
// deleting twice is no error. A path outside the home directory is refused and left alone.
TEST(CoreProcess, DeleteFileStaysInsideTheHomeDirectory) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    writeFile(core.homeFile("profiles/providers/1/a.yaml"), "x");
    EXPECT_EQ(core.call("deleteFile", core.homeFile("profiles/providers/1").toStdString()), "");
    EXPECT_FALSE(QDir(core.homeFile("profiles/providers/1")).exists());
    EXPECT_EQ(core.call("deleteFile", core.homeFile("profiles/never-there").toStdString()), "");
    // The file outside really exists, so the refusal can only come from where it lies and not from
    // a missing file.
    qvtest::TempHome outside;
    writeFile(outside.file("keep.txt"), "x");
    EXPECT_EQ(core.call("deleteFile", outside.file("keep.txt").toStdString()),
              "path is not subpath of home directory: " + outside.file("keep.txt").toStdString());
    EXPECT_TRUE(QFile::exists(outside.file("keep.txt")));
}

TEST(CoreProcess, StateAndOptionsAreAcceptedAndReported) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    EXPECT_EQ(core.call("startLog"), true);
    // In nlohmann's JSON a braced list whose entries are all pairs starting with a text becomes an
    // object, which is why the nested tun part needs its own double braces.
    const Json update = {{"tun", {{"enable", false}, {"stack", "mixed"}}},
                         {"mixed-port", 0},
                         {"allow-lan", false},
                         {"find-process-mode", "off"},
                         {"mode", "global"},
                         {"log-level", "debug"},
                         {"ipv6", false},
                         {"tcp-concurrent", true},
                         {"external-controller", ""},
                         {"unified-delay", true}};
    EXPECT_EQ(core.call("updateConfig", update.dump()), "");
    // The options reflect the tun part of the update just sent, which makes this call a way to
    // read the running settings back. The port and TUN tests below use it the same way.
    const Json vpn = parseText(core.call("getAndroidVpnOptions"));
    EXPECT_EQ(vpn["enable"], false);
    EXPECT_EQ(vpn["stack"], "mixed");
    EXPECT_EQ(core.call("setState", Json{{"currentProfileName", "Work"}}.dump()), true);
    EXPECT_EQ(core.call("getCurrentProfileName"), "Work");
    // The number is sent as text. stoll throws if the text does not start with a number, and that
    // fails the test as well.
    EXPECT_GT(std::stoll(core.call("getMemory").get<std::string>()), 0);
    EXPECT_EQ(core.call("getCountryCode", "127.0.0.1"), "");
    EXPECT_EQ(core.call("message", "ping"), "ping");
}

TEST(CoreProcess, PortsOutOfRangeAreRefusedAndChangeNothing) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    // 7891 is the known good value that each refused request below must leave in place.
    ASSERT_EQ(core.call("updateConfig", Json{{"mixed-port", 7891}}.dump()), "");
    // Read as an int, 4294967297 was port 1; a real beyond 64 bits had no int at all.
    for (const char* port : {"4294967297", "1e20", "18446744073709551615", "-1", "65536"}) {
        // The number is pasted in as text and not built as Json, so the core's own parser meets it
        // exactly as spelled.
        const std::string update = std::string(R"({"mode": "global", "mixed-port": )") + port + "}";
        // The message shows the value as the JSON library prints it, not as it was sent: 1e20 is
        // reported as "1e+20", while 65536 comes back unchanged.
        EXPECT_EQ(core.call("updateConfig", update),
                  std::string("mixed-port: ") + Json::parse(port).dump() + " is outside 0-65535");
        EXPECT_EQ(parseText(core.call("getAndroidVpnOptions"))["port"], 7891) << port;
    }
    // This number is too large for a 64-bit integer, so it is read as a floating-point value and
    // printed as 9.999999999999999e+22. Through setup the message also gets the "configuration:"
    // prefix and quotes around the key.
    EXPECT_EQ(core.setup("mixed-port: 99999999999999999999999\nrules:\n  - MATCH,DIRECT\n"),
              "configuration: 'mixed-port': 9.999999999999999e+22 is outside 0-65535");
    EXPECT_EQ(parseText(core.call("getAndroidVpnOptions"))["port"], 7891);
}

// The core makes no TUN device: whatever asks for TUN is refused at once with its error and changes nothing,
// as a core without the right to make the device would refuse it.
TEST(CoreProcess, TunIsRefusedAtOnceAndTheRefusedRequestChangesNothing) {
    // The same text is expected from setupConfig, from updateConfig and inside the error log
    // event, so a change of wording touches all three checks.
    const std::string noDevice = "TUN: cannot create the TUN device: this core has no TUN support";
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    EXPECT_EQ(core.call("startLog"), true);
    ASSERT_EQ(core.setup("mode: rule\nrules:\n  - MATCH,DIRECT\n"), "");

    // Apart from TUN this configuration is valid. If any of it were applied, the group Refused
    // would show up in getProxies.
    EXPECT_EQ(
        core.setup("tun: {enable: true, stack: mixed}\nproxy-groups:\n  - {name: Refused, type: select, "
                   "proxies: [DIRECT]}\nrules:\n  - MATCH,Refused\n"),
        noDevice);
    EXPECT_FALSE(core.waitEvent("log",
                                [&](const Json& d) {
                                    return d["LogLevel"] == "error" && d["Payload"].get<std::string>().find(
                                                                           noDevice) != std::string::npos;
                                })
                     .is_null());
    // The configuration before it is still in force, with a TUN part that asks for nothing.
    EXPECT_FALSE(core.call("getProxies")["proxies"].contains("Refused"));
    EXPECT_EQ(parseText(core.call("getAndroidVpnOptions"))["enable"], false);

    // The update mixes a refused setting with an ordinary one, and the whole request is answered
    // with the TUN error.
    const Json update = {{"tun", {{"enable", true}}}, {"mode", "direct"}};
    EXPECT_EQ(core.call("updateConfig", update.dump()), noDevice);
    EXPECT_EQ(parseText(core.call("getAndroidVpnOptions"))["enable"], false);
    // startTun reports its failure as a plain false without a reason, while stopTun answers true
    // even though no device was ever made.
    EXPECT_EQ(core.call("startTun"), false);
    EXPECT_EQ(core.call("stopTun"), true);

    // A configuration without TUN is taken as ever.
    EXPECT_EQ(core.setup("tun: {enable: false}\nrules:\n  - MATCH,DIRECT\n"), "");
    EXPECT_EQ(core.call("updateConfig", Json{{"tun", {{"enable", false}}}}.dump()), "");
}

// The reply must come through before the process ends, so shutdown cannot simply exit on receipt.
// The end is a normal exit with code 0, and the harness then sees its socket disconnect.
TEST(CoreProcess, ShutdownAnswersThenEnds) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.call("shutdown"), true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.process().exitCode(), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !core.peerConnected(); }));
}

// Both the reply and the crash event have to be delivered before the process dies. CrashExit is
// what sets this end apart from a shutdown, which exits normally.
TEST(CoreProcess, CrashEndsAbruptlyAfterItsEvent) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.call("crash"), true);
    EXPECT_EQ(core.waitEvent("crash"), "crash requested");
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(core.process().exitStatus(), QProcess::CrashExit);
}

TEST(CoreProcess, FaultModesNeverConnectOrNeverAnswer) {
    {
        // The silent core connects, so start() succeeds, but the request runs into its 500 ms
        // limit and gives null.
        CoreHarness silent({"QUORVEL_CORE_FAULT=silent"});
        ASSERT_TRUE(silent.start());
        EXPECT_TRUE(silent.request("getIsInit", nullptr, 500).is_null());
        EXPECT_EQ(silent.process().state(), QProcess::Running);
    }
    {
        CoreHarness absent({"QUORVEL_CORE_FAULT=no-connect"});
        // start() gives up after 1500 ms. The process is still running, so the failure is a
        // missing connection and not a core that ended early. The harness destructor kills it.
        EXPECT_FALSE(absent.start(1500));
        EXPECT_EQ(absent.process().state(), QProcess::Running);
    }
}

// No shutdown request is sent. Losing the connection alone must end the core, and with a normal
// exit, so that no process is left behind without its client.
TEST(CoreProcess, EndsWhenTheClientGoes) {
    CoreHarness core;
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.init());
    core.closePeer();
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.process().exitCode(), 0);
}
