#pragma once

// The port of the override screens: a profile's override mode and script, the stored scripts with their
// files, the three rule lists (the global added rules, a profile's added rules and its custom rules), the
// global rules switched off for a profile, a profile's custom proxy groups and the copy of its
// configuration's groups and rules into them, and the re-applies that follow leaving an override screen.
// ClientOverridesPort implements it over the storage notifiers and the connection's apply; the client fills
// ViewPorts::overrides with one.

#include "models/clash_config.h"
#include "models/profile.h"
#include "models/rule.h"

#include <QCoroTask>

namespace qv {

class SetupReapplySteps;
class StateContainer;

// Which rule list a screen edits.
struct RuleListRef {
    enum class Kind { global, added, custom };
    Kind kind = Kind::global;
    ProfileId profile{0}; // the added and custom lists' profile

    static RuleListRef global() { return {}; }
    static RuleListRef added(ProfileId id) { return {Kind::added, id}; }
    static RuleListRef custom(ProfileId id) { return {Kind::custom, id}; }
    bool operator==(const RuleListRef&) const = default;
};

class OverridesPort {
public:
    virtual ~OverridesPort() = default;

    virtual QCoro::Task<void> setOverwriteType(ProfileId profile, OverwriteType type) = 0;
    // Attaches the script to the profile, or detaches it when it is the one attached.
    virtual QCoro::Task<void> toggleScript(ProfileId profile, ScriptId script) = 0;

    // The text of the script's file; none when the file is missing.
    virtual QCoro::Task<std::optional<QString>> scriptText(ScriptId script) = 0;
    // Replaces the script's file in one step (a temporary file renamed over it), then stores the record with
    // the time of the save. A failed write stores nothing.
    virtual QCoro::Task<void> saveScript(Script script, QString text) = 0;
    // Removes the record, then the file.
    virtual QCoro::Task<void> deleteScript(ScriptId script) = 0;

    // A rule without an order key goes to the top of the list; a known one keeps its place.
    virtual QCoro::Task<void> putRule(RuleListRef list, Rule rule) = 0;
    // newIndex counts positions before the row is taken out (one past its final place when moving down).
    virtual QCoro::Task<void> orderRules(RuleListRef list, int oldIndex, int newIndex) = 0;
    virtual QCoro::Task<void> deleteRules(RuleListRef list, QList<RuleId> ids) = 0;
    // Switches one global rule on or off for the profile alone.
    virtual QCoro::Task<void> setGlobalRuleEnabled(ProfileId profile, RuleId rule, bool enabled) = 0;

    // A profile's custom proxy groups. False when another group of the profile has the name; a rename
    // retargets the rules and members that name the group.
    virtual QCoro::Task<bool> putProxyGroup(ProfileId profile, ProxyGroup group) = 0;
    virtual QCoro::Task<void> orderProxyGroups(ProfileId profile, int oldIndex, int newIndex) = 0;
    virtual QCoro::Task<void> deleteProxyGroup(ProfileId profile, QString name) = 0;
    // The URLs of the recorded icons that contain text, the most recently used first.
    virtual QCoro::Task<QList<QString>> queryIconRecords(QString text) = 0;
    // Replaces the profile's custom groups and custom rules with those of its own configuration, in its
    // order, in one batch. False, with nothing written, when the configuration cannot be read.
    virtual QCoro::Task<bool> fillCustomFromConfig(ProfileId profile) = 0;

    // Generates the current profile's configuration again from the stored rules after the apply debounce,
    // even when its text did not change.
    virtual void reapplyRulesSoon() = 0;
    // Applies the current profile again after the next frame.
    virtual void autoApplyProfile() = 0;
};

class ClientOverridesPort : public OverridesPort {
public:
    // apply outlives the port; none (a test's port without the connection's actions): nothing is applied
    // again.
    ClientOverridesPort(StateContainer& container, SetupReapplySteps* apply)
        : container_(container), apply_(apply) {}

    QCoro::Task<void> setOverwriteType(ProfileId profile, OverwriteType type) override;
    QCoro::Task<void> toggleScript(ProfileId profile, ScriptId script) override;
    QCoro::Task<std::optional<QString>> scriptText(ScriptId script) override;
    QCoro::Task<void> saveScript(Script script, QString text) override;
    QCoro::Task<void> deleteScript(ScriptId script) override;
    QCoro::Task<void> putRule(RuleListRef list, Rule rule) override;
    QCoro::Task<void> orderRules(RuleListRef list, int oldIndex, int newIndex) override;
    QCoro::Task<void> deleteRules(RuleListRef list, QList<RuleId> ids) override;
    QCoro::Task<void> setGlobalRuleEnabled(ProfileId profile, RuleId rule, bool enabled) override;
    QCoro::Task<bool> putProxyGroup(ProfileId profile, ProxyGroup group) override;
    QCoro::Task<void> orderProxyGroups(ProfileId profile, int oldIndex, int newIndex) override;
    QCoro::Task<void> deleteProxyGroup(ProfileId profile, QString name) override;
    QCoro::Task<QList<QString>> queryIconRecords(QString text) override;
    QCoro::Task<bool> fillCustomFromConfig(ProfileId profile) override;
    void reapplyRulesSoon() override;
    void autoApplyProfile() override;

private:
    class RuleListNotifier& rules(RuleListRef list) const;
    StateContainer& container_;
    SetupReapplySteps* apply_;
};

} // namespace qv
