/*
 * Fills a SetupState with the DNS inputs first, then with the profile's values when there is a
 * profile.
 */
#include "models/work_records.h"

namespace qv {

SetupState SetupState::forProfile(const std::optional<Profile>& profile, bool overrideDns, const Dns& dns) {
    SetupState s;
    s.overrideDns = overrideDns;
    s.dns = dns;
    if (!profile) return s;
    s.profileId = profile->id;
    if (profile->lastUpdateDate) s.profileLastUpdateDate = profile->lastUpdateDate->millis();
    s.overwriteType = profile->overwriteType;
    return s;
}

} // namespace qv
