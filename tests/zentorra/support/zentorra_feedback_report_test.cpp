// The feedback report's composition: the summary line and subject, the proxy block without user
// information, the issue-log and application-log bounds, the masking of the whole and the 60,000-byte cap.

#include "zentorra/support/zentorra_feedback_report.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

Log feedbackLog(const QString& text, LogLevel level = LogLevel::info) {
    Log l;
    l.logLevel = level;
    l.payload = text;
    l.dateTime = QStringLiteral("2026-03-05 08:00:00");
    return l;
}

qsizetype utf8Size(const QString& s) {
    return s.toUtf8().size();
}

} // namespace

TEST(FeedbackReport, UtcOffsetTruncatesTowardZero) {
    const std::vector<std::pair<int, const char*>> cases = {{8 * 3600, "(UTC+8)"}, {-5 * 3600, "(UTC-5)"},
                                                            {19800, "(UTC+5)"},    {-12600, "(UTC-3)"},
                                                            {0, "(UTC+0)"},        {-1800, "(UTC+0)"}};
    for (const auto& [secs, text] : cases)
        EXPECT_EQ(feedbackUtcOffsetText(secs), QString::fromLatin1(text)) << secs;
}

TEST(FeedbackReport, NotConnectedSkipsGroupsAndSaysSoInTheSubject) {
    FeedbackReportInputs in;
    in.version = QStringLiteral("1.4.0");
    in.build = QStringLiteral("88");
    in.platform = QStringLiteral("windows");
    in.osVersion = QStringLiteral("10.0.22631");
    in.timeZoneName = QStringLiteral("America/St_Johns");
    in.utcOffsetSecs = -12600;
    LiveCheckResult live;
    live.text = QStringLiteral("--- 现场检测(上传时实测) ---\n");
    live.domesticOk = false;
    live.panelOk = true;
    in.live = live;
    const FeedbackReport r = composeFeedbackReport(in);
    EXPECT_TRUE(r.body.startsWith(QStringLiteral(
        "【摘要】未连接 · 系统代理 · 国内直连失败 · 面板可达 · 近48h失败连接 0 次\nVersion: 1.4.0+88\n"
        "系统: windows 10.0.22631\n接管方式: TUN=false · 系统代理=false\n时区: America/St_Johns (UTC-3)\n")));
    EXPECT_TRUE(r.body.contains(QStringLiteral("--- 全部分组状态: 未连接,跳过 ---\n")));
    EXPECT_EQ(r.subject, QStringLiteral("App 日志 · windows 1.4.0 · 未连接 · 本地网络异常"));
}

TEST(FeedbackReport, ConnectedSummaryCountsGroupsNodesFailuresAndProxiesElsewhere) {
    FeedbackReportInputs in;
    in.version = QStringLiteral("1.4.0");
    in.platform = QStringLiteral("windows");
    in.connected = true;
    in.tun = true;
    GroupStatusReport groups;
    groups.text = QStringLiteral("--- groups ---\n");
    groups.groups = 5;
    groups.failing = 2;
    groups.pinned = {QStringLiteral("总开关")};
    in.groups = groups;
    LiveCheckResult live;
    live.domesticOk = true;
    live.panelOk = false;
    live.nodesOk = 1;
    live.nodesTotal = 3;
    in.live = live;
    FeedbackProxyScene scene;
    scene.otherProxies = {QStringLiteral("v2rayN"), QStringLiteral("Other")};
    scene.systemProxy = QStringLiteral("http://alice:s3cret@127.0.0.1:8080");
    scene.envVars = {QStringLiteral("HTTPS_PROXY=http://bob:pw@10.0.0.1:3128")};
    scene.mixedPort = 7890;
    in.proxyScene = scene;
    in.issueLines = {
        QStringLiteral("2026-03-05 08:04:09 [warning] [TCP] dial Proxy 127.0.0.1:5 --> a.test:443 "
                       "error: i/o timeout")};
    const FeedbackReport r = composeFeedbackReport(in);
    EXPECT_TRUE(r.body.startsWith(QStringLiteral(
        "【摘要】已连接 · TUN · 分组异常 2/5 · 手动钉死 1 组 · 关键节点现测 1/3 通 · 国内直连正常 · "
        "面板不可达 · 近48h失败连接 1 次(最多: a.test 超时) · ⚠️其他代理在运行: "
        "v2rayN、Other "
        "· "
        "⚠️系统代理指向 http://127.0.0.1:8080 · ⚠️有代理环境变量\n")));
    EXPECT_TRUE(r.body.contains(
        QStringLiteral("  系统代理: http://127.0.0.1:8080 ⚠️ 不是Ondril(Ondril端口 7890)\n"
                       "  代理环境变量: HTTPS_PROXY=http://10.0.0.1:3128\n")));
    EXPECT_FALSE(r.body.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(r.body.contains(QStringLiteral("bob")));
    EXPECT_EQ(r.subject, QStringLiteral("App 日志 · windows 1.4.0 · 异常 2/5 · 失败 1"));
}

TEST(FeedbackReport, StripsUserInformationOfProxyAddresses) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"http://u:p@h:1", "http://h:1"},
        {"HTTP_PROXY=socks5://u:p@w@h:1", "HTTP_PROXY=socks5://h:1"},
        {"ALL_PROXY=u:p@h:1", "ALL_PROXY=h:1"},
        {"u:p@127.0.0.1:7890;https=h:2", "127.0.0.1:7890;https=h:2"},
        {"127.0.0.1:7890", "127.0.0.1:7890"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(feedbackStripUserInfo(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(FeedbackReport, IssueLogKeepsTheNewest150) {
    FeedbackReportInputs in;
    for (int i = 0; i < 200; ++i)
        in.issueLines << QStringLiteral("2026-03-05 08:00:00 [warning] line %1").arg(i);
    const QString body = composeFeedbackReport(in).body;
    EXPECT_TRUE(body.contains(QStringLiteral("--- 警告/错误(近 48 小时最近 150 条,共 200 条) ---\n"
                                             "2026-03-05 08:00:00 [warning] line 50\n")));
    EXPECT_FALSE(body.contains(QStringLiteral("line 49\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("line 199\n")));
}

TEST(FeedbackReport, ApplicationLogCollapsesRepeatsWithinItsBudget) {
    FeedbackReportInputs in;
    for (int i = 0; i < 1000; ++i)
        in.logs << feedbackLog(QStringLiteral("same"));
    in.logs << feedbackLog(QStringLiteral("fetch https://x.test/s/abcdefgh1234?token=leaked"),
                           LogLevel::warning);
    const QString body = composeFeedbackReport(in).body;
    const qsizetype logs = body.indexOf(QStringLiteral("--- recent logs ---\n"));
    ASSERT_GE(logs, 0);
    const QStringList lines = body.mid(logs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QStringLiteral("2026-03-05 08:00:00 [info] same"));
    EXPECT_EQ(lines[2], QStringLiteral("  (上一条重复 999 次)"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("2026-03-05 08:00:00 [warning] fetch https://x.test/s/")));
    EXPECT_FALSE(lines[3].contains(QStringLiteral("leaked")));
    EXPECT_FALSE(lines[3].contains(QStringLiteral("abcdefgh1234")));

    // A report whose parts before the log take the whole budget has only the log's header.
    FeedbackReportInputs full = in;
    const qsizetype base = utf8Size(composeFeedbackReport(FeedbackReportInputs{}).body);
    full.osVersion =
        QString(int(kFeedbackLogBudgetBytes - 64 - base + utf8Size(QStringLiteral("--- recent logs ---\n"))),
                QLatin1Char('x'));
    const QString none = composeFeedbackReport(full).body;
    EXPECT_TRUE(none.endsWith(QStringLiteral("--- recent logs ---\n")));

    // Many distinct lines: at most the budget, newest kept.
    FeedbackReportInputs many;
    for (int i = 0; i < 5000; ++i)
        many.logs << feedbackLog(QStringLiteral("entry %1").arg(i));
    const QString bounded = composeFeedbackReport(many).body;
    EXPECT_LE(utf8Size(bounded), kFeedbackLogBudgetBytes);
    EXPECT_TRUE(bounded.endsWith(QStringLiteral("entry 4999\n")));
    const qsizetype taken = bounded.count(QStringLiteral("[info] entry"));
    EXPECT_GT(taken, 1000);
    EXPECT_LE(taken, kFeedbackLogLines);
}

TEST(FeedbackReport, LongReportIsCutAt60000Bytes) {
    FeedbackReportInputs in;
    in.platform = QStringLiteral("windows"); // the same cut on every platform
    // Three-byte characters so that the cut falls inside one.
    for (int i = 0; i < 400; ++i)
        in.issueLines << QStringLiteral("2026-03-05 08:00:00 [error] ") + QString(200, QChar(0x4E2D));
    const QString body = composeFeedbackReport(in).body;
    EXPECT_TRUE(body.endsWith(QStringLiteral("\n…(已截断)")));
    const QString mark = QStringLiteral("\n…(已截断)");
    // The cut character (one or two of its bytes kept) is one replacement character of three.
    EXPECT_LE(utf8Size(body), kFeedbackMaxBytes + 2 + utf8Size(mark));
    EXPECT_GE(utf8Size(body), kFeedbackMaxBytes - 2 + utf8Size(mark));
    EXPECT_LE(body.count(QChar::ReplacementCharacter), 1);
}
