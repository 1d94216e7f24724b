/*
 * Tests the records that hold the application's state, and the free helper functions around them,
 * without any window or running core. The filter tests copy one prepared state, set keywords and a
 * query, and compare list() with rows picked by index. Others check initial values, equality and
 * hashing, or feed tables of text to the helpers. Where ids or the current time matter, a fake is
 * installed for the length of the test, or the time is passed in as an argument.
 */
#include "l10n/app_localizations.h"
#include "models/app_state.h"
#include "models/ip_info.h"
#include "models/list_states.h"
#include "models/record_json.h"
#include "models/record_text.h"
#include "models/utils.h"
#include "models/view_state.h"
#include "models/work_records.h"
#include "support/test_support.h"

#include "json_literal.h"
#include "model_fakes.h"

#include <QRegularExpression>
#include <QSet>

#include <thread>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The time text is the same for each entry, so entries differ only by level and payload.
Log logLine(LogLevel level, const QString& payload) {
    return {level, payload, QStringLiteral("2024-01-01 00:00:00")};
}

// The network is "tcp" for each connection, which is what lets the query "TCP" find them all. The
// id joins host and address, so it stays non-empty even for a connection without a host.
TrackerInfo connection(const QString& host, const QString& ip, const QString& process,
                       const QList<QString>& chains) {
    TrackerInfo t;
    t.id = host + ip;
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = host;
    t.metadata.destinationIP = ip;
    t.metadata.process = process;
    t.chains = chains;
    return t;
}

} // namespace

TEST(IpInfo, FourAnswerShapes) {
    const Json a = j(R"({"ip": "203.0.113.9", "country_code": "DE", "extra": true})");
    // Values are taken exactly as sent: a leading blank, a lower-case country and an empty country
    // all pass, and extra keys are ignored.
    EXPECT_EQ(IpInfo::fromIpCountryCodeJson(a), (IpInfo{"203.0.113.9", "DE"}));
    EXPECT_EQ(IpInfo::fromIpCcJson(j(R"({"ip": " 1.1.1.1", "cc": ""})")), (IpInfo{" 1.1.1.1", ""}));
    EXPECT_EQ(IpInfo::fromQueryCountryCodeJson(j(R"({"query": "q", "countryCode": "jp"})")),
              (IpInfo{"q", "jp"}));
    EXPECT_EQ(IpInfo::fromIpCountryJson(j(R"({"ip": "i", "country": "US"})")), (IpInfo{"i", "US"}));

    // Pairs a reader function with a text it must refuse: another service's key name, a null
    // address, a number for the country, and a value that is no object. All of them end in the
    // same message, so callers cannot tell the causes apart.
    const std::pair<IpInfo (*)(const Json&), const char*> failing[] = {
        {&IpInfo::fromIpCcJson, R"({"ip": "203.0.113.9", "country_code": "DE"})"},
        {&IpInfo::fromIpCountryJson, R"({"ip": null, "country": "US"})"},
        {&IpInfo::fromIpCountryJson, R"({"ip": "i", "country": 7})"},
        {&IpInfo::fromQueryCountryCodeJson, R"([])"},
    };
    for (const auto& [reader, text] : failing) {
        try {
            reader(j(text));
            ADD_FAILURE() << text;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("invalid json"));
        }
    }
}

TEST(LogsState, FilterTable) {
    LogsState s;
    EXPECT_TRUE(s.list().isEmpty());
    // The payloads are chosen to overlap with level names: "warn" is part of the level of entry 1
    // and of the payload of entry 3, so one query exercises both routes.
    s.logs = {logLine(LogLevel::info, "Core started"), logLine(LogLevel::warning, "Slow DNS"),
              logLine(LogLevel::error, "dial failed"), logLine(LogLevel::debug, "a warn b")};
    struct Case {
        QList<QString> keywords;
        QString query;
        // Indexes into the prepared list, in the order in which the entries must come out.
        QList<int> shown;
    };
    // Keywords are joined by "and" and compared with the level name. An entry has one level, so
    // {"error", "info"} matches nothing, while a repeated "error" changes nothing. Keywords and
    // query must both match, hence the empty last row.
    const Case cases[] = {
        {{}, "", {0, 1, 2, 3}},      {{"error"}, "", {2}},
        {{"error", "info"}, "", {}}, {{"error", "error"}, "", {2}},
        {{}, "WARN", {1, 3}},     // the level name, and a payload
        {{}, "DIAL FAILED", {2}}, // payloads in any case
        {{}, " warn", {3}},       // untrimmed: no level name starts with a blank
        {{"Error"}, "", {}},      // keywords compare exactly
        {{"debug"}, "core", {}},
    };
    for (const auto& c : cases) {
        LogsState x = s;
        x.keywords = c.keywords;
        x.query = c.query;
        QList<Log> expected;
        for (int i : c.shown)
            expected.append(s.logs[i]);
        EXPECT_EQ(x.list(), expected) << c.query.toStdString() << " / " << c.keywords.join(',').toStdString();
    }
    LogsState other = s;
    // Keywords are kept as a list, so two states with the same words in another order are not
    // equal, although they filter alike.
    other.keywords = {"b", "a"};
    LogsState same = other;
    EXPECT_EQ(other, same);
    same.keywords = {"a", "b"};
    EXPECT_NE(other, same);
}

TEST(TrackerInfosState, FilterTable) {
    TrackerInfosState s;
    EXPECT_TRUE(s.list().isEmpty());
    // The second connection has no host, so a search by host must skip it without failing, and its
    // process name starts with a capital to test the letter case rule.
    s.trackerInfos = {connection("example.com", "93.184.216.34", "app.exe", {"ProxyA", "GroupB"}),
                      connection("", "10.0.0.1", "Other.exe", {"DIRECT"})};
    struct Case {
        QList<QString> keywords;
        QString query;
        QList<int> shown;
    };
    // A query may match host, address, process, network or the joined chains, in any letter case.
    // A keyword has to equal a chain name or the process name exactly, and all keywords must hold
    // for the same connection; ProxyA and DIRECT belong to different ones, so together they show
    // nothing.
    const Case cases[] = {
        {{}, "", {0, 1}},
        {{}, " EXAMPLE.com ", {0}},  // the host test trims
        {{}, " 93.184.216.34 ", {}}, // the address test does not
        {{}, "93.184.216.34", {0}},
        {{}, "agr", {0}}, // chains joined: "proxyagroupb"
        {{}, "other", {1}},
        {{}, "TCP", {0, 1}},
        {{"ProxyA"}, "", {0}},
        {{"app.exe"}, "", {0}},
        {{"proxya"}, "", {}}, // keywords are case-sensitive
        {{"ProxyA", "DIRECT"}, "", {}},
    };
    for (const auto& c : cases) {
        TrackerInfosState x = s;
        x.keywords = c.keywords;
        x.query = c.query;
        QList<TrackerInfo> expected;
        for (int i : c.shown)
            expected.append(s.trackerInfos[i]);
        EXPECT_EQ(x.list(), expected) << c.query.toStdString() << " / " << c.keywords.join(',').toStdString();
    }
}

TEST(ViewState, TuplesCallbacksAndSearch) {
    // Checked while compiling: tuples with different element types cannot be compared at all, even
    // where int and qint64 values would be equal.
    static_assert(!std::equality_comparable_with<VM2<int, QString>, VM2<qint64, QString>>);
    EXPECT_EQ((VM2<QList<int>, bool>{{1, 2}, true}), (VM2<QList<int>, bool>{{1, 2}, true}));
    EXPECT_NE((VM2<QList<int>, bool>{{1, 2}, true}), (VM2<QList<int>, bool>{{2, 1}, true}));
    EXPECT_EQ(text::toText(VM3<Mode, int, bool>{Mode::rule, 1, true}),
              QStringLiteral("VM3<Mode, int, bool>(a: Mode.rule, b: 1, c: true)"));
    EXPECT_EQ(recordHash(VM2<int, int>{1, 2}), recordHash(VM2<int, int>{1, 2}));

    // A callback is compared by identity, as the function inside has no equality of its own.
    // Copies of one callback are equal, so closing an opened search gives back the starting state.
    Callback<void(const QString&)> search = [](const QString&) {};
    AppBarSearchState closed{search, true, std::nullopt};
    EXPECT_NE(closed, closed.opened()); // absent query != empty query
    EXPECT_EQ(closed.opened().query, QString());
    EXPECT_EQ(closed.opened().closed(), closed);
    AppBarSearchState otherFunction{[](const QString&) {}, true, std::nullopt};
    EXPECT_NE(closed, otherFunction); // the same code made twice is another operation

    NavigationItem item{"icons/dashboard",
                        PageLabel::dashboard,
                        std::nullopt,
                        [](QWidget*) -> QWidget* { return nullptr; },
                        true,
                        {NavigationItemMode::desktop}};
    // The copy shares the builder callback, so it equals the original until its modes change.
    NavigationItem copy = item;
    EXPECT_EQ(item, copy);
    copy.modes = {NavigationItemMode::mobile};
    EXPECT_NE(item, copy);
    EXPECT_TRUE(text::toText(item).contains(QStringLiteral("builder: Closure")));

    const CommonMessage a = CommonMessage::make(QStringLiteral("Saved"));
    const CommonMessage b = CommonMessage::make(QStringLiteral("Saved"));
    EXPECT_NE(a.id, b.id);
    // 32 hexadecimal digits and 4 hyphens make 36 characters; the one at index 14 is the version
    // digit of a random UUID.
    EXPECT_EQ(a.id.size(), 36);
    EXPECT_EQ(a.id.at(14), QLatin1Char('4'));
    EXPECT_EQ(a.duration, std::chrono::seconds(3));

    // 2048 bytes come out as 2KB. The age text comes from the function passed in, so the result
    // does not depend on the clock.
    const FileInfo file{2048, DateTime::fromMicros(1)};
    EXPECT_EQ(file.getDesc([](const DateTime& t) { return QStringLiteral("age of %1").arg(t.micros); }),
              QStringLiteral("2KB  ·  age of 1"));
    // A fresh state counts as loading, which keeps "not looked up yet" apart from a finished
    // lookup that found nothing.
    EXPECT_TRUE(NetworkDetectionState{}.isLoading);
    EXPECT_FALSE(NetworkDetectionState{}.ipInfo);
}

TEST(AppState, Seed) {
    const AppState s = AppState::initial(Brightness::dark, 10);
    EXPECT_FALSE(s.runTime || s.localIp);
    EXPECT_EQ(s.coreStatus, CoreStatus::connecting);
    EXPECT_EQ(s.pageLabel, PageLabel::dashboard);
    EXPECT_EQ(s.brightness, Brightness::dark);
    EXPECT_EQ(s.version, 10);
    EXPECT_TRUE(s.logs.isEmpty() && s.requests.isEmpty() && s.traffics.isEmpty());
    // The three histories are bounded, and the initial state fixes their capacity: 1000 entries
    // for logs and requests, 30 for traffic samples.
    EXPECT_EQ(s.logs.maxLength(), 1000);
    EXPECT_EQ(s.requests.maxLength(), 1000);
    EXPECT_EQ(s.traffics.maxLength(), 30);
    EXPECT_EQ(s.totalTraffic, Traffic{});
    const AppState copy = s;
    EXPECT_EQ(copy, s);
    EXPECT_EQ(recordHash(copy), recordHash(s));
    EXPECT_TRUE(text::toText(s).startsWith(
        QStringLiteral("AppState(isInit: false, backBlock: false, pageLabel: "
                       "PageLabel.dashboard, sortNum: 0, viewSize: Size(width: 0.0")));
}

TEST(WorkRecords, SetupStateAndFriends) {
    // With no profile the state is still usable: standard overwriting, empty lists, and the DNS
    // switch exactly as passed in.
    const SetupState none = SetupState::forProfile(std::nullopt, true, defaultDns());
    EXPECT_FALSE(none.profileId || none.profileLastUpdateDate || none.script);
    EXPECT_EQ(none.overwriteType, OverwriteType::standard);
    EXPECT_TRUE(none.rules.isEmpty() && none.proxyGroups.isEmpty() && none.addedRules.isEmpty());
    EXPECT_TRUE(none.overrideDns);

    Profile p;
    p.id = ProfileId(8);
    p.overwriteType = OverwriteType::script;
    // -1500 microseconds is -1.5 milliseconds. Rounding down gives -2, where plain integer
    // division would cut towards zero and give -1.
    p.lastUpdateDate = DateTime::fromMicros(-1500);
    const SetupState script = SetupState::forProfile(p, false, defaultDns());
    EXPECT_EQ(script.profileId, ProfileId(8));
    EXPECT_EQ(script.profileLastUpdateDate, -2); // rounded down before 1970
    EXPECT_EQ(script.overwriteType, OverwriteType::script);
    // The overwrite type is copied from the profile, but the script itself is not filled in by
    // this call, even for the script type.
    EXPECT_FALSE(script.script);

    // Both maps hold the same entries, inserted in opposite order; neither equality nor the hash
    // may notice.
    ComputeGroupsState a, b;
    a.delayMap.insert("u1", {{"A", 1}});
    a.delayMap.insert("u2", {{"B", std::nullopt}});
    b.delayMap.insert("u2", {{"B", std::nullopt}});
    b.delayMap.insert("u1", {{"A", 1}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(recordHash(a), recordHash(b));

    MigrationData m;
    EXPECT_FALSE(m.configMap);
    m.configMap = j(R"({"appSetting": {}})");
    MakeRealProfileState make;
    make.rawConfig = j(R"({"rules": ["MATCH,DIRECT"]})");
    MakeRealProfileState other = make;
    EXPECT_EQ(make, other);
    // The JSON in the copy is a value of its own, so appending a rule leaves the first record as
    // it was and makes the two unequal.
    other.rawConfig["rules"].push_back("DOMAIN,a,DIRECT");
    EXPECT_NE(make, other);
}

TEST(Utils, TextAndLabelHelpers) {
    // The first argument is tried before the list, texts of blanks are skipped, and the winner is
    // returned trimmed. If nothing is left the result is an empty text.
    EXPECT_EQ(takeFirstValid(std::nullopt, {std::nullopt, QStringLiteral("  "), QStringLiteral(" b ")}),
              QStringLiteral("b"));
    EXPECT_EQ(takeFirstValid(QStringLiteral("\t"), {QStringLiteral(" ")}), QString());
    EXPECT_EQ(takeFirstValid(QStringLiteral(" a "), {QStringLiteral("b")}), QStringLiteral("a"));

    // Only a number in parentheses at the very end is counted up; anywhere else, or with letters
    // inside, a new "(1)" is appended. The last row is larger than a 64-bit integer, so the carry
    // has to work at any length.
    const std::pair<const char*, const char*> labels[] = {
        {"Work", "Work(1)"},        {"Work(1)", "Work(2)"},
        {"Work(123)", "Work(124)"}, {"(7)", "(8)"},
        {"a(99)", "a(100)"},        {"a(1)b", "a(1)b(1)"},
        {"a(x)", "a(x)(1)"},        {"n(999999999999999999999)", "n(1000000000000000000000)"}};
    for (const auto& [in, out] : labels)
        EXPECT_EQ(getOverwriteLabel(QString::fromUtf8(in)), QString::fromUtf8(out));

    // The encoded filename* form wins over plain filename even when it comes second, and a
    // malformed one falls back to the plain form. A semicolon inside quotes does not end the name,
    // and parameter names match in any letter case. The bytes E4 B8 AD are the UTF-8 form of the
    // character expected in that row.
    const std::pair<std::optional<QString>, std::optional<QString>> names[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("attachment; filename*=UTF-8''my%20file.yaml"), QStringLiteral("my file.yaml")},
        {QStringLiteral("attachment; filename=a.yaml"), QStringLiteral("a.yaml")},
        {QStringLiteral("attachment; filename=\"b;c.yaml\"; filename*=UTF-8''%E4%B8%AD.yaml"),
         QStringLiteral("中.yaml")},
        {QStringLiteral("attachment; FileName=\"q.yaml\""), QStringLiteral("q.yaml")},
        {QStringLiteral("attachment; filename*=plain; filename=p.yaml"), QStringLiteral("p.yaml")},
        {QStringLiteral("attachment"), std::nullopt},
    };
    for (const auto& [header, name] : names)
        EXPECT_EQ(getFileNameForDisposition(header), name);

    EXPECT_EQ(ua(QStringLiteral("1.2.3")),
              QStringLiteral("Ondril zentorra/v1.2.3 zivur-edazo Platform/windows"));
}

TEST(Utils, VersionsBackupNamesAndRandomTexts) {
    const struct {
        const char* a;
        const char* b;
        // Sign of the comparison of a with b: -1, 0 or 1. The loop also swaps the sides and
        // expects the opposite sign.
        int order;
    } versions[] = {{"1.2.3", "1.2.3+5", -1},    {"1.10", "1.9.9", 1}, {"2", "2.0.0", 0},
                    {"1.2.3+7", "1.2.3+10", -1}, {"3.0.0.9", "3", 0},  {"0.9", "1", -1}};
    // Parts compare as numbers, so 1.10 is above 1.9.9 and build 7 is below build 10. Missing
    // parts count as zero, a fourth part is ignored, and a version without a build number comes
    // before the same one with it.
    for (const auto& v : versions) {
        EXPECT_EQ(compareVersions(QString::fromUtf8(v.a), QString::fromUtf8(v.b)), v.order)
            << v.a << " " << v.b;
        EXPECT_EQ(compareVersions(QString::fromUtf8(v.b), QString::fromUtf8(v.a)), -v.order)
            << v.b << " " << v.a;
    }
    for (const char* bad : {"1.x", "v1.2", "1.2+beta", ""})
        EXPECT_THROW(compareVersions(QString::fromUtf8(bad), QStringLiteral("1.0")), FormatError) << bad;

    EXPECT_EQ(getBackupFileName(QDate(2025, 1, 5)), QStringLiteral("Ondril zentorra_backup_2025-01-05.zip"));

    // The fixed 4 is the UUID version, and the group after it must start with 8, 9, a or b, which
    // marks the variant.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> uuids;
    for (int i = 0; i < 200; ++i) {
        const QString u = uuidV4();
        EXPECT_TRUE(uuid.match(u).hasMatch()) << u.toStdString();
        uuids.insert(u);
    }
    EXPECT_EQ(uuids.size(), 200);

    // Both extremes start outside the expected range of 20 to 200, so the first text replaces
    // them.
    int shortest = 1000, longest = 0;
    bool sawAscii = false, sawIdeograph = false;
    for (int i = 0; i < 300; ++i) {
        const QString text = generateRandomString();
        shortest = std::min(shortest, int(text.size()));
        longest = std::max(longest, int(text.size()));
        for (QChar c : text) {
            // The limit of 128 is needed because isLetterOrNumber also accepts ideographs and
            // accented letters, which would then count as ASCII.
            const bool ascii = c.unicode() < 128 && c.isLetterOrNumber();
            const bool ideograph = c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
            ASSERT_TRUE(ascii || ideograph) << int(c.unicode());
            sawAscii |= ascii;
            sawIdeograph |= ideograph;
        }
    }
    EXPECT_GE(shortest, 20);
    EXPECT_LE(longest, 200);
    // 300 texts of at least 20 characters give 6000 or more draws, so both kinds are practically
    // certain to appear.
    EXPECT_TRUE(sawAscii && sawIdeograph);
}

TEST(Utils, HowLongAgoAndWhetherBeforeNow) {
    const AppLocalizations& l10n = currentAppLocalizations();
    // Times are in microseconds, so the unit constants are scaled to match DateTime::fromMicros.
    constexpr qint64 kSecond = 1'000'000, kHour = 3600 * kSecond, kDay = 24 * kHour;
    const qint64 now = 1'736'000'000LL * kSecond;
    // The rows sit close to the steps between units. 364 days is still told in months, and 364 /
    // 30 gives 12; 730 days is exactly two years of 365. A time in the future reads as "Just now"
    // instead of a negative age.
    const std::pair<qint64, QString> ages[] = {
        {59 * kSecond, QStringLiteral("Just now")},    {61 * kSecond, QStringLiteral("1 minute ago")},
        {23 * kHour, QStringLiteral("23 hours ago")},  {29 * kDay, QStringLiteral("29 days ago")},
        {364 * kDay, QStringLiteral("12 months ago")}, {730 * kDay, QStringLiteral("2 years ago")},
        {-kHour, QStringLiteral("Just now")}};
    for (const auto& [ago, text] : ages)
        EXPECT_EQ(getLastUpdateTimeDesc(DateTime::fromMicros(now - ago), now, l10n), text) << ago;

    // isBeforeNow takes no time argument, so the clock has to be replaced before it is called. The
    // comparison is strict: the present moment itself is not before now.
    qvtest::FakeClock clock(now);
    EXPECT_TRUE(isBeforeNow(DateTime::fromMicros(now - 1)));
    EXPECT_FALSE(isBeforeNow(DateTime::fromMicros(now)));
    EXPECT_FALSE(isBeforeNow(DateTime::fromMicros(now + kSecond)));
}

TEST(ModelServices, AWorkerThreadUsesItsOwnIdSource) {
    qvtest::FakeModelServices fakes(10);
    EXPECT_EQ(Rule::parse(QStringLiteral("DOMAIN,a,b")).id, RuleId(10));
    qint64 workerIds = 0;
    std::thread worker([&] {
        // The generator is declared before the scope that refers to it, so it is destroyed after
        // it and the callback never outlives its source.
        Snowflake own; // a generator of the worker's own, as background work runs
        ThreadIdSource scope([&own] { return own.id(); });
        workerIds = Rule::parse(QStringLiteral("DOMAIN,a,b")).id.value();
    });
    // The join must come before workerIds is read, as it is what makes the worker's write visible
    // to this thread.
    worker.join();
    // Had the worker used the installed counter, it would have received 11, far below this bound.
    EXPECT_GE(workerIds, 4096); // from the worker's generator, not the installed counter
    // The count goes straight from 10 to 11, so the worker took nothing from it and its own source
    // did not replace this thread's.
    EXPECT_EQ(Rule::parse(QStringLiteral("DOMAIN,a,b")).id, RuleId(11));
}
