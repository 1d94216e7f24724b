/*
 * Keeps the chosen avatar id in the state and in the preference store. The notifier starts with
 * the default, then _load() replaces it with a valid stored id, while select() changes the value
 * and the store together. Both check ids against one fixed list.
 */
#include "zentorra/account/zentorra_avatar.h"

#include "providers/state/action_services.h"
#include "storage/preferences.h"

namespace qv {

const QStringList& zentorraAvatarIds() {
    static const QStringList ids = [] {
        QStringList list;
        // The number is padded to two digits: 1 gives "anime_01" and 12 gives "anime_12".
        for (int i = 1; i <= 12; ++i)
            list << QStringLiteral("anime_%1").arg(i, 2, 10, QLatin1Char('0'));
        return list;
    }();
    return ids;
}

bool isZentorraAvatarId(const QString& id) {
    return zentorraAvatarIds().contains(id);
}

std::optional<QString> zentorraAvatarFromLegacy(const QString& id) {
    if (id.size() != 2 || id[0] != QLatin1Char('a')) return std::nullopt;
    const int n = id[1].digitValue();
    if (n < 1 || n > 8) return std::nullopt;
    // "a3" has the digit 3 and takes index 2, "anime_03"; "a0" and "a9" were turned away above.
    return zentorraAvatarIds().at(n - 1);
}

QString zentorraAvatarAsset(const QString& id) {
    return QStringLiteral(":/assets/images/avatar/") + id + QStringLiteral(".svg");
}

// The store function given to the notifier wins, even when it returns null; there is no fallback
// after it.
PreferencesStore* ZentorraAvatarNotifier::store() {
    if (store_) return store_();
    const std::shared_ptr<ActionServices>& services = ref().read(actionServicesProvider);
    Preferences& prefs = services && services->preferences ? *services->preferences : preferences();
    return prefs.store();
}

void ZentorraAvatarNotifier::_load() {
    PreferencesStore* store = this->store();
    if (!store) return;
    std::optional<QString> stored = store->getString(QString::fromLatin1(kZentorraAvatarKey));
    if (!stored) return;
    if (const std::optional<QString> current = zentorraAvatarFromLegacy(*stored)) {
        stored = current;
        store->setString(QString::fromLatin1(kZentorraAvatarKey), *current);
    }
    // An unknown stored id leaves the default showing and the stored text as it was.
    if (isZentorraAvatarId(*stored)) setValue(*stored);
}

void ZentorraAvatarNotifier::select(const QString& id) {
    if (!isZentorraAvatarId(id)) return;
    // The value changes first, so the choice shows even when there is no store to keep it.
    setValue(id);
    if (PreferencesStore* store = this->store())
        store->setString(QString::fromLatin1(kZentorraAvatarKey), id);
}

const ZentorraAvatarProvider zentorraAvatarProvider(QStringLiteral("zentorraAvatarProvider"), {});

} // namespace qv
