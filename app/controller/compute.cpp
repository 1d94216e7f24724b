/*
 * Builds the proxy groups for display, with each group's members sorted and the recommended ones
 * in front. toGroups() takes the groups out of the state and passes them to computeSort(), which
 * works on a copy of each group; toGroupsTask() runs the same path in a worker. Sorting and
 * pinning are both stable, so members that compare equal keep the order they came in.
 */
#include "controller/compute.h"

#include "base/compute_worker.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace qv {

QString recommendedProxyPrefix() {
    return QStringLiteral("🛡 自动");
}

bool isRecommendedProxyName(const QString& name) {
    return name.startsWith(recommendedProxyPrefix());
}

QList<Proxy> pinRecommendedFirst(const QList<Proxy>& proxies) {
    // Returning early hands back the shared list; the non-const begin() below would detach it and
    // copy every member.
    if (std::none_of(proxies.begin(), proxies.end(),
                     [](const Proxy& p) { return isRecommendedProxyName(p.name); }))
        return proxies;
    QList<Proxy> out = proxies;
    // For example, a, R1, b, R2 with R1 and R2 recommended becomes R1, R2, a, b.
    std::stable_partition(out.begin(), out.end(),
                          [](const Proxy& p) { return isRecommendedProxyName(p.name); });
    return out;
}

namespace {

QList<Proxy> sortedByDelay(const Group& group, const GroupIndex& index, const DelayMap& delayMap,
                           const OrderedMap<QString, QString>& selectedMap, const QString& defaultTestUrl) {
    const QString own = group.testUrl.value_or(QString()).trimmed();
    // A group whose own test URL is missing or blank is measured by the default one.
    const QString testUrl = own.isEmpty() ? defaultTestUrl.trimmed() : own;
    std::vector<DelayState> keys;
    keys.reserve(static_cast<size_t>(group.all.size()));
    for (const Proxy& member : group.all)
        keys.push_back(computeProxyDelayState(delayMap, index, member.name, selectedMap, testUrl));
    // Positions are sorted instead of members, so keys[i] always belongs to group.all[i]. Keys
    // ranking 3, 1, 2 give the order 1, 2, 0.
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return keys[static_cast<size_t>(a)].compareTo(keys[static_cast<size_t>(b)]) < 0;
    });
    QList<Proxy> out;
    out.reserve(group.all.size());
    for (qsizetype i : order)
        out.append(group.all[i]);
    return out;
}

} // namespace

QList<Group> computeSort(const QString& defaultTestUrl, const DelayMap& delayMap, const QList<Group>& groups,
                         const OrderedMap<QString, QString>& selectedMap, ProxiesSortType sortType) {
    const GroupIndex index(groups);
    QList<Group> out;
    out.reserve(groups.size());
    for (const Group& group : groups) {
        Group sorted = group;
        switch (sortType) {
        case ProxiesSortType::none:
            break;
        case ProxiesSortType::name:
            // Names compare by UTF-16 code unit: "Z" sorts before "a", and "node10" before
            // "node2".
            std::stable_sort(sorted.all.begin(), sorted.all.end(),
                             [](const Proxy& a, const Proxy& b) { return a.name < b.name; });
            break;
        case ProxiesSortType::delay:
            sorted.all = sortedByDelay(group, index, delayMap, selectedMap, defaultTestUrl);
            break;
        }
        // Pinning has to follow the sort, which would otherwise scatter the recommended members
        // again.
        sorted.all = pinRecommendedFirst(sorted.all);
        out.append(std::move(sorted));
    }
    return out;
}

QList<Group> toGroups(const ComputeGroupsState& state) {
    const QList<Group> groups = state.proxiesData.toGroups();
    if (groups.isEmpty()) return groups;
    return computeSort(state.defaultTestUrl, state.delayMap, groups, state.selectedMap, state.sortType);
}

QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state) {
    // The lambda owns the state, so the worker does not depend on the caller's copy.
    return runInWorker([state = std::move(state)] { return toGroups(state); });
}

} // namespace qv
