/*
 * Loads the stored banner ids into the state once it is built, and on each new dismissal publishes
 * the longer list before writing its newest ids back as a compact JSON array.
 */
#include "zentorra/session/zentorra_banner_dismissals.h"

#include "storage/preferences_store.h"
#include "zentorra/session/session_access.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace qv {

const NotifierProvider<Dismissed> dismissedProvider(QStringLiteral("_dismissedProvider"), Lifetime::wholeRun);

void Dismissed::didBuild() {
    const ZentorraAccess access = ZentorraAccess::of(ref().container());
    PreferencesStore* store = access.store();
    const std::optional<QString> text = store ? store->getString(QString::fromLatin1(kKey)) : std::nullopt;
    if (!text) return;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    // Text that is no JSON array, or an empty one, leaves the state untouched.
    if (!doc.isArray() || doc.array().isEmpty()) return;
    QStringList next = value();
    for (const auto& v : doc.array())
        if (v.isString() && !next.contains(v.toString())) next << v.toString();
    setValue(next);
}

void Dismissed::add(const QString& id) {
    // A repeated id keeps its first place and causes no write.
    if (value().contains(id)) return;
    QStringList next = value();
    next << id;
    setValue(next);
    const ZentorraAccess access = ZentorraAccess::of(ref().container());
    PreferencesStore* store = access.store();
    if (!store) return;
    QJsonArray stored;
    // With 23 ids the slice starts at 3, dropping the three oldest from the store but not from the
    // state; with 5 it starts at 0.
    for (const QString& s : next.mid(std::max<qsizetype>(0, next.size() - kStored)))
        stored.append(s);
    // A store failure leaves the banner hidden for this run only.
    store->setString(QString::fromLatin1(kKey),
                     QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}

} // namespace qv
