/*
 * Turns small hand-written core reports into groups and checks which groups appear, which members
 * they hold and in what order. Each test builds its report from JSON text plus the core's name
 * order, adds measured delays and user selections where ranking needs them, and passes them on as
 * one ComputeGroupsState. The checks then compare member names alone. The last test sends the same
 * kind of state through the task form of the conversion.
 */
#include "controller/compute.h"

#include "support/test_support.h"

#include <nlohmann/json.hpp>

using qv::ComputeGroupsState;
using qv::Group;
using qv::Json;
using qv::ProxiesSortType;

namespace {

const QString kDefaultUrl = "https://default.test/generate_204";

// A core report: every entry by name, and the names in the core's order.
qv::ProxiesData report(const char* proxies, const QList<QString>& all) {
    qv::ProxiesData d;
    d.proxies = Json::parse(proxies);
    d.all = all;
    return d;
}

QStringList memberNames(const Group& g) {
    QStringList out;
    for (const auto& p : g.all)
        out.append(p.name);
    return out;
}

// Keyed by test URL first and by proxy name second, so one proxy can have different delays at
// different URLs. A name that is not listed gets no entry, which is how a test leaves a proxy
// unmeasured.
qv::DelayMap
delays(std::initializer_list<std::pair<QString, std::initializer_list<std::pair<QString, qint64>>>> d) {
    qv::DelayMap out;
    for (const auto& [url, entries] : d) {
        qv::OrderedMap<QString, std::optional<qint64>> byName;
        for (const auto& [name, value] : entries)
            byName.insert(name, value);
        out.insert(url, byName);
    }
    return out;
}

// The default URL is the same for every call, so delays meant for a group without a test URL of
// its own must be filed under kDefaultUrl.
QList<Group> groupsOf(const qv::ProxiesData& data, ProxiesSortType sort, const qv::DelayMap& delayMap = {},
                      const qv::OrderedMap<QString, QString>& selected = {}) {
    return qv::toGroups(ComputeGroupsState{data, sort, delayMap, selected, kDefaultUrl});
}

} // namespace

TEST(GroupSort, OnlyGroupsOfTheReportWithTheirKnownMembers) {
    EXPECT_TRUE(groupsOf(report("{}", {}), ProxiesSortType::none).isEmpty());
    // Both names are in the core's order, but neither entry is a group, so the result is empty.
    EXPECT_TRUE(groupsOf(report(R"({"a": {"name": "a", "type": "Shadowsocks"},
                                    "DIRECT": {"name": "DIRECT", "type": "Direct"}})",
                                {"a", "DIRECT"}),
                         ProxiesSortType::delay)
                    .isEmpty());
    // L comes first because the name list says so, although the JSON has G first. It has no "all"
    // and ends up with no members, while "ghost" is dropped from G because the report has no entry
    // for it.
    const auto groups = groupsOf(report(R"({
        "G": {"name": "G", "type": "Selector", "all": ["a", "ghost", "DIRECT"], "now": "a"},
        "L": {"name": "L", "type": "LoadBalance"},
        "a": {"name": "a", "type": "Shadowsocks"},
        "DIRECT": {"name": "DIRECT", "type": "Direct"}})",
                                        {"L", "a", "G", "DIRECT"}),
                                 ProxiesSortType::none);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, "L");
    EXPECT_TRUE(groups[0].all.isEmpty());
    EXPECT_EQ(memberNames(groups[1]), QStringList({"a", "DIRECT"}));
}

TEST(GroupSort, ByNameAndPinnedRecommendedMembers) {
    const auto data = report(R"({
        "G": {"name": "G", "type": "Selector", "all": ["b", "B", "🛡 自动 2", "a", "A", "🛡 自动 1", "🛡x"]},
        "b": {"name": "b", "type": "ss"}, "B": {"name": "B", "type": "ss"}, "a": {"name": "a", "type": "ss"},
        "A": {"name": "A", "type": "ss"}, "🛡 自动 1": {"name": "🛡 自动 1", "type": "ss"},
        "🛡 自动 2": {"name": "🛡 自动 2", "type": "ss"}, "🛡x": {"name": "🛡x", "type": "ss"}})",
                             {"G"});
    // Without sorting, the recommended names still move to the front, but keep the core's order
    // among themselves: 2 before 1. "🛡x" is not one of them and stays at the end.
    EXPECT_EQ(memberNames(groupsOf(data, ProxiesSortType::none)[0]),
              QStringList({"🛡 自动 2", "🛡 自动 1", "b", "B", "a", "A", "🛡x"}));
    // Sorting by name works inside each part separately: 1 before 2 among the pinned names, then
    // the rest with capitals ahead of small letters, so "B" precedes "a".
    EXPECT_EQ(memberNames(groupsOf(data, ProxiesSortType::name)[0]),
              QStringList({"🛡 自动 1", "🛡 自动 2", "A", "B", "a", "b", "🛡x"}));
    EXPECT_TRUE(qv::isRecommendedProxyName("🛡 自动"));
    EXPECT_FALSE(qv::isRecommendedProxyName("🛡️ 自动")); // with a variation selector
}

TEST(GroupSort, ByDelayThroughNestedGroups) {
    const auto data = report(R"({
        "Sorted": {"name": "Sorted", "type": "Selector",
                   "all": ["failed", "untested", "slow", "Chosen", "worse", "Auto", "fast", "Empty"]},
        "Auto": {"name": "Auto", "type": "URLTest", "all": ["fast", "b"], "now": "b", "testUrl": " https://auto.test "},
        "Chosen": {"name": "Chosen", "type": "Selector", "all": ["fast", "slow"], "now": "fast"},
        "Empty": {"name": "Empty", "type": "Selector", "all": []},
        "fast": {"name": "fast", "type": "ss"}, "slow": {"name": "slow", "type": "ss"},
        "untested": {"name": "untested", "type": "ss"}, "failed": {"name": "failed", "type": "ss"},
        "worse": {"name": "worse", "type": "ss"}, "b": {"name": "b", "type": "ss"}})",
                             {"Sorted", "Auto", "Chosen", "Empty"});
    // The 999 for "b" at the default URL is there to be ignored: used for Auto, it would put that
    // group behind "slow". The spaces around Auto's testUrl in the report must not keep it from
    // matching the key here.
    const auto delayMap =
        delays({{kDefaultUrl, {{"fast", 35}, {"slow", 120}, {"failed", -1}, {"worse", -5}, {"b", 999}}},
                {"https://auto.test", {{"b", 50}}}});
    qv::OrderedMap<QString, QString> selected;
    // The report has "fast" as Chosen's current proxy, which would rank it at 35. The selection
    // takes precedence and gives it the 120 of "slow", a tie that the core's order settles.
    selected.insert("Chosen", "slow");
    // Measured delays come first, from low to high: 35, 50, 120, 120. Members without a delay
    // follow, and negative ones come last, also ascending, so -5 stands before -1 although the
    // core lists "failed" first.
    const auto groups = groupsOf(data, ProxiesSortType::delay, delayMap, selected);
    // A member group ranks by the proxy it uses, at its own test URL (Auto: b at auto.test), else at the
    // sorted group's (Chosen: the user's choice "slow"). Equal ranks keep the core's order.
    EXPECT_EQ(memberNames(groups[0]),
              QStringList({"fast", "Auto", "slow", "Chosen", "untested", "Empty", "worse", "failed"}));
    // A group's own test URL decides for its members.
    EXPECT_EQ(memberNames(groups[1]), QStringList({"b", "fast"}));
}

TEST(GroupSort, GroupsThatChooseEachOtherTerminate) {
    // X uses Y and Y uses X, so following the current proxy never arrives at a plain one and the
    // lookup has to stop by itself.
    const auto data = report(R"({
        "X": {"name": "X", "type": "Selector", "all": ["Y"], "now": "Y"},
        "Y": {"name": "Y", "type": "Fallback", "all": ["X"], "now": "X"},
        "Z": {"name": "Z", "type": "Selector", "all": ["X", "Y", "p"]},
        "p": {"name": "p", "type": "ss"}})",
                             {"X", "Y", "Z"});
    const auto groups = groupsOf(data, ProxiesSortType::delay, delays({{kDefaultUrl, {{"p", 10}}}}));
    ASSERT_EQ(groups.size(), 3);
    // Only the first place is checked: "p" has the one measured delay, and the order of X and Y
    // behind it is left open.
    EXPECT_EQ(memberNames(groups[2]).first(), "p");
}

TEST(GroupSort, RunsInAWorker) {
    const auto data = report(R"({"G": {"name": "G", "type": "Selector", "all": ["b", "a"]},
                                 "a": {"name": "a", "type": "ss"}, "b": {"name": "b", "type": "ss"}})",
                             {"G"});
    // The core's order is b, a, so getting a, b back shows that the sort was applied within the
    // task as well.
    const auto groups =
        qvtest::run(qv::toGroupsTask(ComputeGroupsState{data, ProxiesSortType::name, {}, {}, kDefaultUrl}));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(memberNames(groups[0]), QStringList({"a", "b"}));
}
