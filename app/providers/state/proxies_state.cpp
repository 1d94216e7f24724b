/*
 * Prepares the proxy groups for display and resolves what a group really selects and with what
 * delay. Groups flow from groupsProvider through the mode filter and the search filter into the
 * tab and list states, with selections stripped on the way. Selections take a separate path: the
 * full groups are joined with the current profile's selected map, and descriptions and delays
 * build on that result. Plain functions hold the filter, column and tab rules, and the providers
 * feed them watched inputs.
 */
#include "providers/state/proxies_state.h"

#include "base/service_labels.h"
#include "l10n/app_localizations.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"

#include <cmath>

namespace qv {

namespace {

const QString kGlobal = QStringLiteral("GLOBAL");

// The groups with every selection taken out, so that a new selection gives an equal value.
GroupsState withoutSelections(const QList<Group>& groups) {
    GroupsState s;
    s.value.reserve(groups.size());
    for (const Group& g : groups) {
        Group copy = g;
        copy.now = QString();
        QList<Proxy> members;
        members.reserve(g.all.size());
        for (const Proxy& p : g.all)
            members.append(Proxy{p.name, p.type, QString()});
        copy.all = std::move(members);
        s.value.append(std::move(copy));
    }
    return s;
}

// The comparison is exact and case-sensitive; a type outside these five is treated as a plain
// node.
bool isGroupTypeName(const QString& type) {
    for (const char* name : {"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"})
        if (type == QLatin1String(name)) return true;
    return false;
}

const Group* firstGroup(const QList<Group>& groups, const QString& name) {
    for (const Group& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

} // namespace

// Direct mode shows no groups and global mode all of them, hidden ones included. Rule mode drops
// hidden groups and GLOBAL and keeps the order of the rest; an unset hidden flag counts as
// visible.
QList<Group> groupsForMode(const QList<Group>& groups, Mode mode) {
    switch (mode) {
    case Mode::direct:
        return {};
    case Mode::global:
        return groups;
    case Mode::rule:
        break;
    }
    QList<Group> out;
    out.reserve(groups.size());
    for (const Group& g : groups)
        if (!g.hidden.value_or(false) && g.name != kGlobal) out.append(g);
    return out;
}

// The search looks at member names, not group names, and ignores case. With the query "hk", a
// group "HK" holding only "Tokyo" disappears, while a group holding "HK-1" and "Tokyo" stays with
// "HK-1" alone.
QList<Group> filterGroups(const QList<Group>& groups, const QString& query) {
    if (query.isEmpty()) return groups;
    const QString needle = query.toLower();
    QList<Group> out;
    for (const Group& g : groups) {
        QList<Proxy> members;
        for (const Proxy& p : g.all)
            if (p.name.toLower().contains(needle)) members.append(p);
        if (members.isEmpty()) continue;
        Group copy = g;
        copy.all = std::move(members);
        out.append(std::move(copy));
    }
    return out;
}

int proxiesColumns(double contentWidth, ProxiesLayout layout) {
    const double ratio = contentWidth / 250;
    // One column per started 250 of width, at least 2: 1000 gives 4, 1001 gives 5, and 300 or a
    // negative width gives 2. The layout then shifts this by one, so 1000 ends as 3, 4 or 5 and
    // the result is never below 1. Casting a non-finite double to int is undefined, hence the
    // check.
    const int base = std::isfinite(ratio) ? std::max(2, int(std::ceil(ratio))) : 2;
    switch (layout) {
    case ProxiesLayout::loose:
        return base - 1;
    case ProxiesLayout::standard:
        return base;
    case ProxiesLayout::tight:
        return base + 1;
    }
    return base;
}

// The stored tab wins while its group is present, and an empty list leaves the stored name as it
// is. Otherwise the first group in list order whose name contains one of two fixed words, matched
// with case, is taken, and failing that the first group.
std::optional<QString> chooseTab(const QList<Group>& groups, const std::optional<QString>& stored) {
    if (stored && firstGroup(groups, *stored)) return stored;
    if (groups.isEmpty()) return stored;
    for (const Group& g : groups)
        if (g.name.contains(QLatin1String("Residential")) || g.name.contains(QLatin1String("Ondril")))
            return g.name;
    return groups.first().name;
}

const Computed<double> contentWidthProvider{"contentWidthProvider", [](StateRef& ref) {
                                                return ref.watch(viewWidthProvider) -
                                                       ref.watch(sideWidthProvider);
                                            }};

const Computed<GroupsState> currentGroupsStateProvider{
    "currentGroupsStateProvider", [](StateRef& ref) {
        const Mode mode =
            ref.watch(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mode; });
        // Selections are stripped inside the selector, so picking another node gives an equal
        // value, and the mode filter, the search and the tabs behind it do not recompute.
        const GroupsState groups = ref.watch(groupsProvider, withoutSelections);
        return GroupsState{groupsForMode(groups.value, mode)};
    }};

const ComputedFamily<QString, GroupsState> filterGroupsStateProvider{
    "filterGroupsStateProvider", [](StateRef& ref, const QString& query) {
        const GroupsState& current = ref.watch(currentGroupsStateProvider);
        if (query.isEmpty()) return current;
        return GroupsState{filterGroups(current.value, query)};
    }};

const Computed<int> proxiesColumnsProvider{
    "proxiesColumnsProvider", [](StateRef& ref) {
        const double width = ref.watch(contentWidthProvider);
        const ProxiesLayout layout =
            ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.layout; });
        return proxiesColumns(width, layout);
    }};

namespace {
ProxyCardType cardType(StateRef& ref) {
    return ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.cardType; });
}
// Each query text has its own family entry, so a changed search text moves the watch to another
// entry.
const GroupsState& searchedGroups(StateRef& ref) {
    const QString& query = ref.watch(queryProvider(QueryTag::proxies));
    return ref.watch(filterGroupsStateProvider(query));
}
} // namespace

const Computed<ProxiesTabState> proxiesTabStateProvider{
    "proxiesTabStateProvider", [](StateRef& ref) {
        ProxiesTabState s;
        s.groups = searchedGroups(ref).value;
        const auto stored = ref.watch(currentProfileProvider, [](const std::optional<Profile>& p) {
            return p ? p->currentGroupName : std::nullopt;
        });
        // The tab is chosen among the groups the search left. A search that hides the stored group
        // therefore moves the shown tab, but the profile's stored name is not written and applies
        // again once the group is back.
        s.currentGroupName = chooseTab(s.groups, stored);
        s.proxyCardType = cardType(ref);
        s.columns = ref.watch(proxiesColumnsProvider);
        return s;
    }};

const Computed<VM2<QList<QString>, std::optional<QString>>> proxiesTabControllerStateProvider{
    "proxiesTabControllerStateProvider", [](StateRef& ref) {
        // Narrows the tab state to the names and the current tab, so a new column count, card type
        // or member list does not wake these watchers.
        return ref.watch(proxiesTabStateProvider, [](const ProxiesTabState& s) {
            VM2<QList<QString>, std::optional<QString>> v;
            v.a.reserve(s.groups.size());
            for (const Group& g : s.groups)
                v.a.append(g.name);
            v.b = s.currentGroupName;
            return v;
        });
    }};

const Computed<ProxiesListState> proxiesListStateProvider{"proxiesListStateProvider", [](StateRef& ref) {
                                                              ProxiesListState s;
                                                              s.groups = searchedGroups(ref).value;
                                                              // unfoldSetProvider is defined further down. It is
                                                              // used when the computation runs, not when this
                                                              // object is constructed, so no computation may run
                                                              // during static initialisation.
                                                              s.currentUnfoldSet =
                                                                  ref.watch(unfoldSetProvider);
                                                              s.proxyCardType = cardType(ref);
                                                              s.columns = ref.watch(proxiesColumnsProvider);
                                                              return s;
                                                          }};

// Without a current profile the map is empty, so no group has a stored choice.
const Computed<OrderedMap<QString, QString>> selectedMapProvider{
    "selectedMapProvider", [](StateRef& ref) {
        return ref.watch(currentProfileProvider, [](const std::optional<Profile>& p) {
            return p ? p->selectedMap : OrderedMap<QString, QString>();
        });
    }};

const Computed<OrderedSet<QString>> unfoldSetProvider{
    "unfoldSetProvider", [](StateRef& ref) {
        return ref.watch(currentProfileProvider, [](const std::optional<Profile>& p) {
            return p ? p->unfoldSet : OrderedSet<QString>();
        });
    }};

const ComputedFamily<QString, std::optional<QString>> proxyNameProvider{
    "proxyNameProvider", [](StateRef& ref, const QString& group) {
        return ref.watch(selectedMapProvider, [group](const OrderedMap<QString, QString>& m) {
            const QString* v = m.find(group);
            return v ? std::optional<QString>(*v) : std::nullopt;
        });
    }};

const ComputedFamily<QString, std::optional<QString>> selectedProxyNameProvider{
    "selectedProxyNameProvider", [](StateRef& ref, const QString& name) -> std::optional<QString> {
        const std::optional<QString> stored = ref.watch(proxyNameProvider(name));
        // The live groups have the last word: for a group that is not among them the stored choice
        // is ignored and the result is none. A missing stored choice is passed on as an empty
        // string.
        const std::optional<Group> group =
            ref.watch(groupsProvider, [name](const QList<Group>& gs) { return getGroup(gs, name); });
        if (!group) return std::nullopt;
        return group->getCurrentSelectedName(stored.value_or(QString()));
    }};

const ComputedFamily<QString, SelectedProxyState> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", [](StateRef& ref, const QString& name) {
        const QList<Group>& groups = ref.watch(groupsProvider);
        const auto& selected = ref.watch(selectedMapProvider);
        return computeRealSelectedProxyState(name, groups, selected);
    }};

const ComputedFamily<Proxy, QString> proxyDescProvider{
    "proxyDescProvider", [](StateRef& ref, const Proxy& member) {
        // Plain nodes leave before anything is watched, so their description depends on the member
        // alone.
        if (!isGroupTypeName(member.type)) return member.type;
        const bool isGroup = ref.watch(groupsProvider, [name = member.name](const QList<Group>& gs) {
            return firstGroup(gs, name) != nullptr;
        });
        // A group type is not enough: unless a group of that name exists there is no selection to
        // resolve, and the raw type is shown.
        if (!isGroup) return member.type;
        const SelectedProxyState& real = ref.watch(realSelectedProxyStateProvider(member.name));
        // A group that selects nothing resolves to its own name: no real selection.
        if (!real.proxyName.isEmpty() && real.proxyName != member.name)
            return currentAppLocalizations().ztCurrentNodeWith(real.proxyName);
        return zentorraGroupTypeLabel(member.type);
    }};

const ComputedFamily<std::optional<QString>, QString> realTestUrlProvider{
    "realTestUrlProvider", [](StateRef& ref, const std::optional<QString>& testUrl) {
        // A given URL returns here, so the app setting is watched only by entries that need it.
        // Spaces alone count as no URL and fall through to the setting.
        if (testUrl && !testUrl->trimmed().isEmpty()) return testUrl->trimmed();
        const QString fallback =
            ref.watch(appSettingProvider, [](const AppSettingProps& a) { return a.testUrl.trimmed(); });
        return fallback;
    }};

const ComputedFamily<std::pair<QString, std::optional<QString>>, std::optional<qint64>> delayProvider{
    "delayProvider", [](StateRef& ref, const std::pair<QString, std::optional<QString>>& key) {
        const QString url = ref.watch(realTestUrlProvider(key.second));
        const SelectedProxyState& real = ref.watch(realSelectedProxyStateProvider(key.first));
        const QString own = real.testUrl.value_or(QString()).trimmed();
        // The resolved state's own test URL beats the one from the key. With the key ("Auto",
        // none), the app setting U, the own URL V and "Auto" resolving to "Node A", the delay is
        // read under V, then "Node A"; without V it is read under U.
        const QString used = own.isEmpty() ? url : own;
        return ref.watch(delayDataSourceProvider,
                         [used, proxy = real.proxyName](const DelayMap& m) -> std::optional<qint64> {
                             // A URL without results, a node absent under it and an entry stored
                             // without a value all give none.
                             const auto* inner = m.find(used);
                             if (!inner) return std::nullopt;
                             const auto* v = inner->find(proxy);
                             return v ? *v : std::nullopt;
                         });
    }};

const Computed<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", [](StateRef& ref) {
        VM3<bool, int, ProxiesSortType> v;
        // Reduced to whether the proxies page is shown, so moving between two other pages leaves
        // the value equal and wakes nothing.
        v.a = ref.watch(currentPageLabelProvider, [](PageLabel p) { return p == PageLabel::proxies; });
        v.b = ref.watch(sortNumProvider);
        v.c = ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.sortType; });
        return v;
    }};

} // namespace qv
