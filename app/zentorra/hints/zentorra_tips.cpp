/*
 * Reads and sets two flags that this code only ever turns on.
 */
#include "zentorra/hints/zentorra_tips.h"

#include "storage/preferences_store.h"

namespace qv {

bool zentorraTipSeen(PreferencesStore* store) {
    if (!store) return true;
    return store->getBool(QString::fromLatin1(kZentorraTipConnectKey)).value_or(false);
}

void markZentorraTipSeen(PreferencesStore* store) {
    if (store) store->setBool(QString::fromLatin1(kZentorraTipConnectKey), true);
}

bool claimZentorraFirstTour(PreferencesStore* store) {
    if (!store || store->getBool(QString::fromLatin1(kZentorraTourKey)).value_or(false)) return false;
    // The write's success is the answer: a flag that was not kept would let the tour be offered
    // again.
    return store->setBool(QString::fromLatin1(kZentorraTourKey), true);
}

} // namespace qv
