/*
 * Pins how text pieces are glued for the current locale: l10nJoin puts one blank at a bare joint
 * or none at all, depending on the language, and l10nClause takes the closing full stop off a
 * sentence that goes into another. Tables of small pieces come first, then real notices built from
 * accessor members.
 */
#include "l10n_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "l10n/locale.h"

using namespace qv;

TEST_F(L10nTest, JoinPutsOneBlankAtBareJointsInEnglish) {
    // A joint that already has white space on either side gets no more, and empty pieces drop out:
    // "a", "", "b" gives one blank, not two.
    const struct {
        QStringList pieces;
        const char* joined;
    } cases[] = {
        {{"a", "b"}, "a b"},  {{"a", "", "b"}, "a b"},    {{"", "a"}, "a"},        {{"a ", "b"}, "a b"},
        {{"a", " b"}, "a b"}, {{"a\n\n", "b"}, "a\n\nb"}, {{"x /", "y"}, "x / y"}, {{}, ""},
    };
    for (const Locale& locale :
         {Locale(), Locale(QStringLiteral("en"), QStringLiteral("US")), Locale(QStringLiteral("ru"))}) {
        // The empty Locale stands for the state before any load. It must come first, because the
        // fixture resets only between tests.
        if (!locale.languageCode.isEmpty()) AppLocalizations::load(locale);
        for (const auto& c : cases)
            EXPECT_EQ(l10nJoin(c.pieces), c.joined) << c.pieces.join(u'|').toStdString();
    }
}

TEST_F(L10nTest, JoinPutsNothingBetweenPiecesInChineseJapaneseKorean) {
    for (const char* name : {"zh_CN", "zh_Hant", "ja", "ko_KR", "zh-TW"}) {
        // Only the name is set and no catalogue is loaded, so the name alone decides the joint.
        l10n::setCurrentLocaleName(QString::fromLatin1(name));
        EXPECT_EQ(l10nJoin({"a", "", "b", "c"}), "abc") << name;
    }
}

TEST_F(L10nTest, GlobalModeNoticeJoinsIntoParagraphs) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("en")));
    const QString notice = l10nJoin(
        {l.ztGlobalModeDialog1(), l.ztGlobalModeDialog2(), l.ztGlobalModeDialog3(), l.ztGlobalModeDialog4()});
    EXPECT_TRUE(notice.contains(u"banking / domestic sites")) << notice.toStdString();
    // The paragraph break comes through without an extra blank after it.
    EXPECT_TRUE(notice.contains(u"multiplier.\n\nIf you picked")) << notice.toStdString();
    EXPECT_TRUE(notice.contains(u"US residential IP, pick")) << notice.toStdString();
}

// A reason that ends its sentence goes into the fall-back notices before their "; ": the full stop goes, in
// every language that writes one.
TEST_F(L10nTest, AClauseLosesItsFullStopAndTheFallBackNoticesHaveNoStopBeforeTheirJoint) {
    EXPECT_EQ(l10nClause(QStringLiteral("TUN failed.")), "TUN failed");
    EXPECT_EQ(l10nClause(QStringLiteral("引き継げませんでした。")), "引き継げませんでした");
    EXPECT_EQ(l10nClause(QStringLiteral("no stop")), "no stop");
    EXPECT_EQ(l10nClause(QString()), "");
    for (const char* name : {"en", "ru", "ja", "zh_CN", "zh_Hant"}) {
        // The dereference needs a name that splits into a locale, as these five do.
        const AppLocalizations& l = AppLocalizations::load(*getLocaleForString(QString::fromLatin1(name)));
        for (const QString& reason : {l.ztTunNotAuthorized(), l.ztTunTwiceNoTakeover()})
            for (const QString& notice : {l.ztTempEnabledSystemProxy(l10nClause(reason)),
                                          l.ztKeptSystemProxyCarrying(l10nClause(reason))})
                for (const char* glued : {".;", "。；", ".；", "。;"})
                    EXPECT_FALSE(notice.contains(QString::fromUtf8(glued)))
                        << name << " " << notice.toStdString();
    }
}
