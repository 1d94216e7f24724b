#pragma once

// The account's subscription as the one service profile: importing it (one run at a time), telling whether
// the present profile belongs to the current sign-in, and removing every service profile at sign-out.

#include "base/state.h"
#include "models/profile.h"

#include <QCoroTask>

namespace qv {

struct ActionServices;

// True while an import runs.
class ZentorraImportingNotifier : public AutoDisposeNotifierMixin<bool> {};
extern const NotifierProvider<ZentorraImportingNotifier> zentorraImportingProvider;

// True when the last import got no subscribe URL, no content from any host, or failed unexpectedly.
class ZentorraImportFailedNotifier : public AutoDisposeNotifierMixin<bool> {};
extern const NotifierProvider<ZentorraImportFailedNotifier> zentorraImportFailedProvider;

// The preference key of the service profiles' mark: the ids of the profiles that imports stored, each with
// the URL the service gave it.
inline constexpr char kZentorraServiceProfilesKey[] = "zentorra_service_profiles";

// Whether the profile is the service's: an import marked it and its URL is still the one the service gave it
// (a profile the user pointed elsewhere is the user's). Until a mark is first written (profiles stored before
// it), a URL on an own host (any scheme) tells.
bool isZentorraProfile(const Profile& profile);
// Marks the profile the service's at its URL of now (a refresh that an origin of another host served).
void keepZentorraProfile(StateContainer& container, const Profile& profile);
// Marks the service's among the profiles a restore brings back, told by their hosts: an archive carries no
// mark (an older one nothing of it, another client's none of this one's).
void markRestoredZentorraProfiles(StateContainer& container, const QList<Profile>& restored);

// Downloads the account's subscription, stores it as the current profile and removes the older service
// profiles; true when it did. While one import runs, further calls share its result.
QCoro::Task<bool> importZentorraSubscription(StateContainer& container);
// Whether the session has a token and the owner marker was written by an import under it.
QCoro::Task<bool> zentorraProfileOwnedByCurrentToken(StateContainer& container);
// Deletes every service profile, then the owner marker. Run before signing out.
QCoro::Task<void> clearZentorraProfiles(StateContainer& container);

// Hands the service's hooks to the rest of the client at start-up: the own-host test and the subscription
// download that the automatic update of service profiles uses, and the device header of profile downloads.
void attachZentorraServices(ActionServices& services, StateContainer& container);

} // namespace qv
