#pragma once

#include "l10n/catalogue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The registry of the five catalogues: English, Japanese, Russian, simplified and traditional Chinese. All of
// them are part of the program; a catalogue object is created at its first request and lives until the end.
namespace qv::l10n {

// The catalogue names, in this order: "en", "ja", "ru", "zh_CN", "zh_Hant".
const QStringList& deferredLibraries();

// Registers the catalogue for a locale name with the message lookup. The name matches a catalogue name
// itself, in canonical form or by its language part ("en_US" gives "en", "ja_JP" gives "ja"; "zh_TW" and
// "zh_Hans_CN" give none). False when nothing matches; registering a name twice does nothing.
bool initializeMessages(const QString& localeName);

// The catalogue for a locale name (matched as above), or null.
const Catalogue* findGeneratedMessagesFor(const QString& localeName);
// Whether findExact gives a catalogue; creates it on the first ask.
bool messagesExistFor(const QString& localeName);
// The catalogue whose name is exactly the given one, created on its first request; null for any other name,
// and for a catalogue whose data is not part of this build.
const Catalogue* findExact(const QString& localeName);

// Calls f with each name of deferredLibraries() and its catalogue (null when its data is not part of this
// build), in that order. A catalogue not created yet is made for the call and dropped after it: a few texts
// of every language, for a width that fits them all, keep no megabyte of catalogues for the rest of the run.
void forEachCatalogue(const std::function<void(const QString& name, const Catalogue* catalogue)>& f);

// How often the catalogue object of a name was created (once at most, until resetForTesting).
int catalogueCreationCount(const QString& localeName);

// Where catalogue data comes from: the bytes of the catalogue file of a name, or none. The default reads
// the catalogues built into the library; a test may put its own in front.
using CatalogueSource = std::function<std::optional<QByteArray>(const QString& localeName)>;
std::optional<QByteArray> builtInCatalogue(const QString& localeName);
void setCatalogueSource(CatalogueSource source);

// Drops the catalogue objects and restores the built-in source (only together with the registrations that
// point at them: see message_lookup.h).
void resetCataloguesForTesting();

} // namespace qv::l10n
