/*
 * Checks the records that carry the core's data: proxy groups, delays, providers, traffic,
 * connections and log lines. Most tests read a literal with fromJson, look at the fields, and
 * confirm what is written back and which inputs throw FormatError. The group tests go further:
 * ProxiesData::toGroups turns the core's flat map into ordered groups, and the compute functions
 * follow selections through a GroupIndex to a final proxy, whose delay is then looked up by test
 * URL.
 */
#include "models/core_payloads.h"
#include "models/record_json.h"
#include "models/utils.h"

#include "json_literal.h"
#include "model_fakes.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;

namespace {

// Builds a group whose members carry the placeholder type "ss" and no selection of their own, so a
// nested group is recognised by its name in the group list and not by its member entry.
Group group(GroupType type, const QString& name, const QList<QString>& members, std::optional<QString> now,
            std::optional<QString> testUrl = std::nullopt) {
    Group g;
    g.type = type;
    g.name = name;
    for (const auto& m : members)
        g.all.append(Proxy{m, "ss", std::nullopt});
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    return g;
}

} // namespace

TEST(CoreGroup, ReadsAndWritesTheCoreForm) {
    // "Selector" is read but "select" is written, and the round trip below shows that the reader
    // takes both spellings. The unknown key "extra" is ignored, and the missing members and icon
    // become empty.
    const Group g = Group::fromJson(j(R"({"type": "Selector", "name": "G", "now": "A", "extra": 1})"));
    EXPECT_EQ(g.type, GroupType::Selector);
    EXPECT_TRUE(g.all.isEmpty());
    EXPECT_EQ(g.icon, QString());
    EXPECT_EQ(json::dump(g.toJson()),
              R"({"type":"select","all":[],"now":"A","hidden":null,"testUrl":null,"icon":"","name":"G"})");
    EXPECT_EQ(Group::fromJson(g.toJson()), g);
    // These fail in turn on a missing type, an unknown type, a missing name and a member that is
    // text instead of an object.
    for (const char* bad : {R"({"name": "G"})", R"({"type": "Smart", "name": "G"})", R"({"type": "select"})",
                            R"({"type": "select", "name": "G", "all": ["A"]})"})
        EXPECT_THROW(Group::fromJson(j(bad)), FormatError) << bad;
}

TEST(CoreGroup, EffectiveSelection) {
    const Group selector = group(GroupType::Selector, "S", {"A", "B"}, "B");
    // For a Selector the caller's choice wins while it names a member. "C" is not a member of S,
    // so the group's own "B" is used, and an empty choice does the same.
    EXPECT_EQ(selector.getCurrentSelectedName("A"), QStringLiteral("A"));
    EXPECT_EQ(selector.getCurrentSelectedName("C"), QStringLiteral("B"));
    EXPECT_EQ(selector.getCurrentSelectedName(""), QStringLiteral("B"));
    // With no members there is nothing to check the choice against, so it is kept even though
    // "now" is set.
    EXPECT_EQ(group(GroupType::Selector, "S", {}, "B").getCurrentSelectedName("C"), QStringLiteral("C"));
    EXPECT_EQ(group(GroupType::Selector, "S", {"A"}, std::nullopt).getCurrentSelectedName("C"), QString());
    // A URLTest group picks for itself, so its "now" beats the caller's choice. The choice counts
    // when "now" is absent, or empty as in the Fallback case below.
    EXPECT_EQ(group(GroupType::URLTest, "U", {"A", "B"}, "B").getCurrentSelectedName("A"),
              QStringLiteral("B"));
    EXPECT_EQ(group(GroupType::URLTest, "U", {"A", "B"}, std::nullopt).getCurrentSelectedName("A"),
              QStringLiteral("A"));
    EXPECT_EQ(group(GroupType::Fallback, "F", {"A", "B"}, "").getCurrentSelectedName("A"),
              QStringLiteral("A"));

    const QList<Group> list{selector, group(GroupType::Relay, "S", {}, std::nullopt)};
    // Two groups share the name "S", and the first in the list is returned.
    EXPECT_EQ(getGroup(list, "S")->type, GroupType::Selector);
    EXPECT_FALSE(getGroup(list, "T"));
}

TEST(ProxiesData, BuildsGroupsInCoreOrder) {
    // The "all" list decides the order of the groups, not the order of the map. "DIRECT" and "A"
    // are no groups, and "Missing" has no entry, so they yield nothing.
    const ProxiesData data = ProxiesData::fromJson(j(R"({
        "proxies": {
            "A": {"name": "A", "type": "Shadowsocks"},
            "B": {"name": "B", "type": "Vmess", "history": []},
            "Auto": {"name": "Auto", "type": "URLTest", "all": ["A", "Gone", "B"], "now": "A", "testUrl": "https://t/"},
            "GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["Auto", "A"], "now": "Auto", "hidden": true},
            "lower": {"name": "lower", "type": "selector", "all": ["A"]},
            "DIRECT": {"name": "DIRECT", "type": "Direct"}},
        "all": ["GLOBAL", "DIRECT", "A", "Missing", "Auto", "lower"]})"));
    const QList<Group> groups = data.toGroups();
    ASSERT_EQ(groups.size(), 2); // "selector" in lower case is no group name of the core
    EXPECT_EQ(groups[0].name, QStringLiteral("GLOBAL"));
    EXPECT_EQ(groups[0].hidden, true);
    ASSERT_EQ(groups[0].all.size(), 2);
    // A member that is itself a group carries its own current selection, here "A" taken from the
    // entry of "Auto".
    EXPECT_EQ(groups[0].all[0], (Proxy{"Auto", "URLTest", "A"}));
    EXPECT_EQ(groups[1].name, QStringLiteral("Auto"));
    EXPECT_EQ(groups[1].testUrl, QStringLiteral("https://t/"));
    EXPECT_EQ(groups[1].all.size(), 2); // "Gone" has no entry
    EXPECT_EQ(groups[1].all[1].name, QStringLiteral("B"));

    EXPECT_TRUE(ProxiesData{}.toGroups().isEmpty());
    EXPECT_THROW(ProxiesData::fromJson(j(R"({"proxies": [], "all": []})")), FormatError);
    EXPECT_THROW(ProxiesData::fromJson(j(R"({"proxies": {}, "all": [1]})")), FormatError);
    EXPECT_THROW(ProxiesData::fromJson(j(R"({"all": []})")), FormatError);
    EXPECT_EQ(ProxiesData::fromJson(data.toJson()), data);
}

TEST(DelayState, OrderTable) {
    QList<DelayState> states{{120, false}, {0, false}, {-1, false}, {35, false}, {0, true}, {-5, false}};
    std::sort(states.begin(), states.end(),
              [](const DelayState& a, const DelayState& b) { return a.compareTo(b) < 0; });
    // Measured delays come first in ascending order, then the zeros, with the true flag ahead of
    // the false one, and then the negative values, also ascending. Sorting by the bare number
    // would put -5 first.
    EXPECT_EQ(states, (QList<DelayState>{
                          {35, false}, {120, false}, {0, true}, {0, false}, {-5, false}, {-1, false}}));
    EXPECT_EQ((DelayState{7, true}.compareTo({7, true})), 0);
    // Between negative values the number decides before the flag, so -2 without the flag still
    // precedes -1 with it.
    EXPECT_LT((DelayState{-2, false}.compareTo({-1, true})), 0);
}

TEST(DelayState, NestedGroupsResolveAndCyclesEnd) {
    // "Outer" contains the group "Inner", which has a test URL with blanks around it. The last
    // three groups select one another or themselves, so following them never reaches a plain
    // proxy.
    const QList<Group> groups{
        group(GroupType::Selector, "Outer", {"Inner", "A"}, "A"),
        group(GroupType::URLTest, "Inner", {"B", "C"}, "C", QStringLiteral(" https://inner/ ")),
        group(GroupType::Selector, "Loop1", {"Loop2"}, "Loop2"),
        group(GroupType::Selector, "Loop2", {"Loop1"}, "Loop1"),
        group(GroupType::Selector, "Self", {"Self"}, "Self"),
    };
    const GroupIndex index(groups);
    const OrderedMap<QString, QString> selected{{"Outer", "Inner"}};
    // The selected map overrides the "now" of "Outer", so the walk goes Outer, Inner, C. The test
    // URL comes from "Inner" and is returned with its blanks.
    const SelectedProxyState real = computeRealSelectedProxyState("Outer", index, selected);
    EXPECT_EQ(real, (SelectedProxyState{"C", true, QStringLiteral(" https://inner/ ")}));
    // A name that is no group resolves to itself, without a test URL. These calls pass the plain
    // list, so both the list and the index are accepted.
    EXPECT_EQ(computeRealSelectedProxyState("A", groups, selected),
              (SelectedProxyState{"A", true, std::nullopt}));
    EXPECT_EQ(computeRealSelectedProxyState("", groups, selected),
              (SelectedProxyState{"", false, std::nullopt}));
    // Groups that select each other end the walk instead of looping for ever.
    EXPECT_EQ(computeRealSelectedProxyState("Loop1", index, {}).proxyName, QStringLiteral("Loop1"));
    EXPECT_EQ(computeRealSelectedProxyState("Self", index, {}).proxyName, QStringLiteral("Self"));

    DelayMap delays;
    // The delay of C is stored under the URL without blanks, while the group holds it with them.
    delays.insert("https://inner/", {{"C", 80}, {"A", 10}});
    delays.insert("https://default/", {{"A", 20}, {"B", std::nullopt}});
    // "Outer" resolves to C and the URL of "Inner", which is trimmed for the lookup and finds 80.
    // The default URL would give no entry for C.
    EXPECT_EQ(computeProxyDelayState(delays, index, "Outer", selected, "https://default/"),
              (DelayState{80, true}));
    EXPECT_EQ(computeProxyDelayState(delays, index, "A", selected, " https://default/"),
              (DelayState{20, true}));
    // B has an entry without a value under the default URL, which reads as 0. "Loop2" below has no
    // entry at all and gives the same result.
    EXPECT_EQ(computeProxyDelayState(delays, index, "B", selected, "https://default/"),
              (DelayState{0, true}));
    EXPECT_EQ(computeProxyDelayState(delays, index, "Loop2", {}, "https://default/"), (DelayState{0, true}));
}

TEST(ExternalProvider, ReadsTheCoreForm) {
    const ExternalProvider p = ExternalProvider::fromJson(j(R"({"name": "ads", "type": "Rule", "count": 12.9,
        "vehicle-type": "HTTP", "update-at": "2024-05-01T10:00:00.5+02:00"})"));
    // The fractional count 12.9 is cut to 12, not rounded to 13.
    EXPECT_EQ(p.count, 12);
    EXPECT_FALSE(p.subscriptionInfo);
    EXPECT_FALSE(p.path);
    // The offset is applied and the fraction kept: 10:00:00.5 at +02:00 is 08:00:00.5 UTC, counted
    // here in microseconds.
    EXPECT_EQ(p.updateAt.micros, 1714550400500000LL);
    EXPECT_EQ(p.updatingKey(), QStringLiteral("provider_ads"));

    const ExternalProvider q = ExternalProvider::fromJson(j(R"({"name": "n", "type": "Proxy", "count": 1,
        "vehicle-type": "File", "update-at": "2024-05-01T10:00:00Z", "subscription-info": {"Total": 5, "Upload": null}})"));
    // The capitalised keys are accepted, and null or missing amounts become 0. Writing uses
    // lower-case keys.
    EXPECT_EQ(q.subscriptionInfo, (SubscriptionInfo{0, 0, 5, 0}));
    EXPECT_EQ(q.toJson()["subscription-info"], j(R"({"upload":0,"download":0,"total":5,"expire":0})"));
    // The failures are a missing count, a date that cannot be read, and a number where the
    // subscription object belongs.
    for (const char* bad :
         {R"({"name": "n", "type": "t", "vehicle-type": "v", "update-at": "2024-05-01T10:00:00Z"})",
          R"({"name": "n", "type": "t", "count": 1, "vehicle-type": "v", "update-at": "soon"})",
          R"({"name": "n", "type": "t", "count": 1, "vehicle-type": "v", "update-at": "2024-05-01",
                                "subscription-info": 3})"})
        EXPECT_THROW(ExternalProvider::fromJson(j(bad)), FormatError) << bad;
}

TEST(Traffic, FormattingAndTexts) {
    struct Case {
        double bytes;
        const char* shown;
    };
    // Units step at 1024, so 1000 stays in bytes. 1126 / 1024 is about 1.0996 and shows as 1.1,
    // while a whole result drops its decimal. TB is the last unit, so 1024 times 1024 GB times
    // 1024 more stays "1024TB".
    const Case cases[] = {
        {0, "0B"},       {1023, "1023B"},  {1024, "1KB"},      {1126, "1.1KB"},
        {1536, "1.5KB"}, {1048576, "1MB"}, {1572864, "1.5MB"}, {1125899906842624.0, "1024TB"},
        {1000, "1000B"}};
    for (const auto& c : cases)
        EXPECT_EQ(traffic(c.bytes).show(), QString::fromUtf8(c.shown)) << c.bytes;
    EXPECT_EQ(traffic(1536), (TrafficShow{"1.5", "KB"}));

    const Traffic t{1536, 0};
    EXPECT_EQ(t.desc(), QStringLiteral("1.5KB ↑ 0B ↓"));
    EXPECT_EQ(t.speedText(), QStringLiteral("↑ 1.5KB/s   ↓ 0B/s"));
    EXPECT_EQ(t.speed(), 1536);
    // A null or missing direction counts as 0, and the next case shows that fractions are kept.
    EXPECT_EQ(Traffic::fromJson(j(R"({"up": null})")), Traffic{});
    EXPECT_EQ(Traffic::fromJson(j(R"({"up": 2, "down": 0.5})")), (Traffic{2, 0.5}));
}

TEST(TrackerInfo, ReadsAndDescribesAConnection) {
    const TrackerInfo t = TrackerInfo::fromJson(j(R"({"id": "c1", "start": "2024-05-01T10:00:00Z",
        "metadata": {"network": "tcp", "destinationIP": "1.2.3.4", "destinationPort": "443", "uid": null,
                     "dnsMode": "fake-ip", "sourceGeoIP": null},
        "chains": ["DIRECT"], "rule": "Match", "rulePayload": "", "upload": 10.7, "downloadSpeed": null})"));
    // Totals and speeds differ when absent: a missing download total becomes 0, but a null speed
    // stays without a value.
    EXPECT_EQ(t.upload, 10);
    EXPECT_EQ(t.download, 0);
    EXPECT_FALSE(t.downloadSpeed);
    EXPECT_EQ(t.metadata.dnsMode, DnsMode::fakeIp);
    EXPECT_EQ(t.desc(), QStringLiteral("tcp://1.2.3.4:443"));
    TrackerInfo h = t;
    h.metadata.host = QStringLiteral("h");
    // With both a host and an address the text joins them with a slash; an empty part takes its
    // slash with it. The port is shown even when both are empty.
    EXPECT_EQ(h.desc(), QStringLiteral("tcp://h/1.2.3.4:443"));
    h.metadata.host.clear();
    h.metadata.destinationIP.clear();
    EXPECT_EQ(h.desc(), QStringLiteral("tcp://:443"));
    EXPECT_EQ(TrackerInfo::fromJson(t.toJson()), t);
    // The writer emits the complete metadata set, although the literal above supplied six keys.
    EXPECT_EQ(t.toJson()["metadata"].size(), 17u);

    struct P {
        const char* process;
        qint64 uid;
        const char* text;
    };
    // A uid of 0 counts as unknown and is left out, while a real uid stands in parentheses even
    // without a process name.
    for (const P& p : {P{"", 501, "(501)"}, P{"app.exe", 0, "app.exe"}, P{"app.exe", 501, "app.exe(501)"}}) {
        TrackerInfo x = t;
        x.metadata.process = QString::fromUtf8(p.process);
        x.metadata.uid = p.uid;
        EXPECT_EQ(x.progressText(), QString::fromUtf8(p.text));
    }
    // In turn: an unreadable start, an unknown DNS mode, a chain entry that is no text, and a
    // missing id.
    for (
        const char* bad :
        {R"({"id": "c", "start": "x", "metadata": {}, "chains": [], "rule": "", "rulePayload": ""})",
         R"({"id": "c", "start": "2024-05-01T10:00:00Z", "metadata": {"dnsMode": "dns"}, "chains": [], "rule": "",
              "rulePayload": ""})",
         R"({"id": "c", "start": "2024-05-01T10:00:00Z", "metadata": {}, "chains": [1], "rule": "", "rulePayload": ""})",
         R"({"start": "2024-05-01T10:00:00Z", "metadata": {}, "chains": [], "rule": "", "rulePayload": ""})"})
        EXPECT_THROW(TrackerInfo::fromJson(j(bad)), FormatError) << bad;
}

TEST(LogRecord, StampsTheMomentOfReading) {
    const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    // The fake clock takes microseconds, so the milliseconds are multiplied by 1000. Building the
    // moment from local time keeps the expected text the same in any time zone.
    qvtest::FakeClock clock{local.toMSecsSinceEpoch() * 1000};
    const Log read =
        Log::fromJson(j(R"({"LogLevel": "warning", "Payload": "p", "dateTime": "1999-01-01 00:00:00"})"));
    // The "dateTime" in the input is ignored in favour of the clock, and the 250 milliseconds are
    // dropped from the stamp. A log written and read again therefore gets a new time.
    EXPECT_EQ(read, (Log{LogLevel::warning, "p", "2024-03-05 14:07:09"}));
    EXPECT_EQ(Log::fromJson(j(R"({})")), (Log{LogLevel::info, "", "2024-03-05 14:07:09"}));
    EXPECT_THROW(Log::fromJson(j(R"({"LogLevel": "warn"})")), FormatError);
    EXPECT_EQ(Log::app("x"), (Log{LogLevel::info, "x", "2024-03-05 14:07:09"}));
    EXPECT_EQ(json::dump(read.toJson()),
              R"({"LogLevel":"warning","Payload":"p","dateTime":"2024-03-05 14:07:09"})");
    EXPECT_EQ(showFull(DateTime::fromMicros(QDateTime(QDate(2025, 1, 5), QTime(7, 8, 9)).toMSecsSinceEpoch() *
                                            1000)),
              QStringLiteral("2025-01-05 07:08:09"));
}

TEST(Delay, ReadsAndWrites) {
    // The value is cut toward zero, so -1.5 gives -1 and not -2. A missing value stays absent, but
    // a missing URL throws.
    EXPECT_EQ(Delay::fromJson(j(R"({"name": "A", "url": "u", "value": -1.5})")), (Delay{"A", "u", -1}));
    EXPECT_EQ(Delay::fromJson(j(R"({"name": "A", "url": "u"})")).value, std::nullopt);
    EXPECT_EQ(json::dump(Delay{"A", "u", std::nullopt}.toJson()), R"({"name":"A","url":"u","value":null})");
    EXPECT_THROW(Delay::fromJson(j(R"({"name": "A"})")), FormatError);
}
