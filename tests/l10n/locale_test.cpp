/*
 * Follows a locale from saved text to displayed text: splitting and canonicalising names,
 * resolving the wanted locales to a supported one, loading it, and reading members from its
 * catalogue or from English. Tests of pure functions use plain TEST, while those that load use the
 * fixture, because the current locale and the catalogues made are process-wide and have to be
 * reset. Some tests replace the catalogue source with small JSON files before their first load.
 */
#include "l10n_fixture.h"

#include "l10n/app_localization_delegate.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_names.h"

using namespace qv;

namespace {

// A null pointer means that the subtag is absent, which a Locale can tell apart from an empty one.
Locale zh(const char* script, const char* country) {
    auto opt = [](const char* s) {
        return s ? std::optional<QString>(QString::fromLatin1(s)) : std::nullopt;
    };
    return Locale::fromSubtags(QStringLiteral("zh"), opt(script), opt(country));
}

} // namespace

TEST(LocaleForString, SplitsTheSavedText) {
    // With two parts the second is read as script or country: Hans becomes the script, CN the
    // country. A trailing underscore gives an empty country, not an absent one. The old code iw
    // becomes he, and four parts give no locale.
    const struct {
        std::optional<QString> text;
        std::optional<Locale> locale;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("en"), Locale(QStringLiteral("en"))},
        {QStringLiteral("zh_CN"), zh(nullptr, "CN")},
        {QStringLiteral("zh_Hans"), zh("Hans", nullptr)},
        {QStringLiteral("zh_Hant_TW"), zh("Hant", "TW")},
        {QStringLiteral("en_"), Locale(QStringLiteral("en"), QString())},
        {QStringLiteral("iw_IL"), Locale(QStringLiteral("he"), QStringLiteral("IL"))},
        {QStringLiteral("a_b_c_d"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getLocaleForString(c.text), c.locale) << c.text.value_or("<none>").toStdString();
    EXPECT_EQ(zh("Hant", "TW").toString(), "zh_Hant_TW");
    // An empty country must leave no trailing underscore in the name.
    EXPECT_EQ(Locale(QStringLiteral("en"), QString()).toString(), "en");
}

TEST(LocaleNames, CanonicalFormAndLanguagePart) {
    // A hyphen becomes an underscore, and a two-letter second part is put in capitals. A longer
    // part keeps its case, so zh-hant ends as zh_hant and not as zh_Hant. Names without a second
    // part stay as they are.
    const struct {
        const char* name;
        const char* canonical;
    } cases[] = {
        {"zh-cn", "zh_CN"},     {"zh_Hant", "zh_Hant"}, {"en_US", "en_US"},           {"en", "en"},
        {"en-us", "en_US"},     {"fil-ph", "fil_PH"},   {"zh_Hans_CN", "zh_Hans_CN"}, {"abcdef", "abcdef"},
        {"zh-hant", "zh_hant"}, {"de_DE", "de_DE"}};
    for (const auto& c : cases)
        EXPECT_EQ(l10n::canonicalizedLocale(QString::fromLatin1(c.name)), QString::fromLatin1(c.canonical))
            << c.name;
    EXPECT_EQ(l10n::languagePart(QStringLiteral("JA-jp")), "ja");
    EXPECT_EQ(l10n::languagePart(QStringLiteral("EN")), "en");
    // Two and three letters can be a language, as en and fil above. Four cannot, and the result is
    // empty.
    EXPECT_EQ(l10n::languagePart(QStringLiteral("abcd")), std::nullopt);
}

TEST_F(L10nTest, InitializeMessagesMatchesTheFiveCatalogueNames) {
    // A name counts as registered when it, or its language alone, names a catalogue: ja_JP finds
    // ja. Chinese has catalogues only under zh_CN and zh_Hant, so zh_TW shortened to zh finds
    // nothing.
    const struct {
        const char* name;
        bool registered;
    } cases[] = {{"en", true},    {"en_US", true},   {"ja_JP", true},  {"ru-RU", true},
                 {"zh_CN", true}, {"zh_Hant", true}, {"zh_TW", false}, {"zh_Hans_CN", false},
                 {"zh", false},   {"de_DE", false}};
    for (const auto& c : cases)
        EXPECT_EQ(l10n::initializeMessages(QString::fromLatin1(c.name)), c.registered) << c.name;
}

TEST_F(L10nTest, BeforeAnyLoadMembersAreEnglishAndRunTimeKeysShowThemselves) {
    EXPECT_FALSE(hasLoadedLocalizations());
    // The accessor can be used before any load. Members then have their English texts, but a key
    // looked up by name at run time needs a loaded catalogue and comes back unchanged.
    const AppLocalizations& l = currentAppLocalizations();
    EXPECT_EQ(l.about(), "About");
    EXPECT_EQ(l.minutesAgo(21), "21 minutes ago");
    EXPECT_EQ(l.byKey(QStringLiteral("restoreStrategy_compatible")), "restoreStrategy_compatible");
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "en_US");
}

TEST_F(L10nTest, LoadNamesTheLocaleAndRegistersItsCatalogue) {
    // An empty country is dropped from the current name, which is why "en" is expected here.
    AppLocalizations::load(Locale(QStringLiteral("en"), QString()));
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "en");
    EXPECT_TRUE(hasLoadedLocalizations());

    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("en"), QStringLiteral("US")));
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "en_US");
    EXPECT_TRUE(l10n::isRegistered(QStringLiteral("en")));
    ASSERT_NE(l10n::currentCatalogue(), nullptr);
    // The current name keeps the region, while the catalogue that serves it is the one for the
    // language.
    EXPECT_EQ(l10n::currentCatalogue()->localeName(), "en");
    // load() returns the shared object, so a reference taken from either call sees later loads.
    EXPECT_EQ(&l, &currentAppLocalizations());
    // Keys built at run time now come from the English catalogue, family by family.
    EXPECT_EQ(l.forRestoreStrategy(QStringLiteral("compatible")), "Compatible");
    EXPECT_EQ(l.forHotAction(QStringLiteral("tun")), "TUN");
    EXPECT_EQ(l.forSchemeVariant(QStringLiteral("tonalSpot")), "TonalSpot");
    EXPECT_EQ(l.forMode(QStringLiteral("global")), "All via proxy");
    EXPECT_EQ(l.forMode(QStringLiteral("rule")), "Smart routing");
    EXPECT_EQ(l.byKey(QStringLiteral("profiles")), "My subscription");
    // A locale name that has no text of its own shows itself, even with a catalogue loaded.
    EXPECT_EQ(l.byKey(QStringLiteral("zh_Hant")), "zh_Hant");
}

TEST_F(L10nTest, LocaleWithoutCatalogueKeepsEnglishAndKeyTexts) {
    AppLocalizations::load(Locale(QStringLiteral("ja"))); // the table exists from here on
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("de"), QStringLiteral("DE")));
    // The name follows the load although no catalogue exists for it, and the Japanese texts loaded
    // before must not show through.
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "de_DE");
    EXPECT_EQ(l.about(), "About");
    EXPECT_EQ(l.byKey(QStringLiteral("restoreStrategy_compatible")), "restoreStrategy_compatible");
}

TEST_F(L10nTest, EnglishFormsAreChosenByEnglishRulesInAnyLocale) {
    // Ukrainian puts 21 in its "one" category; the English one form spells the digit 1.
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("uk"), QStringLiteral("UA")));
    // Choosing by the Ukrainian category would show "1 minute ago" for 21 minutes.
    EXPECT_EQ(l.minutesAgo(21), "21 minutes ago");
    EXPECT_EQ(l.minutesAgo(1), "1 minute ago");
}

TEST_F(L10nTest, TraditionalChineseIsResolvedByScript) {
    // Loaded as it stands, zh_TW names no catalogue.
    AppLocalizations::load(Locale(QStringLiteral("zh"), QStringLiteral("TW")));
    EXPECT_EQ(l10n::currentCatalogue(), nullptr);

    // Resolving is what turns the country TW into the script Hant. A caller that passes the system
    // locale straight to load() gets English members, as above.
    const Locale resolved =
        AppLocalizationDelegate::resolve({Locale(QStringLiteral("zh"), QStringLiteral("TW"))});
    EXPECT_EQ(resolved, zh("Hant", nullptr));
    const AppLocalizations& l = AppLocalizationDelegate().load(resolved);
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "zh_Hant");
    ASSERT_NE(l10n::currentCatalogue(), nullptr);
    // Compares addresses: the current catalogue and the one found by name must be the same object.
    EXPECT_EQ(l10n::currentCatalogue(), l10n::findExact(QStringLiteral("zh_Hant")));
    EXPECT_EQ(l.about(), QString::fromUtf8("關於"));
}

TEST(AppLocalizationDelegate, ResolvesScriptFirstThenCountryThenLanguage) {
    // A script given outright decides, and TW and HK lead to Hant without one. SG or no country
    // falls to the language match, zh_CN. The wanted list is tried in order, so de is passed over
    // for ru, and when nothing fits the result is English.
    const struct {
        QList<Locale> wanted;
        Locale resolved;
    } cases[] = {
        {{Locale(QStringLiteral("zh"), QStringLiteral("TW"))}, zh("Hant", nullptr)},
        {{Locale(QStringLiteral("zh"), QStringLiteral("HK"))}, zh("Hant", nullptr)},
        {{zh("Hant", "TW")}, zh("Hant", nullptr)},
        {{Locale(QStringLiteral("zh"), QStringLiteral("CN"))}, zh(nullptr, "CN")},
        {{Locale(QStringLiteral("zh"), QStringLiteral("SG"))}, zh(nullptr, "CN")},
        {{Locale(QStringLiteral("zh"))}, zh(nullptr, "CN")},
        {{Locale(QStringLiteral("ja"), QStringLiteral("JP"))}, Locale(QStringLiteral("ja"))},
        {{Locale(QStringLiteral("en"), QStringLiteral("GB"))}, Locale(QStringLiteral("en"))},
        {{Locale(QStringLiteral("de"), QStringLiteral("DE")), Locale(QStringLiteral("ru"))},
         Locale(QStringLiteral("ru"))},
        {{Locale(QStringLiteral("de"), QStringLiteral("DE"))}, Locale(QStringLiteral("en"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLocalizationDelegate::resolve(c.wanted), c.resolved)
            << c.wanted.front().toString().toStdString();
}

TEST(AppLocalizationDelegate, SupportsByLanguageOnly) {
    const AppLocalizationDelegate delegate;
    EXPECT_EQ(AppLocalizationDelegate::supportedLocales().size(), 5);
    EXPECT_TRUE(delegate.isSupported(Locale(QStringLiteral("zh"), QStringLiteral("TW"))));
    // Support looks at the language only, so zh_Hans_CN passes here although no catalogue is
    // registered under that name. It has to go through resolve() before loading.
    EXPECT_TRUE(delegate.isSupported(zh("Hans", "CN")));
    EXPECT_TRUE(delegate.isSupported(Locale(QStringLiteral("ja"), QStringLiteral("JP"))));
    EXPECT_FALSE(delegate.isSupported(Locale(QStringLiteral("de"))));
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

TEST_F(L10nTest, CataloguesAreCreatedOnceAndFallBackToEnglish) {
    // Must come before the first load, since a catalogue is made once and then kept.
    useTestCatalogues();
    const Locale ja(QStringLiteral("ja"));
    const AppLocalizations& l = AppLocalizations::load(ja);
    EXPECT_EQ(l.about(), QString::fromUtf8("について"));
    EXPECT_EQ(l.minutesAgo(5), QString::fromUtf8("5分前"));
    EXPECT_EQ(l.byKey(QStringLiteral("restoreStrategy_compatible")), QString::fromUtf8("互換"));
    // Keys the catalogue lacks, or holds in a shape English does not have, show English.
    EXPECT_EQ(l.ztTourStepOf(1, 5), "Step 1 of 5");
    EXPECT_EQ(l.deleteTip(QStringLiteral("x")), "Are you sure you want to delete the current x?");
    // A key looked up at run time does not fall back to English when the catalogue lacks it,
    // unlike the two members above.
    EXPECT_EQ(l.byKey(QStringLiteral("restoreStrategy_override")), "restoreStrategy_override");

    AppLocalizations::load(Locale(QStringLiteral("en")));
    EXPECT_EQ(l.about(), "About");
    AppLocalizations::load(Locale(QStringLiteral("ja"), QStringLiteral("JP")));
    EXPECT_EQ(l.about(), QString::fromUtf8("について"));
    // ja and then ja_JP were loaded, with English in between, and both used the one ja catalogue.
    EXPECT_EQ(l10n::catalogueCreationCount(QStringLiteral("ja")), 1);
    EXPECT_EQ(l10n::catalogueCreationCount(QStringLiteral("en")), 1);
}

// A pass over every catalogue keeps none it made: the other languages' texts cost no memory for the rest of
// the run; and the built-in English is one object, the fall-back and the English interface alike.
TEST_F(L10nTest, APassOverEveryCatalogueKeepsNoneItMade) {
    const int about = l10n::keyId(QStringLiteral("about"));
    QStringList names, abouts;
    l10n::forEachCatalogue([&](const QString& name, const l10n::Catalogue* c) {
        names << name;
        // An empty text is added when there is no catalogue or entry, so that names and abouts
        // stay in step.
        abouts << (c && c->entry(about) ? c->entry(about)->text : QString());
    });
    // The pass goes in the order of deferredLibraries(), on which the two index checks below rely:
    // English first, Japanese second.
    EXPECT_EQ(names, l10n::deferredLibraries());
    EXPECT_EQ(abouts.first(), "About");
    EXPECT_EQ(abouts[1], QString::fromUtf8("について"));
    for (const QString& name : l10n::deferredLibraries())
        EXPECT_EQ(l10n::catalogueCreationCount(name), 0) << name.toStdString();

    // Looking a catalogue up by name makes it and keeps it. The second pass has to hand out this
    // same object and not a fresh one.
    const l10n::Catalogue* japanese = l10n::findExact(QStringLiteral("ja"));
    bool passedTheKeptOne = false;
    l10n::forEachCatalogue([&](const QString& name, const l10n::Catalogue* c) {
        if (name == u"ja") passedTheKeptOne = c == japanese;
    });
    EXPECT_TRUE(passedTheKeptOne);
    EXPECT_EQ(l10n::findExact(QStringLiteral("en")), &l10n::englishTexts());
}

TEST_F(L10nTest, CataloguePluralsFollowTheirLanguage) {
    useTestCatalogues();
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("ru"), QStringLiteral("RU")));
    // Russian picks the form by the last digits: 1 and 21 share one form, 2 takes another, 5 a
    // third. 11 goes with 5 although it ends in 1.
    EXPECT_EQ(l.minutesAgo(1), QString::fromUtf8("1 минуту назад"));
    EXPECT_EQ(l.minutesAgo(2), QString::fromUtf8("2 минуты назад"));
    EXPECT_EQ(l.minutesAgo(5), QString::fromUtf8("5 минут назад"));
    EXPECT_EQ(l.minutesAgo(11), QString::fromUtf8("11 минут назад"));
    EXPECT_EQ(l.minutesAgo(21), QString::fromUtf8("21 минуту назад"));
    // The Russian catalogue here has no hoursAgo: English forms, English rules.
    EXPECT_EQ(l.hoursAgo(21), "21 hours ago");
}

// A system language without a catalogue gives an English interface, not one of raw keys.
TEST_F(L10nTest, TheInterfaceLocaleIsTheFirstWithACatalogueElseEnglish) {
    // The chosen candidate is returned as given, so ja_JP keeps its region, where the delegate's
    // resolve() would give ja. An empty list and the C locale both give en.
    const struct {
        QList<Locale> candidates;
        QString expected;
    } cases[] = {
        {{Locale(QStringLiteral("C"))}, QStringLiteral("en")},
        {{Locale(QStringLiteral("de"), QStringLiteral("DE")), Locale(QStringLiteral("ru"))},
         QStringLiteral("ru")},
        {{Locale(QStringLiteral("ja"), QStringLiteral("JP"))}, QStringLiteral("ja_JP")},
        {{}, QStringLiteral("en")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstLocaleWithCatalogue(c.candidates).toString(), c.expected) << c.expected.toStdString();
    const AppLocalizations& l =
        AppLocalizations::load(firstLocaleWithCatalogue({Locale(QStringLiteral("C"))}));
    // A mode name is a run-time key, so this text appears only because an English catalogue was
    // really loaded.
    EXPECT_EQ(l.forMode(QStringLiteral("global")), "All via proxy");
}
