#pragma once

// Turning the current profile and the user's settings into the core's configuration and handing it over:
// one apply at a time, the generation inputs, the outbound mode and the repair of GLOBAL's selection after an
// apply or a switch to global mode.

#include "base/completion.h"
#include "controller/compute_config.h"
#include "core/core_port.h"
#include "models/core_messages.h"
#include "providers/setup/applied_config.h"
#include "providers/setup/setup_services.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

class SetupTransportSteps;

// What the start asks of the apply.
class SetupApplySteps {
public:
    using Step = std::function<QCoro::Task<void>()>;
    virtual QCoro::Task<void> applyProfile(bool force = false, bool silence = false,
                                           Step preloadInvoke = {}) = 0;
    virtual void applyProfileDebounce(bool force = false) = 0;

protected:
    ~SetupApplySteps() = default;
};

// What lies outside the connection asks of the apply once what the current profile is made of changed: the
// editors' ports (profiles, overrides, custom nodes) and the core manager.
class SetupReapplySteps {
public:
    // Everything again after the current profile changed.
    virtual void fullSetup() = 0;
    // The rules read again and applied after the quiet time (the rule and custom-node editors).
    virtual void reapplyRulesSoon() = 0;
    // Applies the current profile again after the next frame (a page that changed it was left).
    virtual void autoApplyProfile() = 0;

protected:
    ~SetupReapplySteps() = default;
};

class ConfigApplyAction : public SetupPart, public SetupApplySteps, public SetupReapplySteps {
public:
    using Step = std::function<QCoro::Task<void>()>;

    // transport outlives the action.
    ConfigApplyAction(const SetupContext& context, SetupTransportSteps& transport)
        : SetupPart(context), transport_(transport) {}

    static constexpr int kGlobalResolveHops = 8;
    static constexpr int kListBoundAfterSwitch = 500;

    // Generates and applies the current profile's configuration. Unforced, an unchanged configuration is
    // neither written nor sent. preloadInvoke runs while the core loads the configuration. Overlapping
    // applies run one after the other; one asked for during an apply runs once after it, with the newest
    // request's options (force if any of them forced, every preloadInvoke).
    QCoro::Task<void> applyProfile(bool force = false, bool silence = false,
                                   Step preloadInvoke = {}) override;
    // applyProfile silently after the quiet time; a later call within it replaces the earlier one.
    void applyProfileDebounce(bool force = false) override;
    // The configuration text and its digest for the settings and the setup state; both empty without a
    // profile id.
    QCoro::Task<RealProfile> getProfile(PatchClashConfig patch, SetupState state);
    // The YAML text of that profile's generated configuration, or an empty text.
    QCoro::Task<QString> getProfileWithId(ProfileId profileId);
    SetupParams setupParams() const;
    // The outbound mode; global mode also binds GLOBAL to a usable proxy.
    void changeMode(Mode mode);
    // In global mode binds GLOBAL to a usable proxy.
    QCoro::Task<void> repairGlobalBinding();
    // Follows the groups' selections from name to a concrete proxy, at most kGlobalResolveHops hops.
    static std::optional<QString> resolveConcreteProxy(const QList<Group>& groups,
                                                       const std::optional<QString>& name);
    // Everything again after the current profile changed.
    void fullSetup() override;
    // The rules read again and applied after the quiet time (the rule and custom-node editors).
    void reapplyRulesSoon() override;
    // Applies the current profile again after the next frame (a page that changed it was left). A
    // configuration that cannot be made is shown as the preview shows it; the core's refusal is shown by
    // the apply itself.
    void autoApplyProfile() override;
    // An apply of the profile is under way (from its first step, before it shows as loading).
    bool applying() const { return applying_; }

private:
    struct ApplyRequest {
        bool force = false;
        bool silence = false;
        std::vector<Step> preloadInvokes;
    };
    QCoro::Task<void> applyOnce(ApplyRequest request);
    QCoro::Task<void> setupConfig(ApplyRequest request);
    // withoutTun, given when the configuration asks for TUN, makes it again without TUN. What the core
    // accepts is recorded as applied (the setup of the profile, when there is one).
    QCoro::Task<void> applyStep(QString yaml, QString digest, ApplyRequest request,
                                std::function<QCoro::Task<RealProfile>()> withoutTun,
                                std::optional<AppliedSetup> applied);
    // applyStep, with a failure before the core accepted the configuration recorded for the profile.
    QCoro::Task<void> applyRecorded(QString yaml, QString digest, ApplyRequest request,
                                    std::function<QCoro::Task<RealProfile>()> withoutTun,
                                    std::optional<AppliedSetup> applied);
    QCoro::Task<void> applyReporting();

    SetupTransportSteps& transport_;
    bool applying_ = false;
    std::optional<ApplyRequest> queuedApply_;
    // Completed with the queued apply's error (null on success) once it has run.
    std::optional<Completion<std::exception_ptr>> queuedDone_;
    // Configurations the core accepted, counted so that a later failure of the same step is not taken
    // for a refusal.
    quint64 acceptedCount_ = 0;
};

} // namespace qv
