/*
 * Hands each edit of the override screens to the notifier that owns the data, looked up in
 * container_ at the time of the call, so the port keeps no copy of a list. Most methods await one
 * notifier call, and a failure in it reaches the caller through that co_await. Scripts live in two
 * places, a file and a record, so saving and deleting them depend on the order of their steps. The
 * icon query and the filling of the custom lists go straight to the database.
 */
#include "providers/ports/overrides_port.h"

#include "database/daos.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "providers/config/overwrite_state.h"
#include "providers/profiles/profiles_action.h"
#include "providers/setup/config_apply_action.h"
#include "providers/state/action_services.h"
#include "storage/file.h"

#include <QFile>

#include <exception>

namespace qv {

// The added and custom lists are kept per profile, so their providers are keyed by list.profile;
// for the global list that field is ignored. The global case leaves the switch for the last
// return, which a kind outside the enum would reach too.
RuleListNotifier& ClientOverridesPort::rules(RuleListRef list) const {
    switch (list.kind) {
    case RuleListRef::Kind::added:
        return container_.notifier(profileAddedRulesProvider(list.profile));
    case RuleListRef::Kind::custom:
        return container_.notifier(profileCustomRulesProvider(list.profile));
    case RuleListRef::Kind::global:
        break;
    }
    return container_.notifier(globalRulesProvider);
}

QCoro::Task<void> ClientOverridesPort::setOverwriteType(ProfileId profile, OverwriteType type) {
    // The callback copies the profile it is handed and changes one field, so the rest of the
    // record is kept as it is.
    auto updating = container_.notifier(profilesProvider).updateProfile(profile, [type](const Profile& p) {
        Profile next = p;
        next.overwriteType = type;
        return next;
    });
    co_await std::move(updating);
}

QCoro::Task<void> ClientOverridesPort::toggleScript(ProfileId profile, ScriptId script) {
    auto updating = container_.notifier(profilesProvider).updateProfile(profile, [script](const Profile& p) {
        Profile next = p;
        // The comparison uses the profile handed to the callback, not one the screen holds. With
        // script 7 attached, toggling 7 detaches it, while toggling 9 replaces 7 with 9; an empty
        // scriptId equals no script, so the first toggle attaches.
        if (p.scriptId == script)
            next.scriptId.reset();
        else
            next.scriptId = script;
        return next;
    });
    co_await std::move(updating);
}

QCoro::Task<std::optional<QString>> ClientOverridesPort::scriptText(ScriptId script) {
    if (!container_.read(actionServicesProvider)) co_return std::nullopt;
    co_return container_.notifier(profilesActionProvider).scriptContent(script);
}

QCoro::Task<void> ClientOverridesPort::saveScript(Script script, QString text) {
    if (!container_.read(actionServicesProvider)) throw std::logic_error("no action services");
    // The file goes back when its record is refused, so that the old record never names the new text.
    const FileBefore before(container_.read(actionServicesProvider)->paths.getScriptPath(script.id));
    // The record to store is the one returned here, not the one passed in. FileBefore has to be
    // built ahead of this call, since the call replaces the file.
    Script saved = container_.notifier(profilesActionProvider).saveScript(std::move(script), text);
    std::exception_ptr failed;
    try {
        auto putting = container_.notifier(scriptsProvider).put(std::move(saved));
        co_await std::move(putting);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) co_return;
    before.restore();
    // The caller still gets the first error, after the file has been put back.
    std::rethrow_exception(failed);
}

QCoro::Task<void> ClientOverridesPort::deleteScript(ScriptId script) {
    // The record goes first: if its removal throws, the file is left untouched and the script
    // stays whole.
    auto deleting = container_.notifier(scriptsProvider).del(script);
    co_await std::move(deleting);
    const std::shared_ptr<ActionServices> services = container_.read(actionServicesProvider);
    if (!services) co_return;
    const QString path = services->paths.getScriptPath(script);
    if (QFile::exists(path)) QFile::remove(path);
}

QCoro::Task<void> ClientOverridesPort::putRule(RuleListRef list, Rule rule) {
    auto putting = rules(list).put(std::move(rule));
    co_await std::move(putting);
}

// Both indexes are passed on unchanged. To move the first of three rows to the end, a caller
// passes 0 and 3, and the row ends up at index 2.
QCoro::Task<void> ClientOverridesPort::orderRules(RuleListRef list, int oldIndex, int newIndex) {
    auto ordering = rules(list).order(oldIndex, newIndex);
    co_await std::move(ordering);
}

QCoro::Task<void> ClientOverridesPort::deleteRules(RuleListRef list, QList<RuleId> ids) {
    auto deleting = rules(list).delAll(std::move(ids));
    co_await std::move(deleting);
}

QCoro::Task<void> ClientOverridesPort::setGlobalRuleEnabled(ProfileId profile, RuleId rule, bool enabled) {
    ProfileDisabledRuleIds& disabled = container_.notifier(profileDisabledRuleIdsProvider(profile));
    // The stored set names the rules that are off, so switching a rule on deletes its id and
    // switching it off adds it. The global rule itself is not changed, which keeps other profiles
    // unaffected.
    auto writing = enabled ? disabled.del(rule) : disabled.put(rule);
    co_await std::move(writing);
}

QCoro::Task<bool> ClientOverridesPort::putProxyGroup(ProfileId profile, ProxyGroup group) {
    auto putting = container_.notifier(proxyGroupsProvider(profile)).put(std::move(group));
    const bool stored = co_await std::move(putting);
    co_return stored;
}

QCoro::Task<void> ClientOverridesPort::orderProxyGroups(ProfileId profile, int oldIndex, int newIndex) {
    auto ordering = container_.notifier(proxyGroupsProvider(profile)).order(oldIndex, newIndex);
    co_await std::move(ordering);
}

QCoro::Task<void> ClientOverridesPort::deleteProxyGroup(ProfileId profile, QString name) {
    auto deleting = container_.notifier(proxyGroupsProvider(profile)).del(std::move(name));
    co_await std::move(deleting);
}

QCoro::Task<QList<QString>> ClientOverridesPort::queryIconRecords(QString text) {
    auto reading = db::database().iconRecordsDao().query(std::move(text));
    const auto records = co_await std::move(reading);
    QList<QString> urls;
    urls.reserve(records.size());
    // Appending in turn keeps the order in which the query delivered the records.
    for (const auto& r : records)
        urls.append(r.url);
    co_return urls;
}

QCoro::Task<bool> ClientOverridesPort::fillCustomFromConfig(ProfileId profile) {
    std::optional<ClashConfig> config;
    try {
        auto reading = container_.future(clashConfigProvider(profile.value()));
        config = co_await std::move(reading);
    } catch (const std::exception&) {
        // Only a failed read turns into false. The write below stands outside the try, so a
        // database error is thrown to the caller instead of passing for an unreadable
        // configuration.
        co_return false;
    }
    auto writing = db::database().setProfileCustomData(profile, config->proxyGroups, config->rules);
    co_await std::move(writing);
    co_return true;
}

void ClientOverridesPort::reapplyRulesSoon() {
    if (apply_) apply_->reapplyRulesSoon();
}

void ClientOverridesPort::autoApplyProfile() {
    if (apply_) apply_->autoApplyProfile();
}

} // namespace qv
