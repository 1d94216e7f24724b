/*
 * Checks what becomes of proxy nodes that a user pastes in, from the pasted text to the stored
 * file. Single links go through parseZentorraNodeLink and whole texts through
 * parseZentorraNodeInput; injectZentorraCustomNodes then merges node objects into a config, and
 * the save and load pair keeps them on disk. Nodes are mostly compared as dumped text, so key
 * order is part of what is expected. The file test rewrites one file in a temporary home again and
 * again, so its steps depend on their order.
 */
#include "models/core_payloads.h"
#include "models/print.h"
#include "storage/file.h"
#include "support/test_support.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace qv;

namespace {

// Taken from the constant the parser's header declares, so the expected names follow when the
// prefix changes.
const QString kCustomNodesTestPrefix = QString::fromUtf8(kZentorraCustomNodePrefix);

// Without the padding a decoder has to work out the length by itself: "nocolon" is 7 bytes, so its
// padded form would end in two equals signs, which are dropped here.
QString customNodesB64url(const QByteArray& text) {
    return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The expected node, its name prefixed.
Json customNode(const char* name, Json rest) {
    // The name goes in first because the dumps are compared with their key order, and a parsed
    // link is expected to put its name ahead of the type.
    Json n = Json::object();
    n["name"] = (kCustomNodesTestPrefix + QString::fromUtf8(name)).toStdString();
    // The other keys follow in the order the case's JSON text gives them, so that text must list
    // them as the parser writes them.
    for (auto it = rest.begin(); it != rest.end(); ++it)
        n[it.key()] = it.value();
    return n;
}

// One link with the exact node it must give. The label reaches the failure message through
// SCOPED_TRACE, so it should be unique enough to find the row.
struct CustomLinkCase {
    const char* what;
    QString link;
    std::optional<Json> node; // none: refused
};

} // namespace

// The rows fix the conversion rules. The name is the percent-decoded fragment, or server:port
// without one, and an existing prefix is not doubled. In a query "%2Fa+b" reads as "/a b". The
// insecure flags accept 1 and true but not yes. An sni that is present but empty still hides the
// peer, so neither reaches the node.
TEST(ZentorraCustomNodes, EachSchemeBecomesTheCoresProxyFormInItsKeyOrder) {
    // Port and aid are texts here and must come out as the numbers 443 and 0. The later vmess row
    // has them as numbers already and uses the standard Base64 alphabet, so both spellings are
    // covered.
    const QString vmessJson = customNodesB64url(
        R"({"v":"2","add":"v.example","port":"443","id":"u-1","aid":"0","net":"ws","path":"/ray",)"
        R"("host":"cdn.example","tls":"tls","sni":"s.example"})");
    // Defaults show up in the expected nodes too: a vmess link without net gets network tcp, and a
    // trojan link over ws without a path gets "/". The rows ending in std::nullopt are refusals,
    // among them the ports 0 and 70000, which lie on either side of the valid range.
    const CustomLinkCase cases[] = {
        {"vless reality over grpc",
         "vless://uuid-1@1.2.3.4:443?security=reality&pbk=PUB&sid=ab&type=grpc&serviceName=svc&fp=chrome"
         "&sni=www.example#Tokyo",
         customNode("Tokyo",
                    Json::parse(R"({"type":"vless","server":"1.2.3.4","port":443,"uuid":"uuid-1","udp":true,
             "network":"grpc","tls":true,"servername":"www.example","client-fingerprint":"chrome",
             "reality-opts":{"public-key":"PUB","short-id":"ab"},"grpc-opts":{"grpc-service-name":"svc"}})"))},
        {"vless over ws with a form-encoded path",
         "vless://u%40x@h.example:8443?type=ws&path=%2Fa+b&host=cdn.example&security=tls&allowInsecure=1",
         customNode("h.example:8443",
                    Json::parse(R"({"type":"vless","server":"h.example","port":8443,"uuid":"u@x",
             "udp":true,"network":"ws","tls":true,"skip-cert-verify":true,
             "ws-opts":{"path":"/a b","headers":{"Host":"cdn.example"}}})"))},
        {"vmess over ws", "vmess://" + vmessJson,
         customNode("v.example:443",
                    Json::parse(R"({"type":"vmess","server":"v.example","port":443,"uuid":"u-1",
             "alterId":0,"cipher":"auto","udp":true,"network":"ws","tls":true,"servername":"s.example",
             "ws-opts":{"path":"/ray","headers":{"Host":"cdn.example"}}})"))},
        {"vmess with a numeric aid and a name",
         "vmess://" +
             QString::fromLatin1(
                 QByteArray(R"({"add":"v.example","port":80,"id":"u","aid":0,"ps":"HK"})").toBase64()),
         customNode("HK",
                    Json::parse(R"({"type":"vmess","server":"v.example","port":80,"uuid":"u","alterId":0,
             "cipher":"auto","udp":true,"network":"tcp"})"))},
        {"hy2",
         "hy2://"
         "secret@h.example:8443?peer=p.example&insecure=1&obfs=salamander&obfs-password=o&mport=1000-2000#HY",
         customNode("HY",
                    Json::parse(R"({"type":"hysteria2","server":"h.example","port":8443,"password":"secret",
             "sni":"p.example","skip-cert-verify":true,"obfs":"salamander","obfs-password":"o",
             "ports":"1000-2000"})"))},
        {"hysteria2 with an empty sni before a peer",
         "HYSTERIA2://secret@h.example:8443?sni=&peer=p.example&insecure=yes#HY",
         customNode(
             "HY",
             Json::parse(R"({"type":"hysteria2","server":"h.example","port":8443,"password":"secret"})"))},
        {"trojan over ws", "trojan://pw@t.example:443?type=ws&sni=s.example&allowInsecure=true#T%20one",
         customNode(
             "T one",
             Json::parse(R"({"type":"trojan","server":"t.example","port":443,"password":"pw","udp":true,
             "sni":"s.example","skip-cert-verify":true,"network":"ws","ws-opts":{"path":"/"}})"))},
        {"ss in plain", "ss://aes-128-gcm:pa%3Ass@s.example:8388#S",
         customNode("S", Json::parse(R"({"type":"ss","server":"s.example","port":8388,"cipher":"aes-128-gcm",
             "password":"pa:ss","udp":true})"))},
        {"ss in URL-safe Base64 without padding",
         "ss://" + customNodesB64url("chacha20-ietf-poly1305:p>?w") + "@s.example:8388",
         customNode("s.example:8388", Json::parse(R"({"type":"ss","server":"s.example","port":8388,
             "cipher":"chacha20-ietf-poly1305","password":"p>?w","udp":true})"))},
        {"an already prefixed name",
         "trojan://pw@t.example:443#" +
             QString::fromUtf8(QUrl::toPercentEncoding(kCustomNodesTestPrefix + "X")),
         customNode(
             "X",
             Json::parse(R"({"type":"trojan","server":"t.example","port":443,"password":"pw","udp":true})"))},
        {"trojan without a port", "trojan://pw@t.example#T", std::nullopt},
        {"trojan without a password", "trojan://t.example:443#T", std::nullopt},
        {"port 0", "vless://u@h.example:0", std::nullopt},
        {"vmess port out of range",
         "vmess://" + customNodesB64url(R"({"add":"v.example","port":"70000","id":"u"})"), std::nullopt},
        {"vmess without an id", "vmess://" + customNodesB64url(R"({"add":"v.example","port":"1"})"),
         std::nullopt},
        {"ss whose decoded credential has no colon",
         "ss://" + customNodesB64url("nocolon") + "@s.example:8388", std::nullopt},
        {"an unknown scheme", "socks5://u:p@h.example:1080", std::nullopt},
        {"no scheme", "h.example:1080", std::nullopt},
    };
    for (const CustomLinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Json> got;
        // A refusal may come back as an empty optional or as an exception; both count the same
        // here, so the test does not tie the parser to either.
        try {
            got = parseZentorraNodeLink(c.link);
        } catch (const std::exception&) {
            got.reset();
        }
        // A mismatch ends the whole test, not just this row, so rows after it stay unchecked until
        // it is mended. The dump shows the node that should have been refused.
        ASSERT_EQ(got.has_value(), c.node.has_value()) << (got ? got->dump() : "none");
        if (got) {
            // Comparing text also catches a key in the wrong place and a port left as text, since
            // 443 and "443" dump differently.
            EXPECT_EQ(got->dump(), c.node->dump());
        }
    }
}

// Links are separated by any run of blanks or line breaks, and each piece that gives no node adds
// one to the count: "hello world" counts 2. In a JSON array each unusable element counts one, and
// a text that is not valid JSON counts one.
TEST(ZentorraCustomNodes, PastedTextCountsWhatItDidNotRecognise) {
    struct Case {
        const char* what;
        QString text;
        int failed;
        QStringList names;
    };
    // A proxy object is judged more loosely than a link: socks5 is refused as a link scheme in the
    // test above, yet an object of that type passes. What it needs is a type and a server that are
    // texts and a port from 1 to 65535, which may be written as text.
    const Case cases[] = {
        {"blanks only", " \n\t ", 0, {}},
        {"links by lines and blanks, one broken",
         "trojan://pw@a.example:443#A\n  vless://u@b.example:443#B   trojan://pw@c.example#C\n",
         1,
         {"A", "B"}},
        {"only garbage", "hello world", 2, {}},
        {"a single object",
         R"({"name":"Own","type":"socks5","server":"1.1.1.1","port":"1080","udp":false})",
         0,
         {"Own"}},
        {"an array with one bad object and a number",
         R"([{"type":"http","server":"h.example","port":8080},{"type":"http","server":"h.example"},7])",
         2,
         {"h.example:8080"}},
        {"objects whose server or port is not usable",
         R"([{"type":"http","server":5,"port":1},{"type":"http","server":"h","port":65536},{"type":1,"server":"h","port":1}])",
         3,
         {}},
        {"invalid JSON", R"({"type": )", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [failed, nodes] = parseZentorraNodeInput(c.text);
        EXPECT_EQ(failed, c.failed);
        QStringList names;
        // The prefix is cut off so that the table can list bare names; an object without a name
        // shows up under its server and port, as in h.example:8080.
        for (const Json& n : nodes)
            names
                << QString::fromStdString(n.at("name").get<std::string>()).mid(kCustomNodesTestPrefix.size());
        // Comparing the lists checks the number of nodes and that they keep the order of the
        // pasted text.
        EXPECT_EQ(names, c.names);
    }
    // A proxy object's other keys pass on unchanged, in their places; the port becomes a number and the
    // name, absent here, comes last.
    const auto [failed, nodes] = parseZentorraNodeInput(
        R"({"type":"ss","server":"s.example","port":"8388","cipher":"x","plugin-opts":{"mode":"websocket"}})");
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(nodes.size(), 1u);
    Json expected = Json::parse(
        R"({"type":"ss","server":"s.example","port":8388,"cipher":"x","plugin-opts":{"mode":"websocket"}})");
    // Added after parsing so that it stands behind the other keys, which the dump comparison
    // requires.
    expected["name"] = (kCustomNodesTestPrefix + "s.example:8388").toStdString();
    EXPECT_EQ(nodes[0].dump(), expected.dump());
}

// The profile mixes groups that must take the nodes with groups that must not, and has a proxies
// entry that is no object, which the merge has to survive.
TEST(ZentorraCustomNodes, InjectionJoinsOnlyTheThreeSelectionGroupsBeforeTheirManualEntries) {
    const Json config = Json::parse(R"({
        "mixed-port": 7890,
        "proxies": [{"name": "HK 01", "type": "ss"}, "not an object"],
        "proxy-groups": [
            {"name": "🛠 全部节点·手动", "type": "select", "proxies": ["HK 01", "选择手动", "手动 B"]},
            {"name": "🌐 全局线路·总开关", "type": "select"},
            {"name": "🏦 AI·金融·住宅", "type": "url-test", "proxies": ["HK 01"]},
            {"name": "Other", "type": "select", "proxies": ["HK 01"]}
        ],
        "rules": ["MATCH,DIRECT"]})");
    // Two of the four must be dropped: the first has the name of the profile's own HK 01, and the
    // last repeats N1. That leaves N1 and N2.
    const Json nodes = Json::parse(R"([
        {"name": "HK 01", "type": "vless", "server": "x", "port": 1},
        {"name": "N1", "type": "trojan", "server": "a", "port": 443},
        {"name": "N2", "type": "ss", "server": "b", "port": 8388},
        {"name": "N1", "type": "ss", "server": "c", "port": 1}])");
    const Json out = injectZentorraCustomNodes(config, nodes);

    // A name the profile or an earlier node took is left out everywhere.
    ASSERT_EQ(out.at("proxies").size(), 4u);
    // The profile's two entries, the bare string included, keep the places 0 and 1, so the custom
    // nodes start at 2.
    EXPECT_EQ(out.at("proxies")[2], nodes[1]);
    EXPECT_EQ(out.at("proxies")[3], nodes[2]);
    const Json& groups = out.at("proxy-groups");
    // The nodes go in front of the first entry that contains 手动 and behind the ordinary ones, so
    // HK 01 stays at the head.
    EXPECT_EQ(groups[0].at("proxies"), Json::parse(R"(["HK 01", "N1", "N2", "选择手动", "手动 B"])"));
    // This group had no proxies list at all; one is made for it.
    EXPECT_EQ(groups[1].at("proxies"), Json::parse(R"(["N1", "N2"])"));
    // The url-test group and the select group called Other come back untouched, so being a select
    // group is not enough to receive the nodes.
    EXPECT_EQ(groups[2], config.at("proxy-groups")[2]);
    EXPECT_EQ(groups[3], config.at("proxy-groups")[3]);
    EXPECT_EQ(out.at("rules"), config.at("rules"));
    EXPECT_EQ(out.at("mixed-port"), 7890);

    // With nothing to add, the config is equal to the input: even the group without a proxies list
    // gets no empty one.
    EXPECT_EQ(injectZentorraCustomNodes(config, Json::array()), config);
    const Json bare = injectZentorraCustomNodes(Json::object(), nodes);
    // With no profile names to clash with, HK 01 is accepted now, which gives HK 01, N1 and N2.
    EXPECT_EQ(bare.at("proxies").size(), 3u); // the later N1 is still left out
    EXPECT_EQ(bare.at("proxy-groups"), Json::array());
}

TEST(ZentorraCustomNodes, TheFileKeepsTheNodesAndABrokenOneReadsAsNone) {
    qvtest::TempHome home;
    const QString profiles = home.file("profiles");
    // Nothing has been saved in this fresh home yet; that is an ordinary state and gives an empty
    // array.
    EXPECT_EQ(qvtest::run(loadZentorraCustomNodes(profiles)), Json::array());

    // B comes before A on purpose of the check: a store that sorted its entries by name would fail
    // the comparison after loading.
    const auto [failed, nodes] =
        parseZentorraNodeInput("trojan://pw@t.example:443#B\nvless://u@v.example:443?type=ws#A");
    ASSERT_EQ(failed, 0);
    qvtest::run(saveZentorraCustomNodes(profiles, nodes));
    QFile file(zentorraCustomNodesFile(profiles));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Closed before the rewrites below, since some platforms refuse to replace a file that is
    // still open.
    file.close();
    EXPECT_TRUE(text.startsWith("[\n  {\n    \"name\": \"")) << text.toStdString();
    const Json loaded = qvtest::run(loadZentorraCustomNodes(profiles));
    EXPECT_EQ(loaded.dump(), nodes.dump()); // key order too

    // Entries without the texts or a usable port are dropped; a foreign or broken file reads as none.
    safeWriteAsString(zentorraCustomNodesFile(profiles),
                      R"([{"name": "A", "type": "ss", "server": "s", "port": 1},
        {"name": "B", "type": "ss", "port": 1}, {"name": "C", "type": "ss", "server": "s", "port": 0}, 3])");
    // B lacks a server, C has port 0 and 3 is no object, so A alone is left. Its name has no
    // prefix, and loading neither refuses it for that nor adds one.
    const Json kept = qvtest::run(loadZentorraCustomNodes(profiles));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].at("name"), "A");
    // Valid JSON, but the top level is an object where the store expects an array.
    safeWriteAsString(zentorraCustomNodesFile(profiles), R"({"name": "A"})");
    EXPECT_EQ(qvtest::run(loadZentorraCustomNodes(profiles)), Json::array());

    QStringList warnings;
    // Attached only now, so that the earlier loads cannot add to the count. The listener holds a
    // reference to the local list and must be detached before that list goes away, which is why
    // the detach stands ahead of the ASSERT that could leave the test early.
    commonPrint().attach([&warnings](const Log& entry) { warnings << entry.payload; });
    safeWriteAsString(zentorraCustomNodesFile(profiles), "[{");
    EXPECT_EQ(qvtest::run(loadZentorraCustomNodes(profiles)), Json::array());
    commonPrint().detach();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("custom nodes load failed: ")) << warnings[0].toStdString();
}
