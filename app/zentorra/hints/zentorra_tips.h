#pragma once

// The first-run hints' flags in the preference store: whether the connect tip was seen
// ("zt_tip_connect_seen_v1") and whether the guided tour was offered ("zt_tour_v1"). A store that cannot be
// had counts as seen and offers no tour; nothing here fails outward.

namespace qv {

class PreferencesStore;

inline constexpr char kZentorraTourKey[] = "zt_tour_v1";
inline constexpr char kZentorraTipConnectKey[] = "zt_tip_connect_seen_v1";

// Whether the connect tip was seen: false when never stored, true without a store.
bool zentorraTipSeen(PreferencesStore* store);
// Records that it was seen; a failed write is ignored.
void markZentorraTipSeen(PreferencesStore* store);
// Whether the tour should be offered now: true once per installation, recorded before it shows (so it is
// offered once even when none of its places can be shown); false when it was offered before or the store
// cannot be read or written.
bool claimZentorraFirstTour(PreferencesStore* store);

} // namespace qv
