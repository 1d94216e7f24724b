#pragma once

// What the custom-override editors check their entries against: the profile's configuration as the core
// parses it, the choices derived from it and from the profile's stored custom groups, one yes-or-no check
// for each kind of reference, the override type of a profile, and the two slots that hold the group or rule
// being edited in an editor sheet.

#include "base/state.h"
#include "models/clash_config.h"
#include "models/state_family.h"

#include <optional>

namespace qv {

// The profile's configuration as the core parses it, with its type map; an error when the core cannot.
extern const AsyncComputedFamily<qint64, ClashConfig> clashConfigProvider;

// The editors' choices. While the configuration or the stored groups load or fail, the last ones delivered
// for the profile stand in (empty before any).
class CustomOverwriteDateNotifier : public AutoDisposeNotifierMixin<CustomOverwriteDate> {
public:
    explicit CustomOverwriteDateNotifier(qint64 profileId) : profileId_(profileId) {}
    CustomOverwriteDate build() override;

private:
    qint64 profileId_;
    std::optional<ClashConfig> lastConfig_;
    std::optional<QList<ProxyGroup>> lastGroups_;
};
extern const NotifierFamily<qint64, CustomOverwriteDateNotifier> customOverwriteDateProvider;

extern const ComputedFamily<std::pair<qint64, std::optional<QString>>, bool>
    customOverwriteTargetIsValidProvider;
extern const ComputedFamily<std::pair<qint64, std::optional<QString>>, bool>
    customOverwriteProxyProviderIsValidProvider;
extern const ComputedFamily<std::pair<qint64, QList<QString>>, bool> customOverwriteUseIsValidProvider;
extern const ComputedFamily<std::pair<qint64, QList<QString>>, bool> customOverwriteProxiesIsValidProvider;
extern const ComputedFamily<std::pair<qint64, ProxyGroup>, bool> customOverwriteGroupIsValidProvider;

// The profile's override type; standard when no profile has the id.
extern const ComputedFamily<std::optional<qint64>, OverwriteType> overwriteTypeProvider;

// The editing slots: an editor sheet seeds them in a nested scope with the record it edits. Read outside such
// a scope they fail.
class ProxyGroupSlot : public AutoDisposeNotifierMixin<ProxyGroup> {
public:
    ProxyGroup build() override;
};
class RuleSlot : public AutoDisposeNotifierMixin<Rule> {
public:
    Rule build() override;
};
extern const NotifierProvider<ProxyGroupSlot> proxyGroupProvider;
extern const NotifierProvider<RuleSlot> ruleProvider;

} // namespace qv
