#include "database/storage_notifiers.h"

#include "base/indexing.h"
#include "database/daos.h"
#include "database/daos_rules.h"
#include "models/error.h"

#include <stdexcept>

namespace qv {

namespace {

db::Database& store() {
    return db::database();
}

// Moves the item at oldIndex so that it lands before the item that stood at newIndex; returns where it lands.
template <typename T> int moveItem(QList<T>& list, int oldIndex, int newIndex) {
    if (oldIndex < 0 || oldIndex >= list.size() || newIndex < 0 || newIndex > list.size())
        throw std::out_of_range("no item to move from " + std::to_string(oldIndex) + " to " +
                                std::to_string(newIndex));
    T item = list.takeAt(oldIndex);
    const int at = oldIndex < newIndex ? newIndex - 1 : newIndex;
    list.insert(at, std::move(item));
    return at;
}

// A key between the neighbours of position `at` (an absent neighbour is an open end).
template <typename T> QString keyAt(const QList<T>& list, int at) {
    const std::optional<QString> before = at > 0 ? list[at - 1].order : std::nullopt;
    const std::optional<QString> after = at + 1 < list.size() ? list[at + 1].order : std::nullopt;
    QString key = indexing().generateKeyBetween(before, after);
    if (key.isEmpty()) throw AppError(ErrorKind::internal, "no ordering key fits between the neighbours");
    return key;
}

template <typename T, typename Id> qsizetype indexOfId(const QList<T>& list, Id id) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return -1;
}

enum class NewAt { front, back };

// The list with the item in place of the one with its id, or added at `where` when there is none.
template <typename T> QList<T> withItem(QList<T> list, const T& item, NewAt where) {
    const qsizetype at = indexOfId(list, item.id);
    if (at >= 0)
        list[at] = item;
    else if (where == NewAt::front)
        list.prepend(item);
    else
        list.append(item);
    return list;
}

} // namespace

// ---- Profiles
// ----------------------------------------------------------------------------------------------

const NotifierProvider<ProfilesStream> profilesStreamProvider{"profilesStreamProvider",
                                                              Lifetime::whileWatched};
const NotifierProvider<Profiles> profilesProvider{"profilesProvider", Lifetime::wholeRun};

db::Selectable<QList<Profile>> ProfilesStream::query() {
    return store().profilesDao().query();
}

QList<Profile> Profiles::build() {
    return ref().watch(profilesStreamProvider).valueOr({});
}

ProfilesStream& Profiles::stream() {
    return ref().notifier(profilesStreamProvider);
}

std::function<void(QList<Profile>)> Profiles::replaceWith(QList<Profile> list) {
    setValue(std::move(list));
    return [this, guard = mountGuard()](QList<Profile> previous) {
        if (guard) setValue(std::move(previous));
    };
}

QCoro::Task<void> Profiles::put(Profile profile) {
    const QList<Profile> previous = value();
    const Profile unique = optimizeLabel(previous, profile);
    auto rollback = replaceWith(withItem(previous, unique, NewAt::front));
    auto writing = stream().write(store().put(db::toCompanion(unique)), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> Profiles::del(ProfileId id) {
    const QList<Profile> previous = value();
    QList<Profile> next = previous;
    next.removeIf([id](const Profile& p) { return p.id == id; });
    auto rollback = replaceWith(std::move(next));
    auto writing = stream().write(store().profilesDao().del(id), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> Profiles::updateProfile(ProfileId id, std::function<Profile(const Profile&)> update) {
    const QList<Profile> previous = value();
    const qsizetype at = indexOfId(previous, id);
    if (at < 0) co_return;
    const Profile changed = update(previous[at]);
    QList<Profile> next = previous;
    next[at] = changed;
    auto rollback = replaceWith(std::move(next));
    auto writing = stream().write(store().put(db::toCompanion(changed)), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> Profiles::setAndReorder(QList<Profile> profiles) {
    const QList<Profile> previous = value();
    auto rollback = replaceWith(profiles);
    auto writing = stream().write(store().profilesDao().setAll(profiles), rollback, previous);
    co_await std::move(writing);
}

// ---- Scripts
// -----------------------------------------------------------------------------------------------

const NotifierProvider<Scripts> scriptsProvider{"scriptsProvider", Lifetime::whileWatched};

db::Selectable<QList<Script>> Scripts::query() {
    return store().scriptsDao().query();
}

QCoro::Task<void> Scripts::put(Script script) {
    const QList<Script> previous = dataOr();
    auto rollback = replaceWith(withItem(previous, script, NewAt::back));
    auto writing = write(store().put(db::toCompanion(script)), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> Scripts::del(ScriptId id) {
    const QList<Script> previous = dataOr();
    if (indexOfId(previous, id) < 0) co_return;
    QList<Script> next = previous;
    next.removeIf([id](const Script& s) { return s.id == id; });
    auto rollback = replaceWith(std::move(next));
    auto writing =
        write(store().remove(db::scriptsTable(), db::Filter::equals("id", std::int64_t(id.value()))),
              rollback, previous);
    co_await std::move(writing);
}

bool Scripts::isExits(const QString& label) const {
    const QList<Script> scripts = dataOr();
    return std::any_of(scripts.begin(), scripts.end(), [&](const Script& s) { return s.label == label; });
}

const ComputedFamily<std::optional<ScriptId>, AsyncValue<std::optional<Script>>> scriptProvider{
    "scriptProvider", [](StateRef& ref, const std::optional<ScriptId>& id) {
        using Result = AsyncValue<std::optional<Script>>;
        const AsyncValue<QList<Script>>& scripts = ref.watch(scriptsProvider);
        if (scripts.hasError()) return Result::error(scripts.exception());
        if (!scripts.hasValue()) return Result::loading();
        return Result::data(getScript(*scripts.valueOrNull(), id));
    }};

// ---- Rules
// -------------------------------------------------------------------------------------------------

const NotifierProvider<GlobalRules> globalRulesProvider{"globalRulesProvider", Lifetime::whileWatched};
const NotifierFamily<ProfileId, ProfileAddedRules> profileAddedRulesProvider{"profileAddedRulesProvider",
                                                                             Lifetime::whileWatched};
const NotifierFamily<ProfileId, ProfileCustomRules> profileCustomRulesProvider{"profileCustomRulesProvider",
                                                                               Lifetime::whileWatched};

db::Selectable<QList<Rule>> RuleListNotifier::query() {
    return store().rulesDao()._query(profileId_, scene_);
}

QCoro::Task<void> RuleListNotifier::put(Rule rule) {
    QList<Rule> previous = dataOr();
    const std::optional<ProfileId> profileId = profileId_;
    const std::optional<RuleScene> scene = scene_;
    bool mounted = true;
    // Before the list has loaded its first key is unknown: a key made before nothing would equal the stored
    // first rule's, and the two would sort in no defined order.
    if (!this->value().valueOrNull()) {
        const MountGuard guard = this->mountGuard();
        auto reading = query().get();
        previous = co_await std::move(reading);
        mounted = bool(guard);
    }
    const Rule ordered = rule.autoOrder(previous.isEmpty() ? std::nullopt : previous.first().order);
    if (!mounted) {
        // Nobody shows the list any more: only the stored rules change.
        auto storing = store().rulesDao()._put(ordered, profileId, scene);
        co_await std::move(storing);
        co_return;
    }
    auto rollback = replaceWith(withItem(previous, ordered, NewAt::front));
    auto writing = write(store().rulesDao()._put(ordered, profileId_, scene_), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> RuleListNotifier::order(int oldIndex, int newIndex) {
    const QList<Rule> previous = dataOr();
    QList<Rule> next = previous;
    const int at = moveItem(next, oldIndex, newIndex);
    const QString key = keyAt(next, at);
    // The moved rule holds its new key in memory too: a next move before the stored list is read back
    // takes its keys from this list.
    next[at].order = key;
    auto rollback = replaceWith(next);
    auto writing = write(store().rulesDao()._order(key, next[at].id, profileId_, scene_), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> RuleListNotifier::delAll(QList<RuleId> ruleIds) {
    const QList<Rule> previous = dataOr();
    QList<Rule> next = previous;
    next.removeIf([&ruleIds](const Rule& r) { return ruleIds.contains(r.id); });
    auto rollback = replaceWith(std::move(next));
    auto writing = write(store().rulesDao()._delAll(ruleIds, profileId_, scene_), rollback, previous);
    co_await std::move(writing);
}

const NotifierFamily<ProfileId, ProfileDisabledRuleIds> profileDisabledRuleIdsProvider{
    "profileDisabledRuleIdsProvider", Lifetime::whileWatched};

db::Selectable<QList<RuleId>> ProfileDisabledRuleIds::query() {
    return store().rulesDao().queryProfileDisabledRules(profileId_).map([](const QList<Rule>& rules) {
        QList<RuleId> ids;
        ids.reserve(rules.size());
        for (const Rule& r : rules)
            ids.append(r.id);
        return ids;
    });
}

QCoro::Task<void> ProfileDisabledRuleIds::put(RuleId ruleId) {
    const QList<RuleId> previous = dataOr();
    QList<RuleId> next = previous;
    if (!next.contains(ruleId)) next.prepend(ruleId);
    auto rollback = replaceWith(std::move(next));
    auto writing = write(store().rulesDao().putDisabledLink(profileId_, ruleId), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> ProfileDisabledRuleIds::del(RuleId ruleId) {
    const QList<RuleId> previous = dataOr();
    QList<RuleId> next = previous;
    next.removeAll(ruleId);
    auto rollback = replaceWith(std::move(next));
    auto writing = write(store().rulesDao().delDisabledLink(profileId_, ruleId), rollback, previous);
    co_await std::move(writing);
}

// ---- Proxy groups
// ------------------------------------------------------------------------------------------

const NotifierFamily<ProfileId, ProxyGroups> proxyGroupsProvider{"proxyGroupsProvider",
                                                                 Lifetime::whileWatched};

db::Selectable<QList<ProxyGroup>> ProxyGroups::query() {
    return store().proxyGroupsDao().query(profileId_);
}

QCoro::Task<bool> ProxyGroups::put(ProxyGroup group) {
    QList<ProxyGroup> previous = dataOr();
    const ProfileId profileId = profileId_; // the notifier may go while the stored list is read
    // Before the list has loaded, its names and keys are unknown: a duplicate would pass, and a key made
    // after nothing would equal the stored last group's. The stored list is read first then.
    bool shown = true;
    if (!this->value().valueOrNull()) {
        const MountGuard guard = this->mountGuard();
        auto reading = query().get();
        previous = co_await std::move(reading);
        shown = bool(guard);
    }
    const qsizetype at = indexOfId(previous, group.id);
    // Another group by that name refuses the put, for a new group and a rename alike: two groups of one name
    // would leave the rules and members that name them pointing at either.
    const auto otherOfName = [&](const ProxyGroup& g) { return g.id != group.id && g.name == group.name; };
    if (std::any_of(previous.begin(), previous.end(), otherOfName)) co_return false;

    db::Batch batch;
    if (at >= 0 && previous[at].name != group.name) {
        store().rulesDao().renameCustomRuleTargetWithBatch(batch, profileId, group.name, previous[at].name);
        store().proxyGroupsDao().renameProxiesWithBatch(batch, profileId, group.name, previous[at].name);
    }
    if (group.icon && !group.icon->isEmpty()) store().iconRecordsDao().putWithBatch(batch, *group.icon);

    ProxyGroup stored = group;
    QList<ProxyGroup> next = previous;
    if (at >= 0) {
        next[at] = stored;
    } else {
        // A new group lists after the others, in storage as in memory, so that a later move has two keyed
        // neighbours to place it between.
        if (!stored.order) {
            std::optional<QString> last;
            for (const ProxyGroup& g : previous)
                if (g.order && (!last || *g.order > *last)) last = g.order;
            stored.order = indexing().generateKeyBetween(last, std::nullopt);
        }
        next.append(stored);
    }
    batch.put(db::toCompanion(stored, profileId).encode());
    if (!shown) {
        // Nobody shows the list any more: only the stored groups change.
        auto storing = store().run(std::move(batch));
        co_await std::move(storing);
        co_return true;
    }
    auto rollback = replaceWith(std::move(next));
    auto writing = write(store().run(std::move(batch)), rollback, previous);
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<void> ProxyGroups::order(int oldIndex, int newIndex) {
    const QList<ProxyGroup> previous = dataOr();
    QList<ProxyGroup> next = previous;
    const int at = moveItem(next, oldIndex, newIndex);
    // The shown list carries the new key too, so that a second move before the list is read again places
    // the group between the right neighbours.
    const QString key = keyAt(next, at);
    next[at].order = key;
    auto rollback = replaceWith(next);
    auto writing = write(store().proxyGroupsDao().order(profileId_, key, next[at]), rollback, previous);
    co_await std::move(writing);
}

QCoro::Task<void> ProxyGroups::del(QString name) {
    const QList<ProxyGroup> previous = dataOr();
    QList<ProxyGroup> next = previous;
    next.removeIf([&name](const ProxyGroup& g) { return g.name == name; });
    auto rollback = replaceWith(std::move(next));
    const db::Filter scope = db::Filter::equals("profile_id", std::int64_t(profileId_.value())) &&
                             db::Filter::equals("name", db::toSqlText(name));
    auto writing = write(store().remove(db::proxyGroupsTable(), scope), rollback, previous);
    co_await std::move(writing);
}

// ---- Counts
// ------------------------------------------------------------------------------------------------

const NotifierFamily<ProfileId, CustomRulesCount> customRulesCountProvider{"customRulesCountProvider",
                                                                           Lifetime::whileWatched};
const NotifierFamily<ProfileId, ProxyGroupsCount> proxyGroupsCountProvider{"proxyGroupsCountProvider",
                                                                           Lifetime::whileWatched};

db::Selectable<qint64> CustomRulesCount::query() {
    return store().rulesDao().profileCustomRulesCount(profileId_);
}
db::Selectable<qint64> ProxyGroupsCount::query() {
    return store().proxyGroupsDao().count(profileId_);
}

} // namespace qv
