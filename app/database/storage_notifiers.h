#pragma once

// The storage notifiers: state sources that show the stored profiles, scripts, rules and proxy groups and
// change them optimistically. An operation puts the new list into the state at once, so the screen follows,
// then writes to the database and returns when the write is done; a failed write puts the previous list back
// and rethrows to the caller. Each source also watches its query, so the stored result replaces the state
// after every write and the database order wins in the end.

#include "base/state.h"
#include "database/database.h"
#include "models/state_family.h"

#include <functional>
#include <memory>

namespace qv {

// Runs the database action; when it fails, hands the previous list to the rollback and rethrows.
template <typename T, typename Action>
QCoro::Task<void> withRollback(Action action, std::function<void(T)> rollback, T previous) {
    std::exception_ptr error;
    try {
        co_await std::move(action);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        rollback(std::move(previous));
        std::rethrow_exception(error);
    }
}

// A notifier whose asynchronous value is the result of a watched query: loading until the first result,
// then every result again after a change of the tables it reads.
template <typename T> class WatchedNotifier : public AsyncNotifierMixin<T> {
public:
    // Runs a write of what this notifier shows, with withRollback. A result that arrives while a write is
    // pending was read before it and would undo the optimistic value, so it is dropped; once the last
    // pending write is done the query is read again.
    template <typename Action, typename L>
    QCoro::Task<void> write(Action action, std::function<void(L)> rollback, L previous) {
        auto writes = writes_;
        ++writes->pending;
        std::exception_ptr error;
        try {
            auto writing = withRollback(std::move(action), std::move(rollback), std::move(previous));
            co_await std::move(writing);
        } catch (...) {
            error = std::current_exception();
        }
        if (--writes->pending == 0 && writes->watch) writes->watch->refresh();
        if (error) std::rethrow_exception(error);
    }

protected:
    virtual db::Selectable<T> query() = 0;

    void didBuild() override {
        auto writes = writes_;
        auto watch = query().watch(
            [this, writes](const T& value) {
                if (writes->pending == 0) this->setData(value);
            },
            [this, writes](std::exception_ptr error) {
                if (writes->pending == 0) this->setError(std::move(error));
            });
        writes->watch = watch.get();
        watch_ = std::move(watch);
        this->ref().onDispose([this, writes] {
            writes->watch = nullptr;
            watch_.reset();
        });
    }

private:
    struct Writes {
        int pending = 0;
        db::WatchedQuery<T>* watch = nullptr;
    };
    std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
    std::unique_ptr<db::WatchedQuery<T>> watch_;
};

// A watched list: watchers hear of a new value only when the list differs element by element (an absent list,
// while loading or failed, differs from any present one).
template <typename T> class WatchedListNotifier : public WatchedNotifier<QList<T>> {
public:
    bool updateShouldNotify(const AsyncValue<QList<T>>& previous,
                            const AsyncValue<QList<T>>& next) const override {
        const QList<T>* a = previous.valueOrNull();
        const QList<T>* b = next.valueOrNull();
        if (!a || !b) return a != b;
        return *a != *b;
    }

protected:
    // Makes `list` the loaded state and returns the rollback that puts a previous list back, as long as
    // this notifier is still mounted.
    std::function<void(QList<T>)> replaceWith(QList<T> list) {
        this->setData(std::move(list));
        return [this, guard = this->mountGuard()](QList<T> previous) {
            if (guard) this->setData(std::move(previous));
        };
    }
};

// ---- Profiles ------------------------------------------------------------------------------------------

class ProfilesStream : public WatchedListNotifier<Profile> {
protected:
    db::Selectable<QList<Profile>> query() override;
};
extern const NotifierProvider<ProfilesStream> profilesStreamProvider;

class Profiles : public AutoDisposeNotifierMixin<QList<Profile>> {
public:
    QList<Profile> build() override;
    bool updateShouldNotify(const QList<Profile>& previous, const QList<Profile>& next) const override {
        return previous != next;
    }

    // Stores the profile under a label no other profile bears; a new one comes first in memory.
    QCoro::Task<void> put(Profile profile);
    // Deletes the profile with its rule links and custom proxy groups (its files are the caller's).
    QCoro::Task<void> del(ProfileId id);
    // Replaces the profile with update(old); nothing happens when no profile has the id.
    QCoro::Task<void> updateProfile(ProfileId id, std::function<Profile(const Profile&)> update);
    // Stores the list's order and deletes every profile not in it.
    QCoro::Task<void> setAndReorder(QList<Profile> profiles);

private:
    // Writes go through the stream, so that a stale stored list does not undo the optimistic one.
    ProfilesStream& stream();
    std::function<void(QList<Profile>)> replaceWith(QList<Profile> list);
};
extern const NotifierProvider<Profiles> profilesProvider;

// ---- Scripts -------------------------------------------------------------------------------------------

class Scripts : public WatchedListNotifier<Script> {
public:
    QCoro::Task<void> put(Script script);
    QCoro::Task<void> del(ScriptId id);
    // Whether a script of the current list has exactly this label.
    bool isExits(const QString& label) const;

protected:
    db::Selectable<QList<Script>> query() override;
};
extern const NotifierProvider<Scripts> scriptsProvider;

// The script with the id, once the scripts are loaded; none when the id is none or not found.
extern const ComputedFamily<std::optional<ScriptId>, AsyncValue<std::optional<Script>>> scriptProvider;

// ---- Rules ---------------------------------------------------------------------------------------------

// One rule list: the global list, or a profile's added or custom rules.
class RuleListNotifier : public WatchedListNotifier<Rule> {
public:
    // Puts the rule into the list; a rule without a key gets one before the current first rule.
    QCoro::Task<void> put(Rule rule);
    // Moves the item at oldIndex; newIndex counts positions before the item is taken out, so moving an item
    // down passes one more than its final place. Only the moved rule's link is written.
    QCoro::Task<void> order(int oldIndex, int newIndex);
    // Takes the rules out of this list; a rule row goes only when no other list holds it.
    QCoro::Task<void> delAll(QList<RuleId> ruleIds);

protected:
    RuleListNotifier(std::optional<ProfileId> profileId, std::optional<RuleScene> scene)
        : profileId_(profileId), scene_(scene) {}
    db::Selectable<QList<Rule>> query() override;

private:
    std::optional<ProfileId> profileId_;
    std::optional<RuleScene> scene_;
};

class GlobalRules : public RuleListNotifier {
public:
    GlobalRules() : RuleListNotifier(std::nullopt, std::nullopt) {}
};
class ProfileAddedRules : public RuleListNotifier {
public:
    explicit ProfileAddedRules(ProfileId profileId) : RuleListNotifier(profileId, RuleScene::added) {}
};
class ProfileCustomRules : public RuleListNotifier {
public:
    explicit ProfileCustomRules(ProfileId profileId) : RuleListNotifier(profileId, RuleScene::custom) {}
};
extern const NotifierProvider<GlobalRules> globalRulesProvider;
extern const NotifierFamily<ProfileId, ProfileAddedRules> profileAddedRulesProvider;
extern const NotifierFamily<ProfileId, ProfileCustomRules> profileCustomRulesProvider;

// The global rules switched off for a profile.
class ProfileDisabledRuleIds : public WatchedListNotifier<RuleId> {
public:
    explicit ProfileDisabledRuleIds(ProfileId profileId) : profileId_(profileId) {}
    QCoro::Task<void> put(RuleId ruleId);
    QCoro::Task<void> del(RuleId ruleId);

protected:
    db::Selectable<QList<RuleId>> query() override;

private:
    ProfileId profileId_;
};
extern const NotifierFamily<ProfileId, ProfileDisabledRuleIds> profileDisabledRuleIdsProvider;

// ---- Proxy groups --------------------------------------------------------------------------------------

class ProxyGroups : public WatchedListNotifier<ProxyGroup> {
public:
    explicit ProxyGroups(ProfileId profileId) : profileId_(profileId) {}
    // False when another group (another id) already has its name; nothing changes then. A rename
    // also renames the target in the profile's custom rules and the member in its other groups, in the same
    // batch as the group. A new group without a key is stored with one after the last group's.
    QCoro::Task<bool> put(ProxyGroup group);
    QCoro::Task<void> order(int oldIndex, int newIndex);
    // Deletes every group of the profile with that name.
    QCoro::Task<void> del(QString name);

protected:
    db::Selectable<QList<ProxyGroup>> query() override;

private:
    ProfileId profileId_;
};
extern const NotifierFamily<ProfileId, ProxyGroups> proxyGroupsProvider;

// ---- Counts --------------------------------------------------------------------------------------------

class CustomRulesCount : public WatchedNotifier<qint64> {
public:
    explicit CustomRulesCount(ProfileId profileId) : profileId_(profileId) {}

protected:
    db::Selectable<qint64> query() override;

private:
    ProfileId profileId_;
};
extern const NotifierFamily<ProfileId, CustomRulesCount> customRulesCountProvider;

class ProxyGroupsCount : public WatchedNotifier<qint64> {
public:
    explicit ProxyGroupsCount(ProfileId profileId) : profileId_(profileId) {}

protected:
    db::Selectable<qint64> query() override;

private:
    ProfileId profileId_;
};
extern const NotifierFamily<ProfileId, ProxyGroupsCount> proxyGroupsCountProvider;

} // namespace qv
