#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

// One catalogue: the texts of one locale, a table from message key to entry. Keys are identified by their id
// in the English key set (ascending code-unit order); a catalogue may lack keys, never hold others.
namespace qv::l10n {

extern const int kKeyCount;
extern const char* const kKeyNames[];

// The id of a key of the English key set, or -1.
int keyId(const QString& key);
QString keyName(int id);

// One argument of a message: its text form, and its value when it is a number (a plural count).
struct Arg {
    Arg(const QString& text) : text(text) {}
    Arg(qint64 value) : text(QString::number(value)), number(value) {}
    Arg(int value) : Arg(static_cast<qint64>(value)) {}
    QString text;
    std::optional<qint64> number;
};
using Args = std::vector<Arg>;

// A fixed piece of text, or the argument at an index.
struct Piece {
    QString literal;
    int arg = -1;
};
using Pieces = std::vector<Piece>;

enum class PluralCategory { zero, one, two, few, many, other };
inline constexpr int kPluralCategoryCount = 6;

struct Entry {
    enum class Kind : quint8 { absent, plain, function, plural };
    Kind kind = Kind::absent;
    int argCount = 0;
    QString text;                                                  // plain
    Pieces pieces;                                                 // function
    std::array<std::optional<Pieces>, kPluralCategoryCount> forms; // plural, by category

    bool isMessageFunction() const { return kind == Kind::function || kind == Kind::plural; }
};

class Catalogue {
public:
    // Reads a catalogue file. english fixes every key's kind and argument count (null while reading the
    // English catalogue itself); an entry that does not fit it is left out, so that key shows its English
    // text. error receives what was wrong with the file as a whole, or the entries left out.
    static std::unique_ptr<Catalogue> parse(const QByteArray& json, const Catalogue* english, QString* error);

    const QString& localeName() const { return localeName_; }
    // The entry of a key, or null when the catalogue lacks it.
    const Entry* entry(int id) const;
    int size() const { return size_; }

private:
    QString localeName_;
    std::vector<Entry> entries_;
    int size_ = 0;
};

// The text of an entry with its arguments. A plural entry chooses its form by the plural rules of
// pluralLocale, the language its forms are written in.
QString evaluate(const Entry& entry, const Args& args, const QString& pluralLocale);

// The plural choice: 0 with a zero form gives it, 1 the one form, 2 a two form; any other count the form of
// its category under the locale's rules, or the other form when that one is not given.
const Pieces& choosePluralForm(const Entry& entry, qint64 count, const QString& pluralLocale);

// The plural category of a count under the rules of a locale (ICU); other for an unknown locale.
PluralCategory pluralCategory(const QString& localeName, qint64 count);

} // namespace qv::l10n
