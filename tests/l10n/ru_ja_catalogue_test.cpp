/*
 * Checks the Russian and Japanese catalogues against the English key set and against a JSON file
 * of fixed texts. The helpers read that file once, look texts up by key in the current catalogue
 * with marker arguments, and build the expected text from the same arguments, so that both sides
 * can be compared whole. Since lookups depend on the current catalogue, each test loads its locale
 * first. Later tests cover plural forms, the fall-back for absent keys, joining of fragments, and
 * writing rules applied separately to the keys that begin with zt or zox and to the rest.
 */
#include "l10n_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"
#include "l10n/l10n_join.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <string>

using namespace qv;

namespace {

// The Russian and Japanese texts that are fixed word for word, and the keys both catalogues lack.
const QJsonObject& referenceTexts() {
    // Read and parsed on the first call only. A file that cannot be opened gives an empty object,
    // which the tests notice through their checks on sizes and emptiness.
    static const QJsonObject root = [] {
        QFile file(qvtest::testDataDir() + QStringLiteral("/l10n/ru_ja_texts.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return root;
}

QSet<QString> absentKeys() {
    QSet<QString> keys;
    for (const QJsonValue& k : referenceTexts().value(u"absent").toArray())
        keys.insert(k.toString());
    return keys;
}

std::string hexCodePoints(const QString& s) {
    std::string out;
    for (const char32_t c : codePoints(s)) {
        // Room for the blank, at most eight hexadecimal digits and the closing zero, ten bytes in
        // all.
        char buf[12];
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Reports a mismatch without ending the test, so one run lists all differing texts. The code
// points tell apart characters that look alike, such as Latin and Cyrillic letters.
void expectSameText(const QString& key, const QString& got, const QString& want) {
    if (got == want) return;
    ADD_FAILURE() << key.toStdString() << "\n  got:  " << got.toStdString() << "\n        "
                  << hexCodePoints(got) << "\n  want: " << want.toStdString() << "\n        "
                  << hexCodePoints(want);
}

// What a message gives through the accessor's lookup with the given arguments.
QString lookUp(const QString& key, const l10n::Args& args) {
    const int id = l10n::keyId(key);
    // The number of arguments picks the call. The default case reads three, so a longer list would
    // lose the rest.
    switch (args.size()) {
    case 0:
        return l10n::plainText(id);
    case 1:
        return l10n::messageText(id, {args[0]});
    case 2:
        return l10n::messageText(id, {args[0], args[1]});
    default:
        return l10n::messageText(id, {args[0], args[1], args[2]});
    }
}

// Marker arguments "[1]", "[2]", "[3]", so that the text shows where each one went.
l10n::Args markers(const QString& key) {
    const l10n::Entry* english = l10n::englishTexts().entry(l10n::keyId(key));
    l10n::Args args;
    // The null test gives a key without an English entry an empty list. The count comes from
    // English, so the markers fit the accessor and not what the catalogue under test claims.
    for (int i = 0; english && i < english->argCount; ++i)
        args.emplace_back(QStringLiteral("[%1]").arg(i + 1));
    return args;
}

// A string piece is literal and a number is an argument index from 0: the pieces "a ", 0 with the
// argument "[1]" give "a [1]".
QString joinPieces(const QJsonArray& pieces, const l10n::Args& args) {
    QString out;
    for (const QJsonValue& p : pieces)
        out += p.isString() ? p.toString() : args.at(p.toInt()).text;
    return out;
}

// Every text that the current catalogue holds in one half, with marker arguments, by key.
template <typename Check> void forEachText(bool zentorraHalf, Check check) {
    const l10n::Catalogue* catalogue = l10n::currentCatalogue();
    // A failed assertion leaves only this helper, not the test that called it, and the calling
    // test goes on to its next statement.
    ASSERT_NE(catalogue, nullptr);
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const QString key = l10n::keyName(id);
        const bool zentorra = key.startsWith(u"zt") || key.startsWith(u"zox");
        // Keys that the catalogue lacks are skipped, because the lookup would answer with English
        // and the writing rules would then judge the wrong language.
        if (zentorra == zentorraHalf && catalogue->entry(id)) check(key, lookUp(key, markers(key)));
    }
}

const QRegularExpression& informalAddress() {
    // Without Unicode properties \b knows only ASCII letters, so it would find no word border
    // beside Cyrillic ones and the pattern would miss these words.
    static const QRegularExpression re(QStringLiteral("\\b(ты|тебя|тебе|твой|твоя|твои)\\b"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isFullWidthPunctuation(QChar c) {
    // The first range is the CJK punctuation block with the ideographic space. The second holds
    // the full-width forms, digits and letters included, and ends just before the half-width
    // katakana letters at 0xFF66.
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFF65);
}

} // namespace

TEST_F(L10nTest, RussianAndJapaneseHoldEveryKeyButTheAbsentOnes) {
    const QSet<QString> absent = absentKeys();
    // Also guards the reference file: were it missing, the set would be empty and the test would
    // stop here.
    ASSERT_EQ(absent.size(), 57);
    for (const char* name : {"ru", "ja"}) {
        AppLocalizations::load(Locale(QString::fromLatin1(name)));
        const l10n::Catalogue* c = l10n::currentCatalogue();
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->localeName(), QString::fromLatin1(name));
        // 1136 held and 57 absent make 1193 keys. A new key therefore has to move one of these
        // figures, depending on whether it gets translated.
        EXPECT_EQ(c->size(), 1136) << name;
        int builders = 0;
        for (int id = 0; id < l10n::kKeyCount; ++id) {
            const QString key = l10n::keyName(id);
            const l10n::Entry* e = c->entry(id);
            // An absent key must really be missing, so translating one means taking it off the
            // list in the reference file.
            if (absent.contains(key)) {
                EXPECT_EQ(e, nullptr) << name << " holds " << key.toStdString();
                continue;
            }
            ASSERT_NE(e, nullptr) << name << " lacks " << key.toStdString();
            const l10n::Entry* english = l10n::englishTexts().entry(id);
            EXPECT_EQ(e->isMessageFunction(), english->isMessageFunction())
                << name << " " << key.toStdString();
            EXPECT_EQ(e->argCount, english->argCount) << name << " " << key.toStdString();
            // Adds 1 for a message function and 0 for a plain text.
            builders += e->isMessageFunction();
        }
        EXPECT_EQ(builders, 110) << name;
    }
}

TEST_F(L10nTest, FixedRussianAndJapaneseTextsAreExact) {
    ASSERT_FALSE(referenceTexts().isEmpty());
    for (const char* name : {"ru", "ja"}) {
        const AppLocalizations& l = AppLocalizations::load(Locale(QString::fromLatin1(name)));
        const QJsonObject table = referenceTexts().value(QString::fromLatin1(name)).toObject();
        const QJsonObject simple = table.value(u"simple").toObject();
        // The lower bound keeps a shrunken table from passing with little compared.
        EXPECT_GT(simple.size(), 250) << name;
        for (auto it = simple.begin(); it != simple.end(); ++it)
            expectSameText(QString::fromLatin1(name) + u' ' + it.key(), l.text(it.key()),
                           it.value().toString());
        const QJsonObject builders = table.value(u"builders").toObject();
        // Counts the plural builders too, although the loop passes over them. The number is below
        // the 110 builders of the catalogue, so some have no fixed text here.
        EXPECT_EQ(builders.size(), 101) << name;
        for (auto it = builders.begin(); it != builders.end(); ++it) {
            const QJsonObject b = it.value().toObject();
            if (!b.contains(u"pieces")) continue; // plural forms: see the plural table below
            // The same arguments go into the lookup and into the expected text, so a swapped or
            // missing argument shows as a difference.
            const l10n::Args args = markers(it.key());
            expectSameText(QString::fromLatin1(name) + u' ' + it.key(), lookUp(it.key(), args),
                           joinPieces(b.value(u"pieces").toArray(), args));
        }
    }
}

TEST_F(L10nTest, RussianTimeAgoChoosesTheRussianPluralForm) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("ru")));
    const QJsonObject builders = referenceTexts().value(u"ru").toObject().value(u"builders").toObject();
    // Besides 5 to 20 this takes 0, 25, 111 and 112. The last two end in 1 and 2 but belong here
    // all the same, as 11 and 12 do.
    QList<qint64> many = {0, 25, 111, 112};
    for (qint64 n = 5; n <= 20; ++n)
        many.append(n);
    const struct {
        const char* category;
        QList<qint64> counts;
    } table[] = {{"one", {1, 21, 101}}, {"few", {2, 3, 4, 22, 103}}, {"many", many}};
    // Pairs each key with its accessor member, so the public call is tested and not just the
    // lookup by key.
    const struct {
        const char* key;
        QString (AppLocalizations::*member)(qint64) const;
    } keys[] = {{"daysAgo", &AppLocalizations::daysAgo},
                {"hoursAgo", &AppLocalizations::hoursAgo},
                {"minutesAgo", &AppLocalizations::minutesAgo},
                {"monthsAgo", &AppLocalizations::monthsAgo},
                {"yearsAgo", &AppLocalizations::yearsAgo}};
    for (const auto& k : keys) {
        const QJsonObject forms =
            builders.value(QString::fromLatin1(k.key)).toObject().value(u"plural").toObject();
        // Four forms are stored for each key. The whole numbers in the table above reach three of
        // them.
        ASSERT_EQ(forms.size(), 4) << k.key;
        for (const auto& row : table)
            for (const qint64 n : row.counts) {
                // Builds the wanted text from the stored form of that category with the number put
                // in, so a wrong choice of form shows as another word ending.
                const QString want =
                    joinPieces(forms.value(QString::fromLatin1(row.category)).toArray(), {l10n::Arg(n)});
                EXPECT_EQ((l.*k.member)(n), want) << k.key << " " << n;
            }
    }
    EXPECT_EQ(l.daysAgo(1), u"1 день назад");
    EXPECT_EQ(l.yearsAgo(5), u"5 лет назад");
}

TEST_F(L10nTest, JapaneseTimeAgoHasOneFormForEveryCount) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("ja")));
    EXPECT_EQ(l.daysAgo(1), u"1日前");
    // 21 takes another form than 5 in Russian but must change nothing here.
    EXPECT_EQ(l.daysAgo(21), u"21日前");
    EXPECT_EQ(l.monthsAgo(1), u"1ヶ月前");
    EXPECT_EQ(l.yearsAgo(3), u"3年前");
}

TEST_F(L10nTest, KeysBothCataloguesLackShowTheirEnglishText) {
    // The last two names go in whole, as the language of a Locale, one with an underscore and one
    // with a hyphen. Both still have to lead to the ru and ja catalogues.
    for (const char* name : {"ru", "ja", "ru_RU", "ja-JP"}) {
        const AppLocalizations& l = AppLocalizations::load(Locale(QString::fromLatin1(name)));
        EXPECT_EQ(l.ztTourStepOf(2, 5), u"Step 2 of 5") << name;
        EXPECT_EQ(l.ztNavHome(), u"Home") << name;
        // Compared with the English entry itself, so rewording the English text does not break
        // this check.
        EXPECT_EQ(l.ztRenewNow(), l10n::englishTexts().entry(l10n::keyId(QStringLiteral("ztRenewNow")))->text)
            << name;
        // A key both hold still answers from the catalogue.
        EXPECT_NE(l.ztSignIn(), u"Sign in") << name;
    }
}

TEST_F(L10nTest, ZentorraHalvesKeepTheirPunctuation) {
    AppLocalizations::load(Locale(QStringLiteral("ja")));
    // Neither the ASCII nor the full-width comma may appear in this half of the Japanese texts.
    forEachText(true, [](const QString& key, const QString& text) {
        EXPECT_FALSE(text.contains(u',') || text.contains(u'，'))
            << key.toStdString() << ": " << text.toStdString();
    });
    AppLocalizations::load(Locale(QStringLiteral("ru")));
    // Looks for a capitalised pronoun after a blank where the character before the blank ends no
    // sentence, clause or line: "если Вы" matches, ". Вы" does not. A pronoun at the very start
    // has nothing before it and passes. The pattern has no closing word border, so Ваш also finds
    // Ваши.
    const QRegularExpression politeMidSentence(QStringLiteral("[^.?!:\\n] (Вы|Вас|Вам|Ваш)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    forEachText(true, [&politeMidSentence](const QString& key, const QString& text) {
        const std::string what = key.toStdString() + ": " + text.toStdString();
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), isFullWidthPunctuation)) << what;
        // The excepted keys share this prefix. For the rest « » is the quoting pair, as the curly
        // and low quotes are barred below.
        if (!key.startsWith(u"ztOauthSuccessHtml")) {
            EXPECT_FALSE(text.contains(u'"')) << what;
        }
        EXPECT_FALSE(text.contains(u'\u201C') || text.contains(u'\u201D') || text.contains(u'\u201E'))
            << what;
        EXPECT_EQ(text.count(u'«'), text.count(u'»')) << what;
        // The em dash between blanks is the only dash; "…" the only ellipsis but in one text.
        EXPECT_FALSE(text.contains(u'–')) << what;
        // Equal counts mean that each em dash has a blank on both sides; a bare one raises only
        // the left number. The arrow is checked in the same way further down.
        EXPECT_EQ(text.count(u'—'), text.count(QStringLiteral(" — "))) << what;
        if (key != u"ztActivatingEllipsis") {
            EXPECT_FALSE(text.contains(QStringLiteral("..."))) << what;
        }
        EXPECT_EQ(text.count(u'→'), text.count(QStringLiteral(" → "))) << what;
        EXPECT_FALSE(informalAddress().match(text).hasMatch()) << what;
        // "вы" is capitalised only where a sentence begins.
        EXPECT_FALSE(politeMidSentence.match(text).hasMatch()) << what;
    });
}

TEST_F(L10nTest, RussianClientHalfKeepsItsWritingRules) {
    AppLocalizations::load(Locale(QStringLiteral("ru")));
    // These keys must contain three full stops and no other key of this half may, since the check
    // below compares membership with presence.
    const QSet<QString> progress = {QStringLiteral("connecting"), QStringLiteral("loading"),
                                    QStringLiteral("startVpn"), QStringLiteral("stopVpn"),
                                    QStringLiteral("suspended")};
    forEachText(false, [&progress](const QString& key, const QString& text) {
        const std::string what = key.toStdString() + ": " + text.toStdString();
        // One key is excepted from the rule that ё is written as е.
        if (key != u"remoteDestination") {
            EXPECT_FALSE(text.contains(u'ё') || text.contains(u'Ё')) << what;
        }
        // One key is excepted from the ban on full-width marks.
        if (key != u"connectivity") {
            EXPECT_FALSE(std::any_of(text.begin(), text.end(), isFullWidthPunctuation)) << what;
        }
        // Stricter than for the other half: « » and the single ellipsis character are barred here
        // too.
        EXPECT_FALSE(text.contains(u'!') || text.contains(u'"') || text.contains(u'«') || text.contains(u'…'))
            << what;
        EXPECT_FALSE(informalAddress().match(text).hasMatch()) << what;
        // Three full stops only in the progress texts; one em dash in one text, no en dash.
        EXPECT_EQ(text.contains(QStringLiteral("...")), progress.contains(key)) << what;
        // Works in both directions: this key must have the dash between blanks, and the others
        // must not.
        EXPECT_EQ(text.contains(QStringLiteral(" — ")), key == u"ruleActionIpCidr6Desc") << what;
        EXPECT_FALSE(text.contains(u'–')) << what;
    });
}

TEST_F(L10nTest, JapaneseKeysThatShareAWordShowTheSameText) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("ja")));
    // Each pair names two keys whose texts must stay equal in Japanese, so a change to one has to
    // be made to the other.
    const char* const pairs[][2] = {
        {"action_proxy", "systemProxy"},   {"action_tun", "tun"},
        {"custom", "overwriteTypeCustom"}, {"expand", "standard"},
        {"importFromURL", "importUrl"},    {"override", "restoreStrategy_override"}};
    for (const auto& p : pairs)
        EXPECT_EQ(l.text(QString::fromLatin1(p[0])), l.text(QString::fromLatin1(p[1]))) << p[0];
    EXPECT_EQ(l.byKey(QStringLiteral("expand")), u"標準");
}

TEST_F(L10nTest, FragmentsJoinAsEachLanguageWrites) {
    const AppLocalizations& ja = AppLocalizations::load(Locale(QStringLiteral("ja")));
    const QString joinedJa =
        l10nJoin({ja.ztPortHeldByOther(QStringLiteral("app"), 7890), ja.ztPortHeldByOther2()});
    // Japanese pieces meet without a blank, so という follows the closing bracket at once.
    EXPECT_TRUE(joinedJa.contains(u"」という")) << joinedJa.toStdString();
    EXPECT_EQ(ja.details(ja.connection()), u"接続詳細");
    // An empty argument leaves the rest of the sentence with no blank before it.
    EXPECT_EQ(ja.emptyTip(QString()), u"は空欄にできません");

    const AppLocalizations& ru = AppLocalizations::load(Locale(QStringLiteral("ru")));
    const QString joinedRu =
        l10nJoin({ru.ztPortHeldByOther(QStringLiteral("app"), 7890), ru.ztPortHeldByOther2()});
    // In Russian the comma and the next word are parted by a blank.
    EXPECT_TRUE(joinedRu.contains(u"нет», который")) << joinedRu.toStdString();
    EXPECT_EQ(ru.ztSystemProxyCompat(ru.systemProxy()), u"Системный прокси");
    EXPECT_EQ(ru.ztGlobalBannerRate(3),
              u"Текущий маршрут 3x, поэтому китайские сайты тоже считаются с множителем 3x.");
    // The label goes in as it stands, so its capital letter stays in the middle of the sentence.
    EXPECT_EQ(ru.deleteTip(ru.profile()), u"Вы уверены, что хотите удалить текущий Профиль?");
}
