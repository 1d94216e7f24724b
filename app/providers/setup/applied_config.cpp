/*
 * Records how an apply ended by copying the current outcome, changing the fields concerned and
 * setting it once, so that a reader does not meet a half-changed record.
 */
#include "providers/setup/applied_config.h"

namespace qv {

const NotifierProvider<AppliedConfig> appliedConfigProvider{"appliedConfigProvider", Lifetime::wholeRun};

void AppliedConfig::accepted(const AppliedSetup& setup, const QString& digest) {
    ApplyOutcome next = value();
    next.running = setup;
    next.runningDigest = digest;
    next.failedProfileId.reset();
    next.failure.clear();
    setValue(std::move(next));
}

void AppliedConfig::failed(ProfileId profileId, const QString& text) {
    ApplyOutcome next = value();
    next.failedProfileId = profileId;
    next.failure = text;
    setValue(std::move(next));
}

} // namespace qv
