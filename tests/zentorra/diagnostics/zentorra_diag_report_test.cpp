// The diagnostic report's sections: the failure summary over issue-log lines, the age and error kinds, the
// group section over a recorded proxies reply, and the live checks over probes of the test's own.

#include "support/free_port.h"
#include "support/loopback_http.h"
#include "support/run_task.h"
#include "zentorra/diagnostics/zentorra_diag_report.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Builds a log line in the shape the summary takes apart: the group stands between "dial" and
// "(match", the host between the arrow and its port, and the cause after "error:". A changed
// separator here would make the lines count as no failure at all.
QString dial(const QString& stamp, const QString& host, const QString& group, const QString& error) {
    return stamp + QStringLiteral(" [warning] [TCP] dial ") + group +
           QStringLiteral(" (match DomainSuffix(x)) 127.0.0.1:50000 --> ") + host +
           QStringLiteral(":443 error: ") + error;
}

} // namespace

TEST(DiagReport, AgeAndKindTables) {
    // Each unit is kept beyond its round number: seconds up to 89, minutes up to 89 and hours up
    // to 47. Division drops the rest, so 90 seconds read as 1 minute and 5,399 seconds as 89
    // minutes. A time in the future, here -5, is shown as 0 seconds.
    const std::vector<std::pair<qint64, const char*>> ages = {{-5, "0 秒前"},
                                                              {0, "0 秒前"},
                                                              {89, "89 秒前"},
                                                              {90, "1 分钟前"},
                                                              {89 * 60 + 59, "89 分钟前"},
                                                              {90 * 60, "1 小时前"},
                                                              {47 * 3600, "47 小时前"},
                                                              {48 * 3600, "2 天前"}};
    for (const auto& [secs, text] : ages)
        EXPECT_EQ(zentorraDiagAgo(secs), QString::fromUtf8(text)) << secs;

    // The rules look for phrases inside the text, so addresses and prefixes around them do not
    // matter. A text that fits no rule lands in 其他.
    const std::vector<std::pair<const char*, const char*>> kinds = {
        {"context canceled", "被取消"},
        {"i/o timeout; connection refused", "超时"}, // the first rule that matches decides
        {"read: connection reset by peer", "被重置"},
        {"1.2.3.4:443 connect: connection refused", "被拒绝"},
        {"lookup x: no such host", "DNS 失败"},
        {"REALITY authentication failed", "握手失败"},
        {"unexpected EOF", "连接中断(EOF)"},
        {"connect: network is unreachable", "网络不可达"},
        {"something else", "其他"}};
    for (const auto& [error, kind] : kinds)
        EXPECT_EQ(zentorraDiagClassify(QString::fromUtf8(error)), QString::fromUtf8(kind)) << error;
}

TEST(DiagReport, FailureSummaryCountsCombinationsAndSetsCancelledApart) {
    // A line that is no failed dial is passed over; the heading is still written, with a count of
    // 0 and an empty marker below it.
    const FailureSummary none = buildFailureSummary({QStringLiteral("2026-03-05 08:04:09 [warning] plain")});
    EXPECT_EQ(none.text,
              QStringLiteral("--- 失败连接汇总(近 48 小时,共 0 次;域名 ← 分组 · 原因 × 次数 · 节点入口 · "
                             "最后一次) ---\n  (无)\n"));
    EXPECT_EQ(none.failures, 0);
    EXPECT_FALSE(none.top);

    QStringList cancelled;
    // Cancelled dials are counted in the heading but are neither listed nor added to failures, so
    // the report says 3 in the text and 0 in the field.
    for (int i = 0; i < 3; ++i)
        cancelled << dial(QStringLiteral("2026-03-05 08:04:0%1").arg(i), QStringLiteral("a.test"),
                          QStringLiteral("G"), QStringLiteral("context canceled"));
    const FailureSummary c = buildFailureSummary(cancelled);
    EXPECT_TRUE(c.text.contains(QStringLiteral("共 3 次")));
    EXPECT_TRUE(c.text.contains(QStringLiteral("\n  (无)\n")));
    EXPECT_TRUE(
        c.text.endsWith(QStringLiteral("  另有 3 次「被取消」(切换线路 / 测速时主动取消,一般不是故障)\n")));
    EXPECT_EQ(c.failures, 0);

    // One combination three times (the entry node at the start of the error), then 24 others once each.
    QStringList lines;
    // Day and minute change with i, giving 03-01 08:11, 03-02 08:12 and 03-03 08:13; the last of
    // these is the time the merged row must show.
    for (int i = 0; i < 3; ++i)
        lines << dial(QStringLiteral("2026-03-0%1 08:1%1:00").arg(i + 1), QStringLiteral("b.test"),
                      QStringLiteral("Proxy"), QStringLiteral("1.2.3.4:443 connect: connection refused"));
    // All of these share time, group and cause, so the host alone makes them separate
    // combinations.
    for (int i = 0; i < 24; ++i)
        lines << dial(QStringLiteral("2026-03-05 09:00:00"), QStringLiteral("h%1.test").arg(i),
                      QStringLiteral("G"), QStringLiteral("i/o timeout"));
    const FailureSummary s = buildFailureSummary(lines);
    // Failures are counted by line, 3 + 24 = 27, while the rows below count combinations, 1 + 24 =
    // 25.
    EXPECT_EQ(s.failures, 27);
    EXPECT_EQ(s.top, QStringLiteral("b.test 被拒绝"));
    const QStringList out = s.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading, the 20 rows the list is limited to, and a closing line for the other 5 of the
    // 25 combinations.
    ASSERT_EQ(out.size(), 1 + 20 + 1);
    EXPECT_EQ(out[1], QStringLiteral("  b.test ← Proxy · 被拒绝 ×3 · 入口 1.2.3.4:443 · 03-03 08:13"));
    // A cause that does not begin with an address leaves the entry as a dash.
    EXPECT_EQ(out[2], QStringLiteral("  h0.test ← G · 超时 ×1 · 入口 - · 03-05 09:00"));
    EXPECT_EQ(out.last(), QStringLiteral("  …另有 5 种组合"));
}

TEST(DiagReport, GroupSectionFollowsChainsAndSkipsWhatIsNoGroup) {
    // Groups are told from nodes by their data: the chain starting at 总开关 passes through two more
    // groups before it reaches HK-1, whose last delay of 0 stands for a timeout.
    const Json proxies = Json::parse(R"({
      "GLOBAL": {"type": "Selector", "now": "总开关"},
      "总开关": {"type": "Selector", "now": "全部节点·手动"},
      "全部节点·手动": {"type": "Selector", "now": "Auto"},
      "Auto": {"type": "URLTest", "now": "HK-1"},
      "HK-1": {"type": "Shadowsocks", "alive": false,
               "history": [{"time": "2026-03-05T08:00:00Z", "delay": 0}]},
      "YouTube": {"type": "Fallback", "now": "JP-1"},
      "JP-1": {"type": "Vmess", "alive": true,
               "history": [{"time": "2026-03-05T09:58:30.123456789Z", "delay": 123}]},
      "Hidden": {"type": "Selector", "now": "JP-1", "hidden": true},
      "Fresh": {"type": "Selector", "now": "US-1"},
      "US-1": {"type": "Trojan"},
      "Loop": {"type": "Selector", "now": "Loop"}
    })");
    ProxiesData data;
    data.proxies = proxies;
    // This list decides which names are considered and in which order. GLOBAL, the hidden group,
    // the plain node HK-1 and the name without an entry drop out, which leaves 4 groups. Auto is
    // not in it and appears only as a step in a chain.
    data.all = {QStringLiteral("GLOBAL"), QStringLiteral("总开关"), QStringLiteral("YouTube"),
                QStringLiteral("Hidden"), QStringLiteral("HK-1"),   QStringLiteral("Fresh"),
                QStringLiteral("Loop"),   QStringLiteral("Missing")};
    // A fixed time keeps the ages in the expected lines constant.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T10:00:00Z"), Qt::ISODate);
    const GroupStatusReport r = buildGroupStatusReport(data, now);
    EXPECT_EQ(r.groups, 4);
    EXPECT_EQ(r.failing, 1);
    // The nodes at the ends of the chains, without US-1, which has no measurement, and without the
    // group that loops.
    EXPECT_EQ(r.keyNodes, (QStringList{QStringLiteral("HK-1"), QStringLiteral("JP-1")}));
    // Only the group whose own choice is 全部节点·手动 counts as pinned. The warning line is written
    // because this list is not empty.
    EXPECT_EQ(r.pinned, QStringList{QStringLiteral("总开关")});
    const QStringList lines = r.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Heading, warning and one line for each of the 4 groups.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0],
              QStringLiteral("--- 全部分组状态(内核实时;❌ = 当前节点不可用) · 共 4 组,异常 1 组 ---"));
    EXPECT_EQ(lines[1], QStringLiteral("  ⚠️ "
                                       "这些组手动钉在「全部节点·手动」(节点坏了不会自动换):总开关"));
    EXPECT_EQ(
        lines[2],
        QStringLiteral("  ❌ 总开关 [Selector] → 全部节点·手动 → Auto → HK-1 · 最后测速 超时（2 小时前）"));
    // 89.877 s: whole seconds truncate.
    EXPECT_EQ(lines[3], QStringLiteral("  ✅ YouTube [Fallback] → JP-1 · 最后测速 123ms（89 秒前）"));
    // A node with neither a history nor an alive flag counts as working; it is merely marked as
    // not measured.
    EXPECT_EQ(lines[4], QStringLiteral("  ✅ Fresh [Selector] → US-1 · 最后测速 未测过"));
    // A group that names itself stops after 8 steps down.
    EXPECT_EQ(lines[5].count(QStringLiteral("→ Loop")), 8);

    // No answer from the core: no group is listed.
    const GroupStatusReport empty = buildGroupStatusReport(ProxiesData{}, now);
    EXPECT_EQ(empty.groups, 0);
    EXPECT_TRUE(empty.keyNodes.isEmpty());
}

namespace {

// Answers from tables instead of the network, so the report text can be compared word for word.
// What a test leaves out fails: an unlisted node has no delay, an unlisted host is refused. Each
// question is recorded in asked.
struct TableProbes : LiveCheckProbes {
    QHash<QString, std::optional<int>> delays;
    QHash<QString, HttpProbeOutcome> probes; // by host
    QStringList asked;
    QCoro::Task<std::optional<int>> nodeDelay(QString name) override {
        asked << name;
        co_return delays.value(name);
    }
    QCoro::Task<HttpProbeOutcome> httpProbe(QUrl url) override {
        asked << url.toString();
        co_return probes.value(url.host(), HttpProbeOutcome{std::nullopt, QStringLiteral("refused")});
    }
};

} // namespace

TEST(DiagReport, LiveChecksWriteNodesDomesticSitesAndPanel) {
    TableProbes p;
    // A delay of 0 is a timeout, not a very fast node, so B counts in nodesTotal but not in
    // nodesOk.
    p.delays = {{QStringLiteral("A"), 42}, {QStringLiteral("B"), 0}};
    // Only one of the two domestic sites answers, and that is enough for domesticOk. The panel
    // counts as reachable even with HTTP 500, because any reply proves the connection.
    p.probes = {{QStringLiteral("www.qq.com"), {12, QStringLiteral("HTTP 200")}},
                {QStringLiteral("panel.test"), {30, QStringLiteral("HTTP 500")}}};
    const LiveCheckResult r = qvtest::run(runLiveChecks(p, {QStringLiteral("A"), QStringLiteral("B")}, true,
                                                        QStringLiteral("https://panel.test")));
    EXPECT_EQ(r.text,
              QStringLiteral("--- 现场检测(上传时实测) ---\n"
                             "  节点 A: 42ms ✅\n"
                             "  节点 B: 超时 / 失败 ❌\n"
                             "  国内网站(已连接,经内核规则;国内站走直连): 百度 失败(refused) · QQ 12ms\n"
                             "  Ondril面板(已连接,经内核规则;国内站走直连): 30ms HTTP 500\n"));
    EXPECT_TRUE(r.domesticOk);
    EXPECT_TRUE(r.panelOk);
    EXPECT_EQ(r.nodesOk, 1);
    EXPECT_EQ(r.nodesTotal, 2);
    // The panel is probed at a path appended to the base address the caller passes, not at the
    // base itself.
    EXPECT_TRUE(p.asked.contains(QStringLiteral("https://panel.test/api/v1/guest/comm/config")));

    // With empty tables each probe fails. No nodes are passed and the connection flag is false, so
    // the node lines must vanish and the labels change to the direct wording.
    TableProbes dead;
    const LiveCheckResult d =
        qvtest::run(runLiveChecks(dead, {}, false, QStringLiteral("https://panel.test")));
    EXPECT_FALSE(d.text.contains(QStringLiteral("  节点 ")));
    EXPECT_EQ(d.nodesTotal, 0);
    EXPECT_FALSE(d.domesticOk);
    EXPECT_TRUE(d.text.contains(QStringLiteral("(未连接,直连)")));
    // The hint about the user's own network closes the report when no domestic site could be
    // opened.
    EXPECT_TRUE(d.text.endsWith(
        QStringLiteral("  ⚠️ 连国内网站都打不开 ⇒ 多半是用户本地网络 / 其他 VPN "
                       "的问题,不是节点问题\n")));
}

TEST(DiagReport, HttpProbeCountsAnyStatusAndReportsWhatFailed) {
    // An error status is used on purpose of the check: the probe measures whether a server
    // replies, not whether it is content with the request.
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen&) {
        qvtest::HttpAnswer a;
        a.status = 500;
        a.body = "broken";
        return a;
    });
    const HttpProbeOutcome answered =
        qvtest::run(zentorraHttpProbe(QUrl(server.url() + QStringLiteral("/x"))));
    // The time is present exactly because a reply came; the refused probe below must leave it
    // empty and explain itself in the text.
    ASSERT_TRUE(answered.ms);
    EXPECT_EQ(answered.text, QStringLiteral("HTTP 500"));

    // A port nobody listens on.
    const quint16 port = qvtest::freePort();
    const HttpProbeOutcome refused =
        qvtest::run(zentorraHttpProbe(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_FALSE(refused.ms);
    EXPECT_FALSE(refused.text.isEmpty());
    // The error text ends up inside a report line, so its length has an upper bound of 80
    // characters.
    EXPECT_LE(refused.text.size(), 80);
}
