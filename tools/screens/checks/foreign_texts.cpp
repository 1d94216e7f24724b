// The texts of another language than the current catalogue's.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"

#include <QHash>
#include <QWidget>

namespace qv {

using namespace checks;

namespace {

// The plain texts of a catalogue, each to its key's id.
const QHash<QString, int>& plainTextsOf(const l10n::Catalogue* catalogue) {
    static std::map<const l10n::Catalogue*, QHash<QString, int>> cache;
    auto it = cache.find(catalogue);
    if (it != cache.end()) return it->second;
    QHash<QString, int> texts;
    for (int id = 0; id < l10n::kKeyCount; ++id)
        if (const l10n::Entry* e = catalogue->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            texts.insert(e->text.trimmed(), id);
    return cache.emplace(catalogue, std::move(texts)).first->second;
}

// What a key reads as now: the current catalogue's text, else the English one.
QString currentPlainText(const l10n::Catalogue* current, int id) {
    if (current)
        if (const l10n::Entry* e = current->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            return e->text.trimmed();
    const l10n::Entry* english = l10n::englishTexts().entry(id);
    return english ? english->text.trimmed() : QString();
}

} // namespace

QStringList foreignTextFindings(const QList<ShownText>& texts, const QSet<QString>& allowed) {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    const QString here = current ? current->localeName() : QStringLiteral("en");
    QList<const l10n::Catalogue*> others;
    for (const QString& name : l10n::deferredLibraries())
        if (const l10n::Catalogue* c = l10n::findExact(name); c && c != current) others << c;
    // A text the current language uses for any key is its own, even where another key reads alike elsewhere.
    const QHash<QString, int>* own = current ? &plainTextsOf(current) : nullptr;

    QStringList out;
    QSet<QString> reported;
    for (const ShownText& shown : texts) {
        const QString text = shown.text.trimmed();
        if (allowed.contains(text) || (own && own->contains(text))) continue;
        if (withoutSampleData(text, shown.widget).isEmpty()) continue;
        for (const l10n::Catalogue* other : others) {
            const auto found = plainTextsOf(other).constFind(text);
            if (found == plainTextsOf(other).constEnd()) continue;
            const QString now = currentPlainText(current, *found);
            if (now == text) break;
            const QString finding =
                QStringLiteral("text \"%1\" is the %2 text of %3, not the %4 \"%5\", in %6")
                    .arg(text, other->localeName(), l10n::keyName(*found), here, now, shown.where);
            if (!reported.contains(finding)) {
                reported.insert(finding);
                out << finding;
            }
            break;
        }
    }
    return out;
}

} // namespace qv
