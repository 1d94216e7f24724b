#include "l10n/catalogue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

namespace qv::l10n {

namespace {

const QHash<QString, int>& keyIds() {
    static const QHash<QString, int> ids = [] {
        QHash<QString, int> out;
        out.reserve(kKeyCount);
        for (int i = 0; i < kKeyCount; ++i)
            out.insert(QString::fromLatin1(kKeyNames[i]), i);
        return out;
    }();
    return ids;
}

const char* const kCategoryNames[kPluralCategoryCount] = {"zero", "one", "two", "few", "many", "other"};

std::optional<Pieces> readPieces(const QJsonValue& value, int argCount) {
    if (!value.isArray()) return std::nullopt;
    Pieces out;
    for (const QJsonValue& p : value.toArray()) {
        if (p.isString()) {
            out.push_back({p.toString(), -1});
        } else if (p.isDouble()) {
            const int index = p.toInt(-1);
            if (index < 0 || index >= argCount) return std::nullopt;
            out.push_back({QString(), index});
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Reads one entry; english is the English entry of the same key (null while reading English).
std::optional<Entry> readEntry(const QJsonValue& value, const Entry* english) {
    Entry e;
    if (value.isString()) {
        e.kind = Entry::Kind::plain;
        e.text = value.toString();
        if (english && english->kind != Entry::Kind::plain) return std::nullopt;
        return e;
    }
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    if (english) {
        if (!english->isMessageFunction()) return std::nullopt;
        e.argCount = english->argCount;
        if (o.contains(u"args") && o.value(u"args").toArray().size() != e.argCount) return std::nullopt;
    } else {
        e.argCount = static_cast<int>(o.value(u"args").toArray().size());
        if (e.argCount == 0) return std::nullopt;
    }
    if (o.contains(u"pieces")) {
        auto pieces = readPieces(o.value(u"pieces"), e.argCount);
        if (!pieces) return std::nullopt;
        e.kind = Entry::Kind::function;
        e.pieces = std::move(*pieces);
        return e;
    }
    const QJsonObject forms = o.value(u"plural").toObject();
    if (e.argCount != 1 || !forms.contains(u"other")) return std::nullopt;
    for (int c = 0; c < kPluralCategoryCount; ++c) {
        const QString name = QString::fromLatin1(kCategoryNames[c]);
        if (!forms.contains(name)) continue;
        auto pieces = readPieces(forms.value(name), e.argCount);
        if (!pieces) return std::nullopt;
        e.forms[c] = std::move(*pieces);
    }
    e.kind = Entry::Kind::plural;
    return e;
}

QString join(const Pieces& pieces, const Args& args) {
    QString out;
    for (const Piece& p : pieces) {
        if (p.arg < 0)
            out += p.literal;
        else if (p.arg < static_cast<int>(args.size()))
            out += args[p.arg].text;
    }
    return out;
}

} // namespace

int keyId(const QString& key) {
    return keyIds().value(key, -1);
}

QString keyName(int id) {
    return id >= 0 && id < kKeyCount ? QString::fromLatin1(kKeyNames[id]) : QString();
}

std::unique_ptr<Catalogue> Catalogue::parse(const QByteArray& json, const Catalogue* english,
                                            QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    const QJsonObject root = doc.object();
    if (parseError.error != QJsonParseError::NoError || !root.value(u"messages").isObject() ||
        !root.value(u"localeName").isString()) {
        if (error) *error = QStringLiteral("not a catalogue: %1").arg(parseError.errorString());
        return nullptr;
    }
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->localeName_ = root.value(u"localeName").toString();
    catalogue->entries_.resize(kKeyCount);
    QStringList skipped;
    const QJsonObject messages = root.value(u"messages").toObject();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        const int id = keyId(it.key());
        const Entry* model = english && id >= 0 ? english->entry(id) : nullptr;
        std::optional<Entry> entry;
        if (id >= 0 && (!english || model)) entry = readEntry(it.value(), model);
        if (!entry) {
            skipped.append(it.key());
            continue;
        }
        catalogue->entries_[id] = std::move(*entry);
        ++catalogue->size_;
    }
    if (error)
        *error = skipped.isEmpty() ? QString() : QStringLiteral("entries left out: ") + skipped.join(u", ");
    return catalogue;
}

const Entry* Catalogue::entry(int id) const {
    if (id < 0 || id >= static_cast<int>(entries_.size())) return nullptr;
    const Entry& e = entries_[id];
    return e.kind == Entry::Kind::absent ? nullptr : &e;
}

PluralCategory pluralCategory(const QString& localeName, qint64 count) {
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    std::shared_ptr<icu::PluralRules> rules;
    {
        std::lock_guard lock(mutex);
        auto it = cache.find(localeName);
        if (it == cache.end()) {
            UErrorCode status = U_ZERO_ERROR;
            std::shared_ptr<icu::PluralRules> made(
                icu::PluralRules::forLocale(icu::Locale(localeName.toUtf8().constData()), status));
            if (U_FAILURE(status)) made.reset();
            it = cache.insert(localeName, made);
        }
        rules = *it;
    }
    if (!rules) return PluralCategory::other;
    std::string keyword;
    rules->select(static_cast<double>(count)).toUTF8String(keyword);
    for (int c = 0; c < kPluralCategoryCount; ++c)
        if (keyword == kCategoryNames[c]) return static_cast<PluralCategory>(c);
    return PluralCategory::other;
}

const Pieces& choosePluralForm(const Entry& entry, qint64 count, const QString& pluralLocale) {
    const auto& forms = entry.forms;
    auto form = [&](PluralCategory c) -> const std::optional<Pieces>& { return forms[static_cast<int>(c)]; };
    if (count == 0 && form(PluralCategory::zero)) return *form(PluralCategory::zero);
    if (count == 1 && form(PluralCategory::one)) return *form(PluralCategory::one);
    if (count == 2 && form(PluralCategory::two)) return *form(PluralCategory::two);
    const auto& chosen = form(pluralCategory(pluralLocale, count));
    return chosen ? *chosen : *form(PluralCategory::other);
}

QString evaluate(const Entry& entry, const Args& args, const QString& pluralLocale) {
    switch (entry.kind) {
    case Entry::Kind::plain:
        return entry.text;
    case Entry::Kind::function:
        return join(entry.pieces, args);
    case Entry::Kind::plural: {
        const qint64 count = !args.empty() && args.front().number ? *args.front().number : 0;
        return join(choosePluralForm(entry, count, pluralLocale), args);
    }
    case Entry::Kind::absent:
        break;
    }
    return QString();
}

} // namespace qv::l10n
