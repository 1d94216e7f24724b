// Texts written in English into the code rather than taken from the catalogues, and the list of
// literals shown alike in every language.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"

#include <QFile>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <map>

namespace qv {

using namespace checks;

namespace {

// Finds English prose shown in a window while another language is current. Texts from widgets and
// from the painter are merged, those known to a catalogue or to the fixed list are dropped, and
// the rest is judged by words that the English catalogue uses and the current one does not. That
// vocabulary costs a walk over both catalogues, so it is built on first need and kept per
// catalogue for the rest of the run. The fixed list comes from a file read beforehand, in which
// each literal must carry a reason.
struct LiteralVocabulary {
    QStringList own;        // the current catalogue's texts, longest first
    QSet<QString> ownExact; // and whole, for a quick look
    QSet<QString> english;  // the English catalogue's plain texts
    QSet<QString> words;    // lower-case words of the English texts that the current texts do not use
    QList<QRegularExpression> builders; // the current builders' texts, each argument any text
};

// Joins the pieces into one anchored pattern: an argument followed by " files left" matches "3
// files left" as a whole. Without a literal of at least two characters after trimming, the pattern
// would match nearly any text, so an empty expression comes back and the caller leaves it out.
QRegularExpression builderPattern(const l10n::Pieces& pieces) {
    QString re = QStringLiteral("^");
    bool fixedPart = false;
    for (const l10n::Piece& piece : pieces) {
        if (piece.arg >= 0) {
            re += QStringLiteral("(.*)");
        } else {
            re += QRegularExpression::escape(piece.literal);
            fixedPart = fixedPart || piece.literal.trimmed().size() >= 2;
        }
    }
    // The option lets an argument span line breaks.
    return fixedPart
               ? QRegularExpression(re + QStringLiteral("$"), QRegularExpression::DotMatchesEverythingOption)
               : QRegularExpression();
}

// An apostrophe keeps "don't" one word, while "openFile" gives "open" and "File".
const QRegularExpression& latinWords() {
    static const QRegularExpression re(QStringLiteral("[A-Za-z][a-z]*(?:'[a-z]+)?|[A-Z]+"));
    return re;
}

// Keyed by the catalogue's address, and its entries are read only on the first call. A std::map
// never moves its elements, so references handed out earlier stay valid when another catalogue is
// added.
const LiteralVocabulary& literalVocabulary(const l10n::Catalogue* current) {
    static std::map<const l10n::Catalogue*, LiteralVocabulary> cache;
    auto it = cache.find(current);
    if (it != cache.end()) return it->second;
    LiteralVocabulary v;
    const l10n::Catalogue& english = l10n::englishTexts();
    v.own = catalogueTextsOf(current);
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const l10n::Entry* e = current->entry(id);
        if (!e) e = english.entry(id); // a key the language leaves untranslated builds its English text
        if (!e) continue;
        // The pointers lead into the catalogue's entry and are used only within this turn of the
        // loop.
        QList<const l10n::Pieces*> forms;
        if (e->kind == l10n::Entry::Kind::function) forms << &e->pieces;
        for (const auto& form : e->forms)
            if (form) forms << &*form;
        for (const l10n::Pieces* pieces : forms)
            if (QRegularExpression re = builderPattern(*pieces); !re.pattern().isEmpty()) v.builders << re;
    }
    // A key the language leaves untranslated shows its English text: that is its own too.
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        if (current->entry(id)) continue;
        if (const l10n::Entry* e = english.entry(id)) {
            if (e->kind == l10n::Entry::Kind::plain) v.own << e->text.trimmed();
            for (const l10n::Piece& piece : e->pieces)
                if (!piece.literal.trimmed().isEmpty()) v.own << piece.literal.trimmed();
        }
    }
    v.own.removeDuplicates();
    // literalTextFindings cuts these texts out in this order: with "Save" before "Save as", a lone
    // "as" would be left over and count as an English word.
    std::sort(v.own.begin(), v.own.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    v.ownExact = QSet<QString>(v.own.begin(), v.own.end());
    QSet<QString> ownWords;
    for (const QString& t : v.own) {
        auto m = latinWords().globalMatch(t);
        while (m.hasNext())
            ownWords.insert(m.next().captured().toLower());
    }
    for (const QString& t : catalogueTextsOf(&english)) {
        v.english.insert(t);
        auto m = latinWords().globalMatch(t);
        while (m.hasNext()) {
            const QString word = m.next().captured().toLower();
            // A word that the current language's texts use too proves nothing, so it is left out,
            // as are single letters.
            if (word.size() >= 2 && !ownWords.contains(word)) v.words.insert(word);
        }
    }
    return cache.emplace(current, std::move(v)).first->second;
}

} // namespace

// Gives nothing without a current catalogue or when it is the English one. Cheap exact lookups
// come first, then a word count, and only what passes that is stripped of known texts, counted
// again and tried against the builders' patterns.
QStringList literalTextFindings(const QList<ShownText>& texts, const QList<PaintedText>& painted,
                                const QSet<QString>& fixed) {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    if (!current || current->localeName() == QLatin1String("en")) return {};
    const LiteralVocabulary& v = literalVocabulary(current);
    // Mail addresses, links and dotted names such as "config.yaml" are made of words but are no
    // prose.
    static const QRegularExpression addresses(
        QStringLiteral("\\S+@\\S+|[a-z]+://\\S+|\\b[\\w-]+(?:\\.[\\w-]+)+\\b"));

    QList<ShownText> candidates = texts;
    for (const PaintedText& t : painted) {
        const QString drawn = t.text.trimmed();
        // A line of a wrapped text is contained in the widget's whole text and is judged there;
        // only runs that no shown text contains are added.
        const bool part = std::any_of(texts.begin(), texts.end(),
                                      [&](const ShownText& s) { return s.text.contains(drawn); });
        if (!part) candidates.append({drawn, screenCheckPath(t.widget), t.widget});
    }
    QStringList out;
    QSet<QString> reported;
    for (const ShownText& shown : candidates) {
        const QString text = shown.text.trimmed();
        // A text that equals an English catalogue text was not written into the code;
        // foreignTextFindings is the check for those.
        if (text.isEmpty() || fixed.contains(text) || v.ownExact.contains(text) || v.english.contains(text))
            continue;
        // English words, one of them written in lower case, as a phrase reads and a name does not.
        auto englishWords = [&v](const QString& t, bool* lower) {
            // Counts each occurrence, repeats included. The flag is only ever set here, so the
            // caller must clear it before each count.
            int n = 0;
            auto m = latinWords().globalMatch(t);
            while (m.hasNext()) {
                const QString word = m.next().captured();
                if (!v.words.contains(word.toLower())) continue;
                ++n;
                if (word.front().isLower()) *lower = true;
            }
            return n;
        };
        QString rest = withoutSampleData(text, shown.widget);
        rest.remove(QChar(0x200B)); // the break chances a long address is drawn with
        // Must follow the removal of the break chances, since one inside a dotted name would keep
        // the pattern from matching it whole.
        rest.replace(addresses, QStringLiteral(" "));
        bool lower = false;
        // Two vocabulary words are needed, one of them starting in lower case: "Open the file" can
        // pass, "Night Owl" cannot. Counting here spares most texts the loop over every catalogue
        // text below.
        if (englishWords(rest, &lower) < 2 || !lower) continue;
        // A space takes the place of each known text, so that the words on either side do not run
        // together. Single characters are skipped, as they would cut up ordinary words.
        for (const QString& own : v.own)
            if (own.size() >= 2 && rest.contains(own)) rest.replace(own, QStringLiteral(" "));
        for (const QString& f : fixed)
            rest.replace(f, QStringLiteral(" "));
        lower = false;
        if (englishWords(rest, &lower) < 2 || !lower) continue;
        // Matched against the whole text, not the rest, because the patterns need the literals
        // that were just cut out.
        if (std::any_of(v.builders.begin(), v.builders.end(),
                        [&](const QRegularExpression& re) { return re.match(text).hasMatch(); }))
            continue;
        const QString finding =
            QStringLiteral("text \"%1\" is written in English, not taken from the %2 catalogue, in %3")
                .arg(text, current->localeName(), shown.where);
        // The finding names the element, so the same text in two elements gives two lines; the
        // list keeps the order in which they were found.
        if (!reported.contains(finding)) {
            reported.insert(finding);
            out << finding;
        }
    }
    return out;
}

// One bad line voids the whole list. The error is written only on failure, so the caller passes in
// an empty string and tests it afterwards.
QSet<QString> readFixedTexts(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QSet<QString> texts;
    int number = 0;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // "text" reason; a quote inside the text is written \"
        QString text;
        // Starts behind the opening quote and ends on the closing one: for "OK" followed by a
        // reason it stops at 3, and the reason is read from 4.
        int at = 1;
        bool closed = false;
        if (line.startsWith(QLatin1Char('"'))) {
            for (; at < line.size(); ++at) {
                // A backslash gives the next character as it stands, so a doubled one yields a
                // single backslash; at the end of the line it counts as plain text.
                if (line[at] == QLatin1Char('\\') && at + 1 < line.size()) {
                    text += line[++at];
                } else if (line[at] == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    text += line[at];
                }
            }
        }
        // A line that does not start with a quote also ends here, since nothing has closed it.
        if (!closed || text.trimmed().isEmpty() || line.mid(at + 1).trimmed().isEmpty()) {
            if (error) *error = QStringLiteral("%1:%2: expected \"text\" and a reason").arg(path).arg(number);
            return {};
        }
        // Trimmed because the checks compare trimmed texts with this set.
        texts.insert(text.trimmed());
    }
    return texts;
}

} // namespace qv
