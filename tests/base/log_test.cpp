#include "base/redact.h"
#include "models/core_payloads.h"
#include "models/issue_log.h"
#include "models/print.h"

#include "redact/redact.h"
#include "support/redact_cases.h"
#include "support/test_support.h"

#include <QFile>
#include <QLoggingCategory>
#include <QThread>

using namespace qv;

TEST(RedactTest, MasksSecretsAndKeepsTheRest) {
    const std::vector<std::pair<QString, QString>> table{
        // Subscription ids in "/s/" paths: eight or more letters and digits.
        {"https://p.example/s/abcdefg", "https://p.example/s/abcdefg"},
        {"https://p.example/s/abcDEF12/profile?x=1", "https://p.example/s/***/profile?x=1"},
        // Query values, the name in its own case; the value ends at "&", "#" or white space.
        {"https://h/api?Token=abc123&lang=en", "https://h/api?Token=***&lang=en"},
        {"get /x?access_token=T0k#frag done", "get /x?access_token=***#frag done"},
        {"verify=123456 auth_data=a.b.c&auth=zz", "verify=*** auth_data=***&auth=***"},
        {"?apikey=K1&client_secret=S2&password=p%20w", "?apikey=***&client_secret=***&password=***"},
        // Bearer credentials of eight or more characters, the word in any case.
        {"Bearer abc", "Bearer abc"},
        {"Bearer  ab.cd_ef|gh-ij next", "Bearer  *** next"},
        {"bearer abcdefghijkl", "bearer ***"},
        // URL user information, Authorization headers, the device header.
        {"socks5://user:pa55@1.2.3.4:1080/x", "socks5://***@1.2.3.4:1080/x"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
        {"{\"authorization\":\"Bearer abc\",\"a\":1}", "{\"authorization\":\"***\",\"a\":1}"},
        {"X-OB-Device: v1;0123456789abcdef0123456789abcdef;windows;PC-1;1.4.2", "X-OB-Device: ***"},
        {"header v1;0123456789abcdef0123456789abcdef;windows", "header v1;***;windows"},
        // Token tails in base64, passwords holding "@", credential members of JSON and YAML text.
        {"Bearer abc+def/ghi==", "Bearer ***"},
        {"http://u:p@ss@host:80/x", "http://***@host:80/x"},
        {"{\"password\": \"hunter22\", \"port\": 1}", "{\"password\": \"***\", \"port\": 1}"},
        {"  secret: s3cr3t", "  secret: ***"},
        // Nothing to mask.
        {"GET https://example.com/path?a=1 took 20 ms", "GET https://example.com/path?a=1 took 20 ms"},
        {"", ""},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(redactSecrets(in).toStdString(), out.toStdString());
}

TEST(RedactTest, TheSharedTableOfForms) {
    for (const auto& c : redacttest::redactCases()) {
        EXPECT_EQ(redactSecrets(QString::fromStdString(c.in)).toStdString(), c.out) << c.in;
        // A masked line masked again is unchanged.
        EXPECT_EQ(redactSecrets(QString::fromStdString(c.out)).toStdString(), c.out) << c.in;
    }
}

// A part of a text copies as the part of the masked whole that it covers: the secret is told by the whole,
// and one the part covers only in part comes as its whole mask.
TEST(RedactTest, APartIsThePartOfTheMaskedWhole) {
    for (const auto& c : redacttest::redactCases())
        EXPECT_EQ(redact::redactPart(c.in, 0, c.in.size()), c.out) << c.in;
    const QString text = QStringLiteral("日志 fetch ?token=абв123&lang=en by http://u:pw@host:80/x");
    const auto part = [&](const QString& from, const QString& upTo) {
        const qsizetype at = text.indexOf(from);
        return redactSecretsOfPart(text, at, text.indexOf(upTo, at) + upTo.size());
    };
    EXPECT_EQ(part("абв123", "абв123"), "***");
    EXPECT_EQ(part("в1", "в1"), "***");
    EXPECT_EQ(part("token", "абв"), "token=***");
    EXPECT_EQ(part("日志", "?"), "日志 fetch ?");
    EXPECT_EQ(part("123", "by"), "***&lang=en by");
    EXPECT_EQ(part("u:", "host"), "***@host");
    EXPECT_EQ(part("pw", "pw"), "***");
    EXPECT_EQ(redactSecretsOfPart(text, 0, text.size()), redactSecrets(text));
    EXPECT_EQ(redactSecretsOfPart(text, 5, 5), QString());
}

TEST(RedactTest, LinesAreMadeWholeBeforeMasking) {
    // The core's error output arrives in reads that may cut a secret in two; masking waits for the line.
    QStringList logged;
    const auto sink = [&](std::string_view line) {
        logged << redactSecrets(QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    qv::redact::LineAssembler lines(32);
    lines.feed("fetch https://h/x?tok", sink);
    EXPECT_TRUE(logged.isEmpty());
    lines.feed("en=abc123 done\r\nnext ", sink);
    lines.feed(std::string(40, 'a'), sink); // an endless line comes out in bounded pieces
    lines.finish(sink);
    EXPECT_EQ(logged, QStringList({"fetch https://h/x?token=*** done", "next " + QString(27, 'a'),
                                   QString(13, 'a')}));
}

namespace {
struct Captured {
    QList<std::pair<LogLevel, QString>> lines;
};
} // namespace

TEST(CommonPrintTest, LinesReachTheInAppLogOnlyAfterAttach) {
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.app=false"));
    Captured got;
    commonPrint().log(QStringLiteral("early"));
    commonPrint().attach([&](const Log& entry) {
        got.lines.append({entry.logLevel, entry.payload});
        EXPECT_EQ(entry.dateTime.size(), 19);
    });
    commonPrint().log(QStringLiteral("fetch https://h/s/abcdefgh123?token=x"), LogLevel::warning);
    commonPrint().log(QStringLiteral("[TUN-DIAG] up"));
    std::unique_ptr<QThread> worker(
        QThread::create([] { commonPrint().log(QStringLiteral("from a worker")); }));
    worker->start();
    worker->wait();
    commonPrint().detach();
    commonPrint().log(QStringLiteral("late"));
    QLoggingCategory::setFilterRules(QString());

    using Lines = QList<std::pair<LogLevel, QString>>;
    EXPECT_EQ(got.lines, (Lines{{LogLevel::warning, "[APP] fetch https://h/s/***?token=***"},
                                {LogLevel::info, "[APP] [TUN-DIAG] up"}}));
}

namespace {

Log entry(LogLevel level, const QString& payload) {
    return Log{level, payload, QString()};
}

class IssueLogTest : public ::testing::Test {
protected:
    QString file() const { return home.file(QString::fromLatin1(ZentorraIssueLog::kFileName)); }
    QStringList fileLines() const {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    void writeFile(const QStringList& lines) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    // A line stamped ageSecs before the fake clock's now.
    QString stamped(qint64 ageSecs, const QString& text) const {
        return ZentorraIssueLog::timestamp(
                   QDateTime::fromMSecsSinceEpoch(clock.nowMillis() - ageSecs * 1000)) +
               QStringLiteral(" [warning] ") + text;
    }

    qvtest::FakeClock clock{1'772'697'849'000'000LL}; // 2026-03-05
    qvtest::TempHome home;
    ZentorraIssueLog log;
};

} // namespace

TEST_F(IssueLogTest, LineFormatAndOneAppendPerBurst) {
    qvtest::run(log.load(home.path()));
    const QString now = ZentorraIssueLog::timestamp(QDateTime::fromMSecsSinceEpoch(clock.nowMillis()));
    EXPECT_EQ(now.size(), ZentorraIssueLog::kTimestampLength);
    for (int i = 0; i < 10; ++i) {
        log.add(entry(LogLevel::warning, QStringLiteral("w%1 Bearer abcdefghij").arg(i)));
        clock.advance(100);
    }
    EXPECT_TRUE(fileLines().isEmpty());
    EXPECT_EQ(log.lines().first(), now + QStringLiteral(" [warning] w0 Bearer ***"));
    clock.advance(4000); // 5 s after the first line
    EXPECT_EQ(fileLines().size(), 10);
    log.add(entry(LogLevel::error, QStringLiteral("e")));
    clock.advance(5000);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" [error] e")));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(IssueLogTest, LoadKeepsTheLastRecentLines) {
    QStringList lines;
    lines << stamped(3 * 24 * 3600, QStringLiteral("three days old")) << QStringLiteral("no time stamp here");
    for (int i = 0; i < 1000; ++i)
        lines << stamped(3600, QStringLiteral("line %1").arg(i));
    writeFile(lines);
    log.add(entry(LogLevel::warning, QStringLiteral("before load")));
    qvtest::run(log.load(home.path()));
    ASSERT_EQ(log.lines().size(), ZentorraIssueLog::kRingSize);
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("line 201")));
    EXPECT_TRUE(log.lines().last().endsWith(QStringLiteral("before load")));

    // The line added before the load is written once, by the first flush that runs after the load.
    clock.advance(5000);
    EXPECT_EQ(fileLines().size(), 1003);
    log.add(entry(LogLevel::warning, QStringLiteral("after load")));
    clock.advance(5000);
    const QStringList after = fileLines();
    EXPECT_EQ(after.size(), 1004);
    EXPECT_EQ(after.filter(QStringLiteral("before load")).size(), 1);

    // A second load in the run does nothing.
    writeFile({stamped(10, QStringLiteral("new"))});
    qvtest::run(log.load(home.path()));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("new")).isEmpty());
}

TEST_F(IssueLogTest, OldAndUnstampedFileLinesAreNotLoaded) {
    writeFile({stamped(3 * 24 * 3600, QStringLiteral("old")), QStringLiteral("garbage"),
               stamped(60, QStringLiteral("fresh"))});
    qvtest::run(log.load(home.path()));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("fresh")));
}

TEST_F(IssueLogTest, RingBoundAndAgeLimit) {
    for (int i = 0; i < 805; ++i)
        log.add(entry(LogLevel::warning, QString::number(i)));
    ASSERT_EQ(log.lines().size(), 800);
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(" 5")));
    clock.advance(49LL * 3600 * 1000);
    log.add(entry(LogLevel::error, QStringLiteral("now")));
    EXPECT_EQ(log.lines().size(), 800);
    EXPECT_EQ(log.recent().size(), 1); // the older lines stay in the ring but are not recent
}

TEST_F(IssueLogTest, FileOverTheLimitIsReplacedByTheRing) {
    // A file just under the limit: the next append takes it over.
    const QString filler(1023, QLatin1Char('x'));
    QStringList big;
    for (int i = 0; i < 1024; ++i)
        big << filler;
    writeFile(big);                     // 1024 * 1024 bytes
    qvtest::run(log.load(home.path())); // none of these lines has a time stamp
    EXPECT_TRUE(log.lines().isEmpty());
    log.add(entry(LogLevel::warning, QStringLiteral("tips it over")));
    clock.advance(5000);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("tips it over")));
}
