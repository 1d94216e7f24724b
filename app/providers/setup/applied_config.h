#pragma once

// What the core runs, as the connection last handed it over, and why the latest apply did not take: the
// setup action writes it, the override page reads it. Nothing of it is saved.

#include "base/state.h"
#include "models/profile.h"

#include <QString>

#include <optional>

namespace qv {

// The profile and override of a configuration handed to the core.
struct AppliedSetup {
    ProfileId profileId;
    OverwriteType overwriteType = OverwriteType::standard;
    QString scriptLabel; // the script of a script override; empty for the others
    bool operator==(const AppliedSetup&) const = default;
};

struct ApplyOutcome {
    std::optional<AppliedSetup> running; // none until the core has accepted a configuration
    QString runningDigest;
    std::optional<ProfileId> failedProfileId; // the profile the latest apply failed for; none after a success
    QString failure;                          // that failure's own text
    bool operator==(const ApplyOutcome&) const = default;
};

class AppliedConfig : public AutoDisposeNotifierMixin<ApplyOutcome> {
public:
    // The core took the configuration of setup: it runs, and no failure stands.
    void accepted(const AppliedSetup& setup, const QString& digest);
    // The apply for the profile failed with text; the core keeps what it runs.
    void failed(ProfileId profileId, const QString& text);
};
extern const NotifierProvider<AppliedConfig> appliedConfigProvider;

} // namespace qv
