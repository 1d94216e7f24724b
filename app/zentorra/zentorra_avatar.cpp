/*
 * Keeps the chosen avatar as one of twelve fixed ids and stores it in the preferences. Loading and
 * selecting both check an id against the same list before it becomes the state, so neither lets an
 * unknown id replace the current one. Loading also turns an id of the older two-character form
 * into its current one and writes that back.
 */
#include "zentorra/zentorra_avatar.h"

#include "common/preferences.h"

namespace qv {

const QStringList& zentorraAvatarIds() {
    static const QStringList ids = [] {
        QStringList list;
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
    // digitValue gives -1 for a character that is no digit, which the range test refuses. "a3"
    // gives 3, so the entry at index 2, "anime_03".
    const int n = id[1].digitValue();
    if (n < 1 || n > 8) return std::nullopt;
    return zentorraAvatarIds().at(n - 1);
}

QString zentorraAvatarAsset(const QString& id) {
    return QStringLiteral(":/assets/images/avatar/") + id + QStringLiteral(".svg");
}

void ZentorraAvatarNotifier::_load() {
    PreferencesStore* store = store_ ? store_() : nullptr;
    if (!store) return;
    std::optional<QString> stored = store->getString(QString::fromLatin1(kZentorraAvatarKey));
    if (!stored) return;
    if (const std::optional<QString> current = zentorraAvatarFromLegacy(*stored)) {
        stored = current;
        store->setString(QString::fromLatin1(kZentorraAvatarKey), *current);
    }
    if (isZentorraAvatarId(*stored)) setValue(*stored);
}

void ZentorraAvatarNotifier::select(const QString& id) {
    if (!isZentorraAvatarId(id)) return;
    setValue(id);
    if (PreferencesStore* store = store_ ? store_() : nullptr)
        store->setString(QString::fromLatin1(kZentorraAvatarKey), id);
}

const ZentorraAvatarProvider zentorraAvatarProvider(QStringLiteral("zentorraAvatarProvider"),
                                                    [] { return preferences().store(); });

} // namespace qv
