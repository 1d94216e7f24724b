/*
 * Covers the core options record and its nested tun, dns and geo URL records: defaults, accepted
 * values, the written form and the conversions applied before use. Two kinds of reader are told
 * apart. The fromJson functions throw FormatError on a bad value, while the safe readers return
 * the whole default record instead. PatchClashConfig::fromJson uses the forgiving behaviour for
 * the contents of nested objects, yet still throws when a nested value is not an object.
 */
#include "json_literal.h"
#include "models/patch_clash_config.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {} // namespace

TEST(PatchClashConfig, EmptyObjectTakesTheMissingKeyValues) {
    const PatchClashConfig p = PatchClashConfig::fromJson(j("{}"));
    // A missing "log-level" key reads as error, while the default record built in code has info.
    // The comparison at the end of this test relies on that being the one difference.
    EXPECT_EQ(p.logLevel, LogLevel::error);
    EXPECT_EQ(p.mixedPort, 27890);
    EXPECT_EQ(p.keepAliveInterval, 30);
    EXPECT_EQ(p.tun, defaultTun());
    EXPECT_EQ(p.dns, defaultDns());
    EXPECT_EQ(p.geoXUrl, defaultGeoXUrl());
    EXPECT_EQ(p.geodataLoader, GeodataLoader::memconservative);
    EXPECT_FALSE(p.globalUa.has_value());
    EXPECT_EQ(p.externalController, ExternalControllerStatus::close);
    EXPECT_TRUE(p.hosts.isEmpty());
    // The record without any core options differs only in its log level.
    PatchClashConfig withInfo = p;
    withInfo.logLevel = LogLevel::info;
    EXPECT_EQ(withInfo, defaultPatchClashConfig());
}

TEST(PatchClashConfig, ValueRules) {
    // A whole number written as 7890.0 is accepted as an integer, and 15.8 below is cut to 15, not
    // rounded.
    EXPECT_EQ(PatchClashConfig::fromJson(j(R"({"mixed-port": 7890.0})")).mixedPort, 7890);
    EXPECT_EQ(PatchClashConfig::fromJson(j(R"({"keep-alive-interval": 15.8})")).keepAliveInterval, 15);
    // "strict" is accepted as another spelling of always.
    EXPECT_EQ(PatchClashConfig::fromJson(j(R"({"find-process-mode": "strict"})")).findProcessMode,
              FindProcessMode::always);
    EXPECT_EQ(PatchClashConfig::fromJson(j(R"({"find-process-mode": "off"})")).findProcessMode,
              FindProcessMode::off);

    const PatchClashConfig open =
        PatchClashConfig::fromJson(j(R"({"external-controller": "127.0.0.1:9090"})"));
    EXPECT_EQ(open.externalController, ExternalControllerStatus::open);
    EXPECT_EQ(open.toJson()["external-controller"], "127.0.0.1:9090");
    const PatchClashConfig closed = PatchClashConfig::fromJson(j(R"({"external-controller": ""})"));
    EXPECT_EQ(closed.externalController, ExternalControllerStatus::close);
    EXPECT_EQ(closed.toJson()["external-controller"], "");

    // Several addresses for one host stay a single string; the reader does not split at the comma.
    const PatchClashConfig hosts =
        PatchClashConfig::fromJson(j(R"({"hosts": {"nas.lan": "10.0.0.2, 10.0.0.3"}})"));
    ASSERT_EQ(hosts.hosts.size(), 1);
    EXPECT_EQ(hosts.hosts.value(QStringLiteral("nas.lan")), QStringLiteral("10.0.0.2, 10.0.0.3"));

    // Each text holds one bad value that has to fail the entire record. For "tun", "dns" and
    // "geox-url" the fault is the kind of the value, which is not an object; bad contents inside
    // such an object are handled by the next test.
    const char* bad[] = {
        R"({"mixed-port": "7890"})",
        R"({"mode": "fast"})",
        R"({"log-level": "verbose"})",
        R"({"geodata-loader": "lazy"})",
        R"({"external-controller": "0.0.0.0:9090"})",
        R"({"allow-lan": 1})",
        R"({"tun": "on"})",
        R"({"dns": []})",
        R"({"geox-url": "https://x"})",
        R"({"hosts": ["a"]})",
        R"({"hosts": {"a": 1}})",
        R"({"global-ua": 5})",
    };
    for (const char* text : bad)
        EXPECT_THROW(PatchClashConfig::fromJson(j(text)), FormatError) << text;
}

TEST(PatchClashConfig, NestedOptionsFallBackWholeWithoutFailingTheRecord) {
    // Each nested object mixes a valid key with a bad one: an unknown stack, "fakeIp" where the
    // written form is "fake-ip", and a number for a URL. The outer "mixed-port" must survive.
    const PatchClashConfig p = PatchClashConfig::fromJson(j(R"({
        "mixed-port": 7000,
        "tun": {"enable": true, "stack": "lwip"},
        "dns": {"listen": "0.0.0.0:53", "enhanced-mode": "fakeIp"},
        "geox-url": {"mmdb": "https://mirror.example/geoip.metadb", "asn": 1}})"));
    EXPECT_EQ(p.mixedPort, 7000);
    EXPECT_EQ(p.tun, defaultTun());
    // The input said true, so false shows that the valid key was dropped along with the bad one.
    EXPECT_FALSE(p.tun.enable);
    EXPECT_EQ(p.dns, defaultDns());
    EXPECT_EQ(p.geoXUrl, defaultGeoXUrl());

    // An empty list given in the input is kept and not replaced by the default entries.
    const Tun tun = Tun::fromJson(j(R"({"enable": true, "stack": "gvisor", "dns-hijack": []})"));
    EXPECT_TRUE(tun.enable);
    EXPECT_EQ(tun.stack, TunStack::gvisor);
    EXPECT_TRUE(tun.dnsHijack.isEmpty());
    // A null pointer stands for an absent object and gives the default.
    EXPECT_EQ(Tun::safeFormJson(nullptr), defaultTun());
}

TEST(PatchClashConfig, WrittenFormReadsBackEqual) {
    PatchClashConfig p = defaultPatchClashConfig();
    // An unset user agent is written as an explicit null, and the round trip below shows that null
    // reads back as unset.
    EXPECT_EQ(json::dump(p.toJson()).find(R"("global-ua":null)") != std::string::npos, true);
    EXPECT_EQ(PatchClashConfig::fromJson(json::parse(json::dump(p.toJson()))), p);

    // Changing fields at several depths makes the round trip prove more than defaults would: a
    // field that was not written or not read would come back with its default and break the
    // equality.
    p.globalUa = QStringLiteral("agent/1");
    p.mode = Mode::global;
    p.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
    p.dns.fallbackFilter.geoip = false;
    p.hosts.insert(QStringLiteral("b.lan"), QStringLiteral("10.0.0.9"));
    p.hosts.insert(QStringLiteral("a.lan"), QStringLiteral("10.0.0.8"));
    const Json written = p.toJson();
    // The key count catches a field added to or dropped from the writer.
    EXPECT_EQ(written.size(), 20u);
    EXPECT_EQ(written.begin().key(), "mixed-port");
    EXPECT_EQ(written["hosts"].begin().key(), "b.lan"); // insertion order
    EXPECT_EQ(PatchClashConfig::fromJson(json::parse(json::dump(written))), p);

    EXPECT_TRUE(text::toText(p).startsWith(QStringLiteral("PatchClashConfig(mixedPort: 27890, ")));
    EXPECT_TRUE(text::toText(p.tun).startsWith(QStringLiteral("Tun(enable: false, ")));
}

TEST(PatchClashConfig, RealTunAlwaysRoutesStrictly) {
    // The tun starts with two routes, so the cleared list in the result comes from getRealTun and
    // not from an empty input.
    Tun tun;
    tun.enable = true;
    tun.stack = TunStack::system;
    tun.dnsHijack = {QStringLiteral("198.18.0.2:53")};
    tun.routeAddress = {QStringLiteral("0.0.0.0/1"), QStringLiteral("128.0.0.0/1")};
    for (RouteMode mode : {RouteMode::bypassPrivate, RouteMode::config}) {
        const Tun real = getRealTun(tun, mode);
        EXPECT_TRUE(real.autoRoute && real.strictRoute);
        EXPECT_TRUE(real.routeAddress.isEmpty());
        // Comparing against a copy with just the expected changes shows that enable, stack and the
        // DNS hijack list pass through untouched.
        Tun expected = tun;
        expected.autoRoute = true;
        expected.strictRoute = true;
        expected.routeAddress = {};
#ifdef Q_OS_LINUX
        // The default name's blank is no part of a Linux interface name; the stored record keeps it.
        EXPECT_EQ(real.device, QStringLiteral("Ondril-zentorra"));
        EXPECT_EQ(tun.device, QStringLiteral("Ondril zentorra"));
        expected.device = real.device;
#endif
        EXPECT_EQ(real, expected);
    }
}

TEST(PatchClashConfig, LinuxInterfaceNames) {
    // Names may take at most 15 bytes of UTF-8. Blanks, tabs, slashes and colons become hyphens.
    // Six characters of three bytes are 18 bytes, so five remain; four of four bytes are 16, so
    // three remain and use 12. An empty name, "." and ".." are replaced by the default, which is
    // exactly 15 bytes long, while "..." is kept.
    const struct {
        QString name, onLinux;
    } cases[] = {
        {"Ondril zentorra", "Ondril-zentorra"},
        {"tun0", "tun0"},
        {"a/b:c\td", "a-b-c-d"},
        {"exactly15bytes_", "exactly15bytes_"},
        {"sixteen-bytes-xx", "sixteen-bytes-x"},
        {"接口接口接口", "接口接口接"},       // three bytes a character: cut at a character, not inside one
        {"🛡🛡🛡🛡", "🛡🛡🛡"}, // four bytes and two UTF-16 units a character
        {"", "Ondril-zentorra"},
        {".", "Ondril-zentorra"},
        {"..", "Ondril-zentorra"},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linuxInterfaceName(c.name), c.onLinux) << c.name.toStdString();
        // The limit is counted in UTF-8 bytes, so the QString length would be the wrong measure
        // here.
        EXPECT_LE(linuxInterfaceName(c.name).toUtf8().size(), 15);
    }
}

TEST(DnsOptions, ReadersAndSafeReaders) {
    EXPECT_EQ(Dns::fromJson(j("{}")), defaultDns());
    EXPECT_EQ(Dns::fromJson(j(R"({"enhanced-mode": "fake-ip"})")).enhancedMode, DnsMode::fakeIp);
    EXPECT_EQ(Dns::fromJson(j(R"({"enhanced-mode": "redir-host"})")).enhancedMode, DnsMode::redirHost);

    // Keys that are present but empty stay empty; defaults fill in just for missing keys.
    const Dns empties =
        Dns::fromJson(j(R"({"nameserver-policy": {}, "fallback": [], "default-nameserver": []})"));
    EXPECT_TRUE(empties.nameserverPolicy.isEmpty());
    EXPECT_TRUE(empties.fallback.isEmpty());
    EXPECT_TRUE(empties.defaultNameserver.isEmpty());

    // One bad value anywhere discards the whole object, valid keys included.
    const char* unreadable[] = {
        R"({"listen": "127.0.0.1:53", "enhanced-mode": "fakeIp"})",
        R"({"listen": "127.0.0.1:53", "fallback-filter": {"geoip": "yes"}})",
        R"({"listen": "127.0.0.1:53", "fallback-filter": "none"})",
        R"({"listen": "127.0.0.1:53", "nameserver": ["1.1.1.1", 8]})",
        R"({"listen": "127.0.0.1:53", "nameserver-policy": {"geosite:cn": ["a"]}})",
    };
    for (const char* text : unreadable) {
        // The safe reader takes a pointer, so the parsed value needs a named variable that lives
        // through the call.
        const Json v = j(text);
        EXPECT_EQ(Dns::safeDnsFromJson(&v), defaultDns()) << text;
    }

    const Json onlyMmdb = j(R"({"mmdb": "https://mirror.example/geoip.metadb"})");
    // A missing key takes its own default and leaves the given mmdb in place. Compare the bad asn
    // below, which discards the mmdb as well.
    const GeoXUrl geo = GeoXUrl::safeFormJson(&onlyMmdb);
    EXPECT_EQ(geo.mmdb, QStringLiteral("https://mirror.example/geoip.metadb"));
    EXPECT_EQ(geo.asn, defaultGeoXUrl().asn);
    EXPECT_TRUE(defaultGeoXUrl().geosite.endsWith(QStringLiteral("/releases/download/latest/geosite.dat")));
    const Json badAsn = j(R"({"mmdb": "https://mirror.example/geoip.metadb", "asn": 1})");
    EXPECT_EQ(GeoXUrl::safeFormJson(&badAsn), defaultGeoXUrl());
}

TEST(DnsOptions, WrittenForm) {
    // The counts pin the complete written form, including the nested filter and the default policy
    // entries, so a new option has to be added here too.
    const Json d = defaultDns().toJson();
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(d["enhanced-mode"], "fake-ip");
    ASSERT_TRUE(d["fallback-filter"].is_object());
    EXPECT_EQ(d["fallback-filter"].size(), 5u);
    EXPECT_EQ(d["fallback-filter"]["geoip-code"], "CN");
    EXPECT_EQ(d["nameserver-policy"].size(), 10u);
    EXPECT_EQ(d["nameserver-policy"]["geosite:cn"], json::toStd(Dns::firstEndpoint()));
    EXPECT_EQ(Dns::fromJson(json::parse(json::dump(d))), defaultDns());
    EXPECT_TRUE(text::toText(defaultDns()).startsWith(QStringLiteral("Dns(enable: true, ")));
    EXPECT_TRUE(
        text::toText(defaultFallbackFilter()).startsWith(QStringLiteral("FallbackFilter(geoip: true, ")));
    EXPECT_TRUE(text::toText(defaultGeoXUrl()).startsWith(QStringLiteral("GeoXUrl(mmdb: ")));

    // The policy compares by its entries, not their order.
    Dns reordered = defaultDns();
    OrderedMap<QString, QString> reversed;
    const auto entries = reordered.nameserverPolicy.entries();
    // Inserting the entries from last to first gives the same pairs in the opposite order.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        reversed.insert(it->first, it->second);
    reordered.nameserverPolicy = reversed;
    EXPECT_EQ(reordered, defaultDns());
    // Equal records must have equal hashes, so the hash may not depend on the order of the entries
    // either.
    EXPECT_EQ(recordHash(reordered), recordHash(defaultDns()));
}
