/*
 * Creates catalogue objects on request from a replaceable data source and keeps them in a registry
 * with its own mutex. initializeMessages matches a locale name to a listed one, gets the object
 * through findGeneratedMessagesFor and findExact, and hands its pointer to the message lookup. The
 * registry keeps ownership, so those pointers hold until resetCataloguesForTesting. Its lock is
 * not held during the calls that take the lookup's lock.
 */
#include "l10n/messages_all.h"

#include "l10n/locale_names.h"
#include "l10n/message_lookup.h"

#include <QFile>
#include <QHash>
#include <mutex>

namespace qv::l10n {

namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const Catalogue>> created; // a null value: no data for that name
    QHash<QString, int> creations;
    CatalogueSource source = builtInCatalogue;
    bool builtIn = true; // the source is the program's own catalogues
};

// A catalogue made from the source's data; English stands behind the others. Called with the lock held.
std::shared_ptr<const Catalogue> makeCatalogue(Registry& r, const QString& localeName) {
    // The built-in English catalogue is the fall-back of every lookup already: one object serves both.
    if (localeName == u"en" && r.builtIn)
        return std::shared_ptr<const Catalogue>(&englishTexts(), [](auto*) {});
    std::shared_ptr<const Catalogue> made;
    if (const auto data = r.source(localeName)) {
        QString error;
        // An English catalogue from a replaced source has no other language behind it.
        const Catalogue* english = localeName == u"en" ? nullptr : &englishTexts();
        made = Catalogue::parse(*data, english, &error);
        // The data must name the locale it was asked for: bytes fetched for "ru" that call
        // themselves "ja" give no catalogue.
        if (made && made->localeName() != localeName) made.reset();
        if (!error.isEmpty()) qWarning("catalogue %s: %s", qPrintable(localeName), qPrintable(error));
    }
    return made;
}

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

const QStringList& deferredLibraries() {
    static const QStringList names = {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                                      QStringLiteral("zh_CN"), QStringLiteral("zh_Hant")};
    return names;
}

std::optional<QByteArray> builtInCatalogue(const QString& localeName) {
    QFile file(QStringLiteral(":/l10n/intl/messages_%1.json").arg(localeName));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void setCatalogueSource(CatalogueSource source) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // This is read before the move below, after which source no longer tells whether one was
    // given.
    r.builtIn = !source;
    r.source = source ? std::move(source) : CatalogueSource(builtInCatalogue);
}

const Catalogue* findExact(const QString& localeName) {
    if (!deferredLibraries().contains(localeName)) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.created.constFind(localeName); it != r.created.cend()) return it->get();
    std::shared_ptr<const Catalogue> made = makeCatalogue(r, localeName);
    if (made) ++r.creations[localeName];
    // A null result is stored as well, so missing data is not looked for again. If the creation
    // throws, nothing is stored and a later call tries anew.
    r.created.insert(localeName, made);
    return made.get();
}

void forEachCatalogue(const std::function<void(const QString& name, const Catalogue* catalogue)>& f) {
    auto& r = registry();
    for (const QString& name : deferredLibraries()) {
        std::shared_ptr<const Catalogue> catalogue;
        {
            std::lock_guard lock(r.mutex);
            const auto it = r.created.constFind(name);
            // The shared pointer keeps the object alive while f uses it. One made here is not
            // stored, so f must not keep the pointer.
            catalogue = it != r.created.cend() ? *it : makeCatalogue(r, name);
        }
        // The lock is released by now, so f may call findExact, which takes the same mutex.
        f(name, catalogue ? catalogue.get() : nullptr);
    }
}

bool messagesExistFor(const QString& localeName) {
    // An exception while the catalogue is made counts as no catalogue, so the name matching goes
    // on to its next candidate.
    try {
        return findExact(localeName) != nullptr;
    } catch (...) {
        return false;
    }
}

const Catalogue* findGeneratedMessagesFor(const QString& localeName) {
    const auto verified = verifiedLocale(localeName, messagesExistFor);
    return verified ? findExact(*verified) : nullptr;
}

bool initializeMessages(const QString& localeName) {
    // For "ja_JP" neither the name nor its canonical form is listed, so the language part "ja" is
    // what gets registered. "zh_TW" ends with "zh", which is not listed, and gives false.
    const auto verified =
        verifiedLocale(localeName, [](const QString& n) { return deferredLibraries().contains(n); });
    if (!verified) return false;
    // Every catalogue is part of the program: there is nothing to load first.
    installCatalogueTable();
    if (!isRegistered(*verified)) {
        const QString canonical = canonicalizedLocale(*verified);
        if (const Catalogue* catalogue = findGeneratedMessagesFor(canonical))
            registerCatalogue(*verified, canonical, catalogue);
    }
    return true;
}

int catalogueCreationCount(const QString& localeName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.creations.value(localeName, 0);
}

void resetCataloguesForTesting() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.created.clear();
    r.creations.clear();
    // The fields are set directly, since setCatalogueSource would lock the mutex again.
    r.source = builtInCatalogue;
    r.builtIn = true;
}

} // namespace qv::l10n
