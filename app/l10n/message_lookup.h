#pragma once

#include "l10n/catalogue.h"

#include <QString>
#include <initializer_list>

// The process-wide message lookup: the current locale name, the table of registered catalogues, and the
// lookups through which every text of AppLocalizations passes.
namespace qv::l10n {

// The current locale name: the one the last load set, "en_US" before any load.
QString currentLocaleName();
void setCurrentLocaleName(const QString& name);
bool hasCurrentLocaleName();

// The table of registered catalogues. It exists from the first successful registration on; until then every
// member gives its English text and every key built at run time its key text.
bool hasCatalogueTable();
void installCatalogueTable();
bool isRegistered(const QString& name);
// Stores a catalogue under a name and its canonical form.
void registerCatalogue(const QString& name, const QString& canonical, const Catalogue* catalogue);

// The catalogue of the current locale, or null (no table, or no catalogue matches the locale name).
const Catalogue* currentCatalogue();

// The English catalogue every member falls back to, read once from the built-in data.
const Catalogue& englishTexts();

// What the members of AppLocalizations return: the current catalogue's text of the key, else the English one.
QString plainText(int id);
QString messageText(int id, std::initializer_list<Arg> args);
// A key built at run time, with the key as its own text: the current catalogue's text, else the key.
QString keyedText(const QString& key);
// The text a plain member of that key would give; the key itself for a key outside the key set.
QString memberText(const QString& key);

// Forgets every registration and the current locale. Catalogue objects and their creation counts go too.
void resetForTesting();

} // namespace qv::l10n
