/*
 * Checks the zh_CN and zh_Hant catalogues against three references: the English key set, a JSON
 * table of fixed texts, and each other. Loading a locale makes its catalogue the current one for
 * the whole process, so a test loads first and then reads texts by key id or through accessor
 * members. Builders are called with marker arguments, which makes the place of each argument part
 * of the compared text. The remaining tests pin results of single members, the locale names that
 * find a catalogue, and punctuation rules for keys that begin with zt or zox.
 */
#include "l10n_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"
#include "l10n/l10n_join.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <map>
#include <string>

using namespace qv;
using l10n::Entry;

namespace {

// Kept in sorted order, since one test compares this list with QJsonObject::keys(), which returns
// its keys sorted: "zh_CN" comes before "zh_Hant" because C precedes H.
const QStringList kChineseLocales = {QStringLiteral("zh_CN"), QStringLiteral("zh_Hant")};

// Script and country are different subtags: CN goes in as country with no script, Hant as script
// with no country. Any name other than zh_CN loads the Traditional catalogue.
const AppLocalizations& loadChinese(const QString& name) {
    return name == u"zh_CN"
               ? AppLocalizations::load(
                     Locale::fromSubtags(QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")))
               : AppLocalizations::load(Locale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant")));
}

// Arguments that no catalogue text holds, so that a builder's result shows where each argument went.
QString marker(int index) {
    // Indexes count from 0 and the shown numbers from 1, so marker(0) reads ⟦1⟧.
    return QStringLiteral("\u27E6%1\u27E7").arg(index + 1);
}

// The id must be one that the English table holds, because the entry is dereferenced without a
// null test.
bool isPlain(int id) {
    return l10n::englishTexts().entry(id)->kind == Entry::Kind::plain;
}

// A key's text through the lookup that every accessor member uses; builders get the markers as arguments.
QString lookedUp(int id) {
    const Entry* english = l10n::englishTexts().entry(id);
    // A plain entry takes the first case whatever its argCount says. The default case passes three
    // markers, so a builder with four arguments would need a case of its own.
    switch (english->kind == Entry::Kind::plain ? 0 : english->argCount) {
    case 0:
        return l10n::plainText(id);
    case 1:
        return l10n::messageText(id, {marker(0)});
    case 2:
        return l10n::messageText(id, {marker(0), marker(1)});
    default:
        return l10n::messageText(id, {marker(0), marker(1), marker(2)});
    }
}

// A text of the fixed table: a text as it stands, or a builder's pieces with the markers in place.
QString expected(const QJsonValue& value) {
    // A JSON string is a finished text. Otherwise the value is an object whose "pieces" mix
    // literal strings with argument numbers counted from 0: ["A", 0, "B"] becomes A⟦1⟧B. A value
    // of neither shape gives an empty text.
    if (value.isString()) return value.toString();
    QString out;
    for (const QJsonValue& piece : value.toObject().value(u"pieces").toArray())
        out += piece.isString() ? piece.toString() : marker(piece.toInt());
    return out;
}

// "U+5DE5 U+5355 ..." with the text itself, so that a mismatch names the character.
std::string spelled(const QString& s) {
    std::string out;
    // Goes by code points and not by UTF-16 units, so a character outside the basic plane prints
    // as one number. Short values are padded to four digits: "(" is U+0028.
    for (const uint c : s.toUcs4())
        out += QStringLiteral("U+%1 ").arg(c, 4, 16, QLatin1Char('0')).toUpper().toStdString();
    return out + "(" + s.toStdString() + ")";
}

bool isHan(uint c) {
    return QChar::script(c) == QChar::Script_Han;
}

// Splits the key set in two by prefix alone. A key that is renamed into or out of these prefixes
// changes which writing rules apply to it and the client count pinned below.
bool isClientKey(const QString& key) {
    return !key.startsWith(u"zt") && !key.startsWith(u"zox");
}

} // namespace

TEST_F(L10nTest, ChineseCataloguesHoldExactlyTheKeySet) {
    for (const QString& name : kChineseLocales) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        // The raw data is parsed a second time here, apart from the load below, because only a
        // direct parse hands its error text to the test.
        const auto data = l10n::builtInCatalogue(name);
        ASSERT_TRUE(data.has_value());
        const auto parsed = l10n::Catalogue::parse(*data, &l10n::englishTexts(), &error);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(error, QString()) << "entries outside the key set or of another shape";

        loadChinese(name);
        // The current catalogue changes with the load, so the pointer is fetched after it and anew
        // in each round.
        const l10n::Catalogue* catalogue = l10n::currentCatalogue();
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(catalogue->localeName(), name);
        // The right size together with a non-null entry for each id shows that the catalogue has
        // no gap and nothing beyond the key set.
        EXPECT_EQ(catalogue->size(), l10n::kKeyCount);
        for (int id = 0; id < l10n::kKeyCount; ++id) {
            const QString key = l10n::keyName(id);
            const Entry* entry = catalogue->entry(id);
            ASSERT_NE(entry, nullptr) << key.toStdString();
            const Entry* english = l10n::englishTexts().entry(id);
            EXPECT_EQ(entry->kind == Entry::Kind::plain, isPlain(id)) << key.toStdString();
            EXPECT_EQ(entry->argCount, english->argCount) << key.toStdString();

            const QString text = lookedUp(id);
            // Bars both the ASCII exclamation mark and its full-width form U+FF01.
            EXPECT_FALSE(text.contains(u'!') || text.contains(u'\uFF01')) << key.toStdString();
            // Only these keep the English text.
            const bool keepsEnglish = key == u"fallback" || key == u"url" || key == u"ztSystemProxyCompat";
            const QString englishText = isPlain(id) ? english->text : QString();
            if (isPlain(id)) {
                // Comparing two truth values checks both directions: an exempt key has to equal
                // the English text, and any other plain key has to differ from it, which catches a
                // text left untranslated. Builders are left out, as their result comes from pieces
                // and arguments.
                EXPECT_EQ(text == englishText, keepsEnglish) << key.toStdString() << ": " << spelled(text);
            }
        }
    }
}

TEST_F(L10nTest, ChineseTextsGivenInFullStandAsGiven) {
    QFile file(qvtest::testDataDir() + QStringLiteral("/l10n/chinese_fixed_texts.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_EQ(table.keys(), kChineseLocales);
    for (const QString& name : kChineseLocales) {
        loadChinese(name);
        const QJsonObject texts = table.value(name).toObject();
        // Without a lower bound an empty or cut-down table would let the loop below pass with
        // nothing compared.
        EXPECT_GT(texts.size(), 390) << name.toStdString();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            // The table may name only known keys. The assertion ends the test before a negative id
            // can reach the lookup.
            const int id = l10n::keyId(it.key());
            ASSERT_GE(id, 0) << it.key().toStdString();
            const QString want = expected(it.value());
            const QString got = lookedUp(id);
            EXPECT_EQ(got, want) << name.toStdString() << " " << it.key().toStdString()
                                 << "\n  got:  " << spelled(got) << "\n  want: " << spelled(want);
        }
    }
}

TEST_F(L10nTest, TraditionalClientTextsAreTheSimplifiedOnesInTraditionalCharacters) {
    // The Simplified texts are gathered in full before the second load, because lookedUp() reads
    // whichever catalogue is current at the time of the call.
    std::map<int, QString> simplified;
    loadChinese(QStringLiteral("zh_CN"));
    for (int id = 0; id < l10n::kKeyCount; ++id)
        if (isClientKey(l10n::keyName(id))) simplified[id] = lookedUp(id);
    // Pins the size of the client half, so adding or removing a client key means changing this
    // number.
    ASSERT_EQ(simplified.size(), 559u);

    loadChinese(QStringLiteral("zh_Hant"));
    int differing = 0;
    for (const auto& [id, cn] : simplified) {
        const QString hant = lookedUp(id);
        const QList<uint> a = cn.toUcs4(), b = hant.toUcs4();
        const std::string key = l10n::keyName(id).toStdString();
        // Has to stop the test, since the loop below uses one index for both lists.
        ASSERT_EQ(a.size(), b.size()) << key << "\n  " << spelled(cn) << "\n  " << spelled(hant);
        for (qsizetype i = 0; i < a.size(); ++i) {
            // Two Han characters may differ freely, as no conversion table is consulted. Where
            // either side is something else, such as a digit, a blank or a punctuation mark, both
            // must be identical. So 关于 and 關於 agree in length and pass, while a changed comma
            // fails.
            if (!isHan(a[i]) || !isHan(b[i])) {
                EXPECT_EQ(a[i], b[i])
                    << key << " at " << i << "\n  " << spelled(cn) << "\n  " << spelled(hant);
            }
        }
        if (cn != hant) ++differing;
    }
    // Texts without a character that differs between the scripts read alike in both.
    EXPECT_GT(differing, 400);
}

TEST_F(L10nTest, SimplifiedChineseMembersJoinLabelsAndArguments) {
    const AppLocalizations& l = loadChinese(QStringLiteral("zh_CN"));
    // The members are called while this table is built, with zh_CN current. Labels such as
    // mixedPort() are catalogue texts too, so those rows check two lookups and their joint. An
    // empty argument leaves the blank that follows it in place, as the invalidPolicy row shows.
    const struct {
        QString actual;
        std::u32string expected;
    } cases[] = {
        {l.nullTip(l.proxies()), U"暂无线路"},
        {l.ztTicketNumber(42), U"工单 #42"},
        {l.deleteTip(l.script()), U"确定删除当前脚本吗？"},
        {l.details(l.connection()), U"连接详情"},
        {l.invalidPolicy(QString()), U" 是一个无效的策略"},
        {l.daysAgo(1), U"1 天前"},
        {l.daysAgo(5), U"5 天前"},
        {l10n::messageText(l10n::keyId(QStringLiteral("selectedCountTitle")), {QStringLiteral("3")}),
         U"已选择 3 项"},
        {l.portTip(l.mixedPort()), U"混合端口 必须在 1024 到 49151 之间"},
        {l.ztGlobalBannerRate(3), U"当前线路 3x，国内网站也按 3 倍扣流量。"},
        {l.ztSystemProxyCompat(l.systemProxy()), U"系统代理"},
        {l.ztTunDeviceWide(l.tun()), U"增强模式（虚拟网卡）"},
        {l.ztPortHeldByOther(QString(), 7890),
         U" 占用了 7890，导致Ondril核心无法绑定 —— 这正是「界面显示已连接但上不了网」"},
        {l.ztLocalPortNum(1234567), U"本地端口 1234567"},
        {l.ztSubmitRetrying(1, 3), U"网络不稳，正在重试（1/3）…"},
        {l.byKey(QStringLiteral("restoreStrategy_override")), U"覆盖"},
        {l.forHotAction(QStringLiteral("start")), U"启动/停止"},
        {l.forSchemeVariant(QStringLiteral("tonalSpot")), U"调性点缀"},
        {l.forMode(QStringLiteral("global")), U"全部走代理"},
        {l.byKey(QStringLiteral("dashboard")), U"Ondril首页"},
        {l10nJoin({l.ztTunNotAuthorized(), l.ztReopenTunAfterPermission()}),
         U"TUN 授权未通过，暂时无法接管整机流量想再试一次增强模式：把连接关掉再打开就会重试，无需重启软件。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePoints(c.actual), c.expected) << spelled(c.actual);
    // The argument stands at three places in this text, and a builder that filled only some of
    // them would give a lower count.
    EXPECT_EQ(l.ztOtherProxyBlocksBody(QStringLiteral("Xq")).count(QStringLiteral("Xq")), 3);
}

TEST_F(L10nTest, TraditionalChineseMembersJoinLabelsAndArguments) {
    const AppLocalizations& l = loadChinese(QStringLiteral("zh_Hant"));
    // The ztOnlineDevices row glues two members with a plain +, so the blanks around the dot must
    // come from the texts themselves. The emptyTip row has no leading blank for an empty argument,
    // unlike invalidPolicy in the Simplified table.
    const struct {
        QString actual;
        std::u32string expected;
    } cases[] = {
        {l.nullTip(l.proxies()), U"暫無線路"},
        {l.ztTicketNumber(42), U"工單 #42"},
        {l.details(l.request()), U"請求詳情"},
        {l.emptyTip(QString()), U"不能為空"},
        {l.portTip(l.tproxyPort()), U"Tproxy端口 必須在 1024 到 49151 之間"},
        {l.ztGlobalBannerRate(3), U"目前線路 3x，國內網站亦按 3 倍扣減流量。"},
        {l.ztLocalEnvOkInControl(l.ztVirtualNic()), U"本機環境正常，Ondril正以虛擬網卡接管中。"},
        {l.ztLocalEnvOkInControl(l.ztSystemProxy()), U"本機環境正常，Ondril正以系統代理接管中。"},
        {l.ztCopiedSuffix(l.ztReferralLink()), U"已複製邀請連結"},
        {l.ztTunDeviceWide(l.tun()), U"增強模式（虛擬網卡）"},
        {l.ztSystemProxyCompat(l.systemProxy()), U"系統代理"},
        {l.ztOnlineDevicesWith(2, 3) + l.ztOnlineDevicesFullShort(), U"在線裝置 2 / 3 部 · 已滿"},
        {l.byKey(QStringLiteral("tools")), U"帳戶與設定"},
        {l.byKey(QStringLiteral("shrink")), U"緊湊"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePoints(c.actual), c.expected) << spelled(c.actual);
    EXPECT_EQ(l.ztOtherVpnBlocksBody(QStringLiteral("Xq")).count(QStringLiteral("Xq")), 2);
}

TEST_F(L10nTest, ChineseCataloguesAnswerOnlyToTheirOwnNamesAndAreBuiltOnce) {
    // This reference is kept over all later loads: the object it names answers from the catalogue
    // that is current at each call.
    const AppLocalizations& l = loadChinese(QStringLiteral("zh_CN"));
    EXPECT_EQ(l.about(), QString::fromUtf8("关于"));
    AppLocalizations::load(Locale(QStringLiteral("ja")));
    loadChinese(QStringLiteral("zh_Hant"));
    EXPECT_EQ(l.about(), QString::fromUtf8("關於"));
    loadChinese(QStringLiteral("zh_CN"));
    EXPECT_EQ(l.about(), QString::fromUtf8("关于"));
    // zh_CN was loaded twice above and still counts one creation, so going back to a language
    // reuses its catalogue.
    EXPECT_EQ(l10n::catalogueCreationCount(QStringLiteral("zh_CN")), 1);
    EXPECT_EQ(l10n::catalogueCreationCount(QStringLiteral("zh_Hant")), 1);

    // Another region or script, or the bare language, finds neither catalogue.
    for (const Locale& other :
         {Locale(QStringLiteral("zh")), Locale(QStringLiteral("zh"), QStringLiteral("TW")),
          Locale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hans"), QStringLiteral("CN"))}) {
        // A Chinese catalogue was current before this load. The checks below show that it does not
        // stay in use: members turn to English, and byKey() gives back the key itself.
        AppLocalizations::load(other);
        EXPECT_EQ(l.about(), "About") << other.toString().toStdString();
        EXPECT_EQ(l.byKey(QStringLiteral("restoreStrategy_override")), "restoreStrategy_override");
    }
}

// The Zentorra texts that join their clauses with " —— ", in both Chinese catalogues.
static QSet<QString> chineseDashedTexts() {
    // Both dash tests compare their findings with this set as a whole, so a dash that appears in a
    // new text fails as surely as one that goes missing.
    return {QStringLiteral("ztAndroidOneVpnHint2"),      QStringLiteral("ztLocalPortHeldSuggestChange"),
            QStringLiteral("ztOnlineViaTunProxyTaken"),  QStringLiteral("ztPortHeldByOther"),
            QStringLiteral("ztPublicTrafficOnOtherTun"), QStringLiteral("ztSplitRouteHint"),
            QStringLiteral("ztSystemProxySingleSlot"),   QStringLiteral("ztTunTakenByOtherVpn")};
}

TEST_F(L10nTest, SimplifiedZentorraTextsTakeTheDashOnlyWhereItStands) {
    loadChinese(QStringLiteral("zh_CN"));
    QSet<QString> withDash;
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const QString key = l10n::keyName(id);
        // A single em dash is enough to count here. The form of the dash is checked for the
        // Traditional texts only.
        if (!isClientKey(key) && lookedUp(id).contains(u'\u2014')) withDash.insert(key);
    }
    EXPECT_EQ(withDash, chineseDashedTexts());
}

TEST_F(L10nTest, TraditionalZentorraTextsKeepTheirPunctuation) {
    loadChinese(QStringLiteral("zh_Hant"));
    const QSet<QString> dashed = chineseDashedTexts();
    // ASCII marks stand only where the texts quote something that is not Chinese writing.
    const QHash<QString, QString> asciiAllowed = {
        {QStringLiteral("ztCaptchaUnavailable"), QStringLiteral(",")},
        {QStringLiteral("ztOpenSourceDesc"), QStringLiteral(",()")},
        {QStringLiteral("ztCustomNodesHint"), QStringLiteral(":")},
        {QStringLiteral("ztOauthSuccessHtmlHead"), QStringLiteral(":;\"")},
        {QStringLiteral("ztOauthSuccessHtmlBody"), QStringLiteral(":;\"")}};
    const QString ascii = QStringLiteral(",;:?!()\"'");
    // Curly quotes, white corner brackets and the full-width quotation mark. With the ASCII quotes
    // restricted as well, 「」 is the pair left for quoting.
    const QString otherQuotes = QStringLiteral("\u201C\u201D\u2018\u2019\u300E\u300F\uFF02");
    QSet<QString> withDash;
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const QString key = l10n::keyName(id);
        if (isClientKey(key)) continue;
        const QString text = lookedUp(id);
        const std::string what = key.toStdString() + ": " + spelled(text);
        // Walking by UTF-16 unit is enough, since the marks looked for each fit in one unit.
        for (const QChar c : text) {
            if (ascii.contains(c)) {
                // A key that is not listed yields an empty string, which contains nothing, so an
                // ASCII mark in its text fails.
                EXPECT_TRUE(asciiAllowed.value(key).contains(c)) << what;
            }
            EXPECT_FALSE(otherQuotes.contains(c) || c == u'\uFF01') << what;
        }
        // Collected here and compared after the loop, when the whole half has been read.
        if (text.contains(u'—')) withDash.insert(key);
        // The dash is two em dashes between blanks; no en dash, no lone em dash.
        EXPECT_EQ(text.count(u'—'), 2 * text.count(QStringLiteral(" —— "))) << what;
        EXPECT_FALSE(text.contains(u'–')) << what;
        // This one key may hold a run of full stops. For the others two in a row already fail,
        // which covers three as well.
        if (key != u"ztActivatingEllipsis") {
            EXPECT_FALSE(text.contains(QStringLiteral(".."))) << what;
        }
        EXPECT_FALSE(text.contains(QStringLiteral(" …"))) << what;
        // Compares counts only: it finds a missing bracket, not a pair in the wrong order.
        EXPECT_EQ(text.count(u'「'), text.count(u'」')) << what;
        EXPECT_FALSE(text.contains(u'您')) << what;
    }
    EXPECT_EQ(withDash, dashed);
}
