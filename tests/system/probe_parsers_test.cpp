/*
 * Checks the pure text parsers behind the system probes: adapter names, process lists, registry
 * query output and proxy server strings go in as text, and owners, display names or yes/no answers
 * come out. Larger inputs are read through captured() from the test data; the edge cases are
 * written inline as tables or literals. No case shares state with another, so they can run in any
 * order.
 */
#include "corelink/system_probes.h"

#include "captured_text.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ProbeParsers, OwnAndForeignTunAdapters) {
    EXPECT_TRUE(qv::isOurTunName(QStringLiteral("  Ondril zentorra-2 ")));
    EXPECT_FALSE(qv::isOurTunName(QStringLiteral("ondril zentorra")));

    // Names are judged by word, not by substring: "Meta" is claimed as a generic Clash adapter
    // while "metadata" is not. Own adapters are passed over without hiding a foreign one later in
    // the list, and blank names give no owner.
    const struct {
        QStringList names;
        std::optional<QString> owner;
    } cases[] = {
        {{"Ondril zentorra", "zentorra-tun", "Ethernet"}, std::nullopt},
        {{"Ondril zentorra", "Mihomo"}, qv::genericClashOwnerName()},
        {{"Meta"}, qv::genericClashOwnerName()},
        {{"metadata"}, std::nullopt},
        {{"Clash Tunnel"}, qv::genericClashOwnerName()},
        {{"Quorvel TUN"}, QStringLiteral("Quorvel(官方版)")},
        {{"my-SingBox-if"}, QStringLiteral("sing-box")},
        {{"wintun sing_box"}, QStringLiteral("sing-box")},
        {{"Wi-Fi", "Hiddify Tunnel", "nekoray-tun"}, QStringLiteral("Hiddify")},
        {{"NekoBox"}, QStringLiteral("NekoBox")},
        {{"karing"}, QStringLiteral("Karing")},
        {{"xray_tun"}, QStringLiteral("v2rayN")},
        {{"   ", ""}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::foreignTunOwnerFromNames(c.names), c.owner) << c.names.join(",").toStdString();
}

TEST(ProbeParsers, OtherProxyProgramsFromTheProcessList) {
    EXPECT_EQ(qv::matchOtherProxyProcesses(captured("tasklist.txt")),
              (QStringList{"Clash Verge", "v2rayN", "Clash Verge(服务模式)", "Quorvel(官方版)"}));
    // Two rows of one program must give one entry, with mixed line endings and no newline after
    // the last row. QStringList equality also fixes the order of the result.
    EXPECT_EQ(qv::matchOtherProxyProcesses(
                  "\"zivur-edazo.exe\",\"1\"\n\"zivur-edazo.exe\",\"2\"\r\n\"v2rayN.exe\",\"3\""),
              (QStringList{"Clash Verge", "v2rayN"}));
    // Case and a missing ".exe" don't matter, but "sing-box.exe.bak" must not count as sing-box.
    EXPECT_EQ(qv::matchOtherProxyNames({"CLASH VERGE.EXE", "xray", "sing-box.exe.bak", "surge"}),
              (QStringList{"Clash Verge", "v2rayN / Xray", "Surge"}));
    EXPECT_TRUE(qv::matchOtherProxyProcesses("").isEmpty());
}

TEST(ProbeParsers, DisplayNames) {
    const struct {
        const char* in;
        const char* out;
    } reported[] = {
        {"vpn:sing-box", "sing-box"}, {"vpn:Surge", "Surge"},         {"zivur-edazo", "Clash Verge"},
        {"singbox", "sing-box"},      {"Clash Verge", "Clash Verge"}, {"vpn:clash meta", "Clash Meta"},
    };
    for (const auto& c : reported)
        EXPECT_EQ(qv::thirdPartyProxyDisplayName(c.in), QString::fromUtf8(c.out)) << c.in;

    EXPECT_EQ(qv::userFacingProxyName(QStringLiteral("Clash Verge(服务模式)")), "Clash Verge");
    // Full-width brackets and the blank before them have to go as well.
    EXPECT_EQ(qv::userFacingProxyName(QStringLiteral("Clash Verge （服务模式）")), "Clash Verge");
    EXPECT_EQ(qv::userFacingProxyName(QStringLiteral("v2rayN")), "v2rayN");
}

TEST(ProbeParsers, RegistryQueries) {
    EXPECT_TRUE(qv::regProxyEnabled(captured("reg_proxy_enable_on.txt")));
    EXPECT_FALSE(qv::regProxyEnabled(captured("reg_proxy_enable_off.txt")));
    EXPECT_EQ(qv::regQueryValue(captured("reg_proxy_server.txt"), "ProxyServer"), "127.0.0.1:7890");
    // A value absent from the output is nullopt, distinct from an empty one.
    EXPECT_EQ(qv::regQueryValue(captured("reg_proxy_enable_on.txt"), "ProxyServer"), std::nullopt);
    EXPECT_EQ(qv::regEnvironmentProxyVars(captured("reg_environment.txt")),
              (QStringList{"HTTPS_PROXY=http://127.0.0.1:7890", "ALL_PROXY=socks5://127.0.0.1:7891"}));
}

TEST(ProbeParsers, ProxyServerNamesExactlyThePort) {
    // The port must match as a whole: a substring search for 7890 would wrongly accept 27890 and
    // 78901. One matching entry in a per-protocol list is enough, while another machine's address,
    // a missing port or a signed one is refused.
    const struct {
        const char* server;
        int port;
        bool match;
    } cases[] = {
        {"127.0.0.1:7890", 7890, true},
        {"127.0.0.1:7890", 27890, false},
        {"127.0.0.1:27890", 7890, false},
        {"127.0.0.1:78901", 7890, false},
        {"localhost:7890", 7890, true},
        {"[::1]:7890", 7890, true},
        {"http://127.0.0.1:7890", 7890, true},
        {"http=127.0.0.1:27890;https=127.0.0.1:27890", 27890, true},
        {"socks=127.0.0.1:1080;http=127.0.0.1:7890", 7890, true},
        {"192.168.1.2:7890", 7890, false},
        {"127.0.0.1", 7890, false},
        {"127.0.0.1:+7890", 7890, false},
        {"", 7890, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::proxyServerNamesPort(c.server, c.port), c.match) << c.server << " " << c.port;
}

} // namespace
