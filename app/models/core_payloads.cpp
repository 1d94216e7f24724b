/*
 * Reads what the core's replies and events carry and derives from it the groups, effective
 * selections, delay order and display text. A proxies reply is parsed by ProxiesData::fromJson and
 * expanded by toGroups() into groups with full member entries. Those groups can be put in a
 * GroupIndex, through which computeRealSelectedProxyState follows selections to a final name;
 * computeProxyDelayState then looks up the delay of that name, giving a key that
 * DelayState::compareTo can order. Readers with a field in a special form skip it in the generic
 * field loop and fill it in separately.
 */
#include "models/core_payloads.h"

#include "models/record_json.h"
#include "models/utils.h"

#include <QSet>

namespace qv {

namespace {

void requireObject(const Json& j, std::string_view type) {
    if (!j.is_object()) json::throwType(type, "an object", j);
}

// Every field of a group but "type" and "all", which the callers read their own way.
Group readGroupHead(const Json& j) {
    requireObject(j, Group::kTypeName);
    Group g;
    forEachField<Group>([&](const auto& f) {
        // "all" holds full proxy objects for Group::fromJson but only names for toGroups(), so
        // neither form can be assumed here.
        if (f.key != "type" && f.key != "all") json::readField(g, j, f);
    });
    const Json* type = json::member(j, "type");
    if (!type) throw FormatError(QStringLiteral("`type` is required"));
    g.type = parseGroupType(json::read<QString>(*type, "type"));
    return g;
}

} // namespace

// ---- Groups ----------------------------------------------------------------------------------------------

Json Group::toJson() const {
    return json::writeRecord(*this);
}

Group Group::fromJson(const Json& j) {
    Group g = readGroupHead(j);
    if (const Json* all = json::member(j, "all")) g.all = json::read<QList<Proxy>>(*all, "all");
    return g;
}

// For a computed group the core's `now` wins and the stored name is only the fallback. For other
// groups the stored name wins while it is still a member: with now "A" and stored "B", the result
// is "B" if `all` lists it and "A" if `all` holds only "A" and "C".
QString Group::getCurrentSelectedName(const QString& stored) const {
    const QString current = now.value_or(QString());
    if (isComputedSelected(type)) return current.isEmpty() ? stored : current;
    // An empty member list cannot show that the stored name is gone, so the name is then kept
    // without a check.
    if (!stored.isEmpty() && !all.isEmpty()) {
        const bool isMember =
            std::any_of(all.begin(), all.end(), [&](const Proxy& p) { return p.name == stored; });
        if (!isMember) return current;
    }
    return stored.isEmpty() ? current : stored;
}

std::optional<Group> getGroup(const QList<Group>& groups, const QString& name) {
    // The result is a copy, so it stays valid when the list changes. Each call scans the list;
    // GroupIndex suits repeated look-ups.
    for (const auto& g : groups)
        if (g.name == name) return g;
    return std::nullopt;
}

Json ProxiesData::toJson() const {
    return json::writeRecord(*this);
}

ProxiesData ProxiesData::fromJson(const Json& j) {
    requireObject(j, kTypeName);
    ProxiesData d = json::readRecord<ProxiesData>(j);
    // The field is declared as plain Json, so its type says nothing about the shape, which is
    // checked here.
    if (!d.proxies.is_object()) json::throwType("proxies", "an object", d.proxies);
    return d;
}

QList<Group> ProxiesData::toGroups() const {
    QList<Group> out;
    // The record can also be filled without fromJson, and key() below is valid only on object
    // iterators, so the shape is tested again.
    if (!proxies.is_object() || proxies.empty()) return out;
    // One pass over the ordered map; every later look-up is one hash look-up, and each member is read once
    // and shared by every group that lists it.
    struct Slot {
        const Json* entry;
        std::optional<Proxy> proxy;
    };
    QHash<QByteArrayView, Slot> index; // views of the keys inside `proxies`, which outlives the index
    index.reserve(static_cast<qsizetype>(proxies.size()));
    for (auto it = proxies.begin(); it != proxies.end(); ++it)
        index.emplace(QByteArrayView(it.key().data(), static_cast<qsizetype>(it.key().size())),
                      Slot{&it.value(), std::nullopt});
    static const QSet<QString> groupTypes(groupTypeValueList().begin(), groupTypeValueList().end());

    for (const QString& name : all) {
        // The view used for the look-up does not own its bytes, so the UTF-8 text needs a named
        // variable that outlives the search.
        const QByteArray key = name.toUtf8();
        const auto found = index.constFind(QByteArrayView(key));
        if (found == index.cend() || !found->entry->is_object()) continue;
        const Json& entry = *found->entry;
        const Json* type = json::member(entry, "type");
        // `all` may name plain proxies as well as groups; an entry whose type is not in the set is
        // passed over here, before parseGroupType sees it.
        if (!type || !type->is_string() ||
            !groupTypes.contains(json::toQString(type->get_ref<const std::string&>())))
            continue;
        Group g = readGroupHead(entry);
        if (const Json* names = json::member(entry, "all")) {
            if (!names->is_array()) json::throwType("all", "a list", *names);
            g.all.reserve(static_cast<qsizetype>(names->size()));
            for (const Json& m : *names) {
                if (!m.is_string()) continue;
                const auto& memberName = m.get_ref<const std::string&>();
                const auto target =
                    index.find(QByteArrayView(memberName.data(), static_cast<qsizetype>(memberName.size())));
                if (target == index.end()) continue;
                Slot& slot = *target;
                // Filled at the first mention, so an entry that no group lists is never parsed as
                // a proxy. A member that is itself a group is read as a Proxy too.
                if (!slot.proxy) slot.proxy = Proxy::fromJson(*slot.entry);
                g.all.append(*slot.proxy);
            }
        }
        out.append(std::move(g));
    }
    return out;
}

// ---- Delays ----------------------------------------------------------------------------------------------

Json Delay::toJson() const {
    return json::writeRecord(*this);
}
Delay Delay::fromJson(const Json& j) {
    return json::readRecord<Delay>(j);
}

int DelayState::compareTo(const DelayState& other) const {
    // The rank separates the three classes before the values are compared, since plain numeric
    // order would put failures first: -1, 0, 300, 120 sorts as 120, 300, 0, -1.
    auto rank = [](qint64 d) { return d > 0 ? 0 : d == 0 ? 1 : 2; };
    const int a = rank(delay), b = rank(other.delay);
    if (a != b) return a < b ? -1 : 1;
    if (delay != other.delay) return delay < other.delay ? -1 : 1;
    if (group != other.group) return group ? -1 : 1;
    return 0;
}

// The map points at elements of groups_, so that list must not be modified after construction.
// std::as_const keeps the loop from detaching, and thus copying, the shared list.
GroupIndex::GroupIndex(const QList<Group>& groups) : groups_(groups) {
    byName_.reserve(groups_.size());
    // Without the contains() test a later duplicate would replace the first group, and find()
    // would disagree with getGroup().
    for (const Group& g : std::as_const(groups_))
        if (!byName_.contains(g.name)) byName_.insert(g.name, &g);
}

// Each round replaces the current name with the selection of the group it names, until the name is
// no group. If "G1" selects "G2" and "G2" selects "P", the result is "P" with the test URL of
// "G2".
SelectedProxyState computeRealSelectedProxyState(const QString& name, const GroupIndex& groups,
                                                 const OrderedMap<QString, QString>& selectedMap) {
    SelectedProxyState state{name, false, std::nullopt};
    QSet<QString> passed;
    for (;;) {
        if (state.proxyName.isEmpty()) return state;
        state.group = true;
        const Group* g = groups.find(state.proxyName);
        if (!g) return state;
        // Groups that select each other would be followed for ever; a group passed once ends the walk.
        if (passed.contains(g->name)) return state;
        passed.insert(g->name);
        const QString next = g->getCurrentSelectedName(selectedMap.value(g->name));
        // A group with no selection ends the walk, and its own name is the result.
        if (next.isEmpty()) return state;
        // The URL is replaced even when this group has none, so an outer group's URL does not
        // carry over past an inner group.
        state = {next, true, g->testUrl};
    }
}

SelectedProxyState computeRealSelectedProxyState(const QString& name, const QList<Group>& groups,
                                                 const OrderedMap<QString, QString>& selectedMap) {
    // Builds an index for this one call; callers resolving many names should build a GroupIndex
    // once and use the other overload.
    return computeRealSelectedProxyState(name, GroupIndex(groups), selectedMap);
}

DelayState computeProxyDelayState(const DelayMap& delayMap, const GroupIndex& groups, const QString& name,
                                  const OrderedMap<QString, QString>& selectedMap, const QString& testUrl) {
    const SelectedProxyState real = computeRealSelectedProxyState(name, groups, selectedMap);
    // A URL of nothing but spaces becomes empty here and so counts as none.
    const QString own = real.testUrl.value_or(QString()).trimmed();
    const QString url = own.isEmpty() ? testUrl.trimmed() : own;
    qint64 delay = 0;
    if (const auto* byName = delayMap.find(url))
        if (const auto* value = byName->find(real.proxyName)) delay = value->value_or(0);
    return {delay, real.group};
}

// ---- Providers -------------------------------------------------------------------------------------------

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json* info) {
    if (!info || info->is_null()) return std::nullopt;
    requireObject(*info, "subscription-info");
    // A missing key counts as 0: an object with only "Total": 100 yields 0, 0, 100, 0.
    auto take = [&](const char* key) {
        const Json* v = json::member(*info, key);
        return v ? json::read<qint64>(*v, key) : 0;
    };
    return SubscriptionInfo{take("Upload"), take("Download"), take("Total"), take("Expire")};
}

Json ExternalProvider::toJson() const {
    return json::writeRecord(*this);
}

ExternalProvider ExternalProvider::fromJson(const Json& j) {
    requireObject(j, kTypeName);
    ExternalProvider p;
    forEachField<ExternalProvider>([&](const auto& f) {
        // The comparison uses the JSON key, not the member name. This object has capitalised keys
        // of its own and is read by subscriptionInfoFormCore.
        if (f.key != "subscription-info") json::readField(p, j, f);
    });
    p.subscriptionInfo = subscriptionInfoFormCore(json::member(j, "subscription-info"));
    return p;
}

// ---- Traffic ---------------------------------------------------------------------------------------------

Json Traffic::toJson() const {
    return json::writeRecord(*this);
}
Traffic Traffic::fromJson(const Json& j) {
    return json::readRecord<Traffic>(j);
}

QString Traffic::speedText() const {
    return QStringLiteral("↑ ") + traffic(up).show() + QStringLiteral("/s   ↓ ") + traffic(down).show() +
           QStringLiteral("/s");
}

QString Traffic::desc() const {
    return traffic(up).show() + QStringLiteral(" ↑ ") + traffic(down).show() + QStringLiteral(" ↓");
}

// ---- Connections -----------------------------------------------------------------------------------------

Json TrackerInfo::toJson() const {
    return json::writeRecord(*this);
}
TrackerInfo TrackerInfo::fromJson(const Json& j) {
    return json::readRecord<TrackerInfo>(j);
}

QString TrackerInfo::desc() const {
    QStringList where;
    if (!metadata.host.isEmpty()) where.append(metadata.host);
    if (!metadata.destinationIP.isEmpty()) where.append(metadata.destinationIP);
    return metadata.network + QStringLiteral("://") + where.join(QLatin1Char('/')) + QLatin1Char(':') +
           metadata.destinationPort;
}

QString TrackerInfo::progressText() const {
    QString text = metadata.process;
    // A uid of 0 is also the default for a missing key, so it is not shown and the text is just
    // the process name.
    if (metadata.uid != 0) text += QLatin1Char('(') + QString::number(metadata.uid) + QLatin1Char(')');
    return text.trimmed();
}

// ---- Logs ------------------------------------------------------------------------------------------------

QString logTimeStamp() {
    // Client lines and core lines both take their stamp from here, which keeps their format the
    // same.
    return showFull(DateTime::now());
}

Json Log::toJson() const {
    return json::writeRecord(*this);
}

Log Log::fromJson(const Json& j) {
    requireObject(j, kTypeName);
    Log log;
    forEachField<Log>([&](const auto& f) {
        // A "dateTime" in the message is not even read, so its content cannot make the line fail.
        if (f.key != "dateTime") json::readField(log, j, f);
    });
    log.dateTime = logTimeStamp();
    return log;
}

Log Log::app(const QString& text) {
    // The values follow the declaration order of Log's members; reordering those would break this.
    return {LogLevel::info, text, logTimeStamp()};
}

} // namespace qv
