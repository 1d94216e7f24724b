#pragma once

// Derived proxies state: the groups of the current outbound mode, narrowed by the search text, the tabs and
// list rows of the proxies views, their columns, the stored selection and what a name really stands for, a
// member's description and the delay to show for it.

#include "base/state.h"
#include "models/core_payloads.h"
#include "models/state_family.h"
#include "models/view_state.h"

namespace qv {

extern const Computed<double> contentWidthProvider;
// The groups the current outbound mode lists, copied without any selection: a new selection wakes nobody.
extern const Computed<GroupsState> currentGroupsStateProvider;
// Keyed by the search text; the empty text gives currentGroupsStateProvider's value.
extern const ComputedFamily<QString, GroupsState> filterGroupsStateProvider;
extern const Computed<int> proxiesColumnsProvider;
extern const Computed<ProxiesTabState> proxiesTabStateProvider;
extern const Computed<VM2<QList<QString>, std::optional<QString>>> proxiesTabControllerStateProvider;
extern const Computed<ProxiesListState> proxiesListStateProvider;
extern const Computed<OrderedMap<QString, QString>> selectedMapProvider;
extern const Computed<OrderedSet<QString>> unfoldSetProvider;
extern const ComputedFamily<QString, std::optional<QString>> proxyNameProvider;
extern const ComputedFamily<QString, std::optional<QString>> selectedProxyNameProvider;
extern const ComputedFamily<QString, SelectedProxyState> realSelectedProxyStateProvider;
extern const ComputedFamily<Proxy, QString> proxyDescProvider;
extern const ComputedFamily<std::optional<QString>, QString> realTestUrlProvider;
// Keyed by (proxy name, test URL or none).
extern const ComputedFamily<std::pair<QString, std::optional<QString>>, std::optional<qint64>> delayProvider;
extern const Computed<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider;

// The pure rules behind the sources, for the views and benchmarks.
QList<Group> groupsForMode(const QList<Group>& groups, Mode mode);
QList<Group> filterGroups(const QList<Group>& groups, const QString& query);
int proxiesColumns(double contentWidth, ProxiesLayout layout);
// The tab shown: the stored name when a group has it, else the first "Residential" or "Ondril" group,
// else the first; with no groups the stored name is passed through.
std::optional<QString> chooseTab(const QList<Group>& groups, const std::optional<QString>& stored);

} // namespace qv
