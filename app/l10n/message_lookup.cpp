/*
 * Resolves the current locale name to a registered catalogue and reads texts from it, falling back
 * to English or to the key. One mutex guards the name, the table and the last resolution; the
 * helpers ending in "Locked" expect the caller to hold it. The text functions hold it just while
 * the catalogue is found and read the entry after its release. A catalogue is reached once
 * installCatalogueTable and registerCatalogue have both run.
 */
#include "l10n/message_lookup.h"

#include "l10n/locale_names.h"
#include "l10n/messages_all.h"

#include <QFile>
#include <QHash>
#include <mutex>

namespace qv::l10n {

namespace {

// Texts are read from workers too, so the table and the memory of the last locale are guarded.
struct LookupState {
    std::mutex mutex;
    std::optional<QString> currentLocale;
    bool tableInstalled = false;
    // The table does not own the catalogues: its pointers must stay valid until it is cleared.
    QHash<QString, const Catalogue*> table;
    std::optional<QString> lastLocale;
    const Catalogue* lastCatalogue = nullptr;
};

LookupState& state() {
    static LookupState s;
    return s;
}

QString currentLocaleLocked(const LookupState& s) {
    return s.currentLocale.value_or(QStringLiteral("en_US"));
}

const Catalogue* currentCatalogueLocked(LookupState& s) {
    if (!s.tableInstalled) return nullptr;
    const QString locale = currentLocaleLocked(s);
    // The last answer is kept with its name, so setCurrentLocaleName need not clear it. A null
    // answer is kept too, and an unset lastLocale equals no name, which makes the first call
    // resolve.
    if (s.lastLocale == locale) return s.lastCatalogue;
    // The table is read directly, as isRegistered would lock the mutex that is already held. With
    // "en_US" current and just "en" registered, the language part matches.
    const auto verified = verifiedLocale(locale, [&s](const QString& n) { return s.table.contains(n); });
    s.lastLocale = locale;
    s.lastCatalogue = s.table.value(verified.value_or(locale), nullptr);
    return s.lastCatalogue;
}

} // namespace

QString currentLocaleName() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return currentLocaleLocked(s);
}

void setCurrentLocaleName(const QString& name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.currentLocale = name;
}

bool hasCurrentLocaleName() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.currentLocale.has_value();
}

bool hasCatalogueTable() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.tableInstalled;
}

void installCatalogueTable() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.tableInstalled = true;
}

bool isRegistered(const QString& name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.table.contains(name);
}

void registerCatalogue(const QString& name, const QString& canonical, const Catalogue* catalogue) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.table.insert(name, catalogue);
    s.table.insert(canonical, catalogue);
    // A locale resolved before this registration may now resolve to it.
    s.lastLocale.reset();
    s.lastCatalogue = nullptr;
}

const Catalogue* currentCatalogue() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return currentCatalogueLocked(s);
}

const Catalogue& englishTexts() {
    // The static is initialised once, even when several threads ask at the same time. The parse
    // gets no catalogue to stand behind it, since this one is the last resort.
    static const std::unique_ptr<Catalogue> english = [] {
        QFile file(QStringLiteral(":/l10n/intl/messages_en.json"));
        QString error;
        std::unique_ptr<Catalogue> c;
        if (file.open(QIODevice::ReadOnly)) c = Catalogue::parse(file.readAll(), nullptr, &error);
        // The English catalogue is built into the library; without it no text exists at all.
        if (!c || c->size() != kKeyCount)
            qFatal("the built-in English catalogue is unreadable: %s", qPrintable(error));
        return c;
    }();
    return *english;
}

QString plainText(int id) {
    if (const Catalogue* c = currentCatalogue())
        if (const Entry* e = c->entry(id)) return e->text;
    return englishTexts().entry(id)->text;
}

QString messageText(int id, std::initializer_list<Arg> args) {
    const Args list(args);
    if (const Catalogue* c = currentCatalogue())
        if (const Entry* e = c->entry(id)) return evaluate(*e, list, c->localeName());
    // The English forms are chosen by English plural rules: their one form spells the digit 1.
    return evaluate(*englishTexts().entry(id), list, QStringLiteral("en"));
}

QString keyedText(const QString& key) {
    const int id = keyId(key);
    // An entry of another kind needs its arguments evaluated, so it is not returned as it stands;
    // the key is given instead.
    if (const Catalogue* c = currentCatalogue())
        if (const Entry* e = c->entry(id); e && e->kind == Entry::Kind::plain) return e->text;
    return key;
}

QString memberText(const QString& key) {
    const int id = keyId(key);
    // The English entry decides whether the key is a plain text, whichever locale is current.
    const Entry* english = englishTexts().entry(id);
    if (!english || english->kind != Entry::Kind::plain) return key;
    return plainText(id);
}

void resetForTesting() {
    {
        // The table is emptied first because it points at objects that the call below drops. The
        // block releases this lock before the catalogue registry takes its own.
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.currentLocale.reset();
        s.tableInstalled = false;
        s.table.clear();
        s.lastLocale.reset();
        s.lastCatalogue = nullptr;
    }
    resetCataloguesForTesting();
}

} // namespace qv::l10n
