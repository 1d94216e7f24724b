/*
 * Pins the English catalogue down from three sides: its set of keys, its exact texts, and the
 * messages built from arguments. The first test walks the entries by numeric id and compares what
 * it gathers with the tables here. The others read texts through AppLocalizations, either by key
 * name or through the member for a key. Adding, removing or renaming a key therefore means
 * updating the counts, and the argument table too if the message takes arguments.
 */
#include "l10n_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"

#include <map>
#include <set>
#include <string>

using namespace qv;
using l10n::Entry;

namespace {

// Every message with arguments and the number of arguments it takes.
const std::map<std::string, int> kMessageFunctions = {
    {"davCleartextTip", 1},
    {"daysAgo", 1},
    {"deleteMultipTip", 1},
    {"deleteTip", 1},
    {"details", 1},
    {"emptyTip", 1},
    {"existsTip", 1},
    {"hoursAgo", 1},
    {"invalidPolicy", 1},
    {"invalidProxy", 1},
    {"invalidProxyProvider", 1},
    {"invalidSubRule", 1},
    {"locationPermissionGuide", 1},
    {"minutesAgo", 1},
    {"monthsAgo", 1},
    {"nullTip", 1},
    {"numberTip", 1},
    {"overrideNotApplied", 1},
    {"portTip", 1},
    {"ruleLineDiffers", 1},
    {"runningConfigOfProfile", 1},
    {"runningConfigWith", 1},
    {"selectedCountTitle", 1},
    {"urlTip", 1},
    {"yearsAgo", 1},
    {"ztActivateFailedWith", 1},
    {"ztAvailableCommissionWith", 1},
    {"ztBelowMinWithdrawWith", 1},
    {"ztBuyNowWith", 1},
    {"ztCancelOrderConfirm", 1},
    {"ztCommissionRateWith", 1},
    {"ztConnModeListening", 1},
    {"ztCopiedLogsToClipboard", 1},
    {"ztCopiedSuffix", 1},
    {"ztCurrentBalanceWith", 1},
    {"ztCurrentNodeWith", 1},
    {"ztCurrentPlanPrefixWith", 1},
    {"ztCurrentPlanWith", 1},
    {"ztCurrentVersionWith", 1},
    {"ztCustomNodesAdded", 1},
    {"ztDesktopProxyNotSet", 1},
    {"ztCustomNodesFailed", 1},
    {"ztDaysLeftWith", 1},
    {"ztDeviceInfoWith", 3},
    {"ztDurationWith", 1},
    {"ztExpiredSuffix", 1},
    {"ztFeedbackBodyWith", 2},
    {"ztFromPrice", 1},
    {"ztGlobalBannerRate", 1},
    {"ztInstallerSavedAt", 1},
    {"ztKeptSystemProxyCarrying", 1},
    {"ztLastUpdatedTodayWith", 1},
    {"ztLastUpdatedWith", 2},
    {"ztLoadFailedWith", 1},
    {"ztLoadFailedWithCode", 2},
    {"ztLocalEnvOkInControl", 1},
    {"ztLocalPortHeldSuggestChange", 1},
    {"ztLocalPortNum", 1},
    {"ztMinWithdrawWith", 1},
    {"ztNBillingCycles", 1},
    {"ztNDays", 1},
    {"ztNMonths", 1},
    {"ztNPeople", 1},
    {"ztNYears", 1},
    {"ztNetworkErrorWith", 1},
    {"ztNewVersionAvailable", 1},
    {"ztOnlineDevicesNoLimitWith", 1},
    {"ztOnlineDevicesWith", 2},
    {"ztOrderFailedWith", 1},
    {"ztOrderNoWith", 1},
    {"ztOtherProxyBlocksBody", 1},
    {"ztOtherProxyBlocksTitle", 1},
    {"ztOtherProxyRunningCloseFirst", 1},
    {"ztOtherProxyRunningSkipTun", 1},
    {"ztOtherVpnBlocksBody", 1},
    {"ztOtherVpnBlocksTitle", 1},
    {"ztOtherVpnWhileConnected", 1},
    {"ztPaymentStartFailedWith", 1},
    {"ztPendingCommissionWith", 1},
    {"ztPendingOrderBody", 2},
    {"ztPlanDeviceLimitWith", 1},
    {"ztPointsToZentorraWith", 1},
    {"ztPortCouldNotOpen", 1},
    {"ztPortHeldByOther", 2},
    {"ztPublicTrafficOnOtherTun", 1},
    {"ztSendFailedWith", 1},
    {"ztSpeedLimitNMbps", 1},
    {"ztSubmitFailedWith", 1},
    {"ztSubmitNotSentBody", 1},
    {"ztSubmitRetrying", 2},
    {"ztSystemProxyCompat", 1},
    {"ztSystemProxySingleSlot", 2},
    {"ztTakenByOtherAppWith", 1},
    {"ztTakenByOtherProcessWith", 1},
    {"ztTapToDisconnectWith", 1},
    {"ztTempEnabledSystemProxy", 1},
    {"ztTicketNumber", 1},
    {"ztTourStepOf", 2},
    {"ztTrafficNGb", 1},
    {"ztTrialLowBanner", 1},
    {"ztTunDeviceWide", 1},
    {"ztTunTakenByOtherVpn", 1},
    {"ztUsedOfWith", 2},
    {"ztVersionBuildWith", 2},
    {"ztVersionNumber", 1},
    {"ztVersionTapToCheck", 1},
    {"ztWebLoginAlready", 1},
    {"ztWebLoginConfirm", 1},
    {"ztWebLoginConfirmSwitch", 1},
    {"ztWebLoginDone", 1},
    {"ztWebViewInitFailed", 1},
    {"ztWithdrawSettleWith", 1},
    {"ztZentorraInControlWith", 1},
};

// These messages choose their wording by number. They take an argument as well, so they also
// appear in the table above and are counted among the message functions, not among the plain
// texts.
const std::set<std::string> kPluralMessages = {"daysAgo", "hoursAgo", "minutesAgo", "monthsAgo", "yearsAgo"};

} // namespace

// The totals must agree with each other: 1080 plain texts and 113 message functions make up the
// 1193 keys. A new plain key raises the first and the last number, a new message with arguments
// the second and the last.
TEST_F(L10nTest, EnglishCatalogueHoldsTheWholeKeySet) {
    const l10n::Catalogue* english = l10n::findExact(QStringLiteral("en"));
    // Fatal, since everything below reads through this pointer.
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->localeName(), "en");
    // The key set and one text of the client's own: the helper service's busy answer (ztTunHelperBusy).
    EXPECT_EQ(english->size(), 1193);
    // The number of key ids and the size of the English catalogue are checked apart, so a key that
    // has an id but no English text shows up.
    EXPECT_EQ(l10n::kKeyCount, 1193);

    int plain = 0, zt = 0, zox = 0;
    std::map<std::string, int> functions;
    std::set<std::string> plurals;
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        // Ids run from 0 without gaps, and each must have an entry in English. The assertion names
        // the key that lacks one and ends the test there.
        const Entry* e = english->entry(id);
        ASSERT_NE(e, nullptr) << l10n::keyName(id).toStdString();
        const std::string key = l10n::keyName(id).toStdString();
        if (e->kind == Entry::Kind::plain) ++plain;
        // Stores the argument count under the key, so the comparison below catches a changed
        // number of arguments as well as a missing or an extra message.
        if (e->isMessageFunction()) functions[key] = e->argCount;
        if (e->kind == Entry::Kind::plural) plurals.insert(key);
        if (key.starts_with("zt")) ++zt;
        if (key.starts_with("zox")) ++zox;
        // Strictly ascending order also rules out duplicate keys. Capitals sort before small
        // letters, so ztNYears comes before ztNetworkErrorWith. The first id has no predecessor to
        // compare with.
        if (id > 0) {
            EXPECT_LT(l10n::keyName(id - 1), l10n::keyName(id)) << "keys in ascending code-unit order";
        }
    }
    EXPECT_EQ(plain, 1080);
    EXPECT_EQ(functions.size(), 113u);
    EXPECT_EQ(functions, kMessageFunctions);
    EXPECT_EQ(plurals, kPluralMessages);
    // Counts plain texts and message functions alike. Keys starting with zox do not start with zt,
    // so the two counts do not overlap.
    EXPECT_EQ(zt, 628);
    EXPECT_EQ(zox, 6);
}

// The rows hold details that are easily tidied away by mistake: the leading space in entries, the
// full-width colon in connectivity, three dots in one text against a single ellipsis character in
// another, and the missing space after the comma in themeDesc. They must match character for
// character.
TEST_F(L10nTest, TextsThatAreEasyToGetWrongAreExact) {
    const struct {
        const char* key;
        // UTF-32 keeps one element per code point, so a character beyond U+FFFF, such as U+1F9EA,
        // is one element here although a QString stores it as two code units.
        std::u32string text;
    } cases[] = {
        {"connectivity", U"Connectivity\uFF1A"},
        {"entries", U" entries"},
        {"ztDirectModeSummary",
         U"\u26A0\uFE0F Direct \u00B7 not accelerated, traffic does not use any node (not private)"},
        {"testUrl", U"Test url"},
        {"fakeipRange", U"Fakeip range"},
        {"addProxyGroup", U"Add proxy group"},
        {"zoxChooseAvatar", U"Choose avatar"},
        {"ztLatencyTest", U"Latency test"},
        {"proxies", U"Routes"},
        {"themeDesc", U"Set dark mode,adjust the color"},
        {"tip", U"tip"},
        {"disclaimerDesc", U""},
        {"ztOnlineDevicesFullShort", U" \u00B7 full"},
        {"ztActivatingEllipsis", U"Activating..."},
        {"ztLoadingEllipsis", U"Loading\u2026"},
        {"ztActivatedTapCircle", U"\u2705 Activated \u2014 tap the centre circle to connect"},
        {"ztCustomNodesNote",
         U"Only active while advanced features are on. Names get a \"\U0001F9EA \u81EA\u5B9A\u4E49"
         U"\u00B7\" prefix and never join any auto-selected route."},
        {"ztOauthSuccessHtmlBody",
         U"<p style=\"opacity:.7;margin:0\">Return to the Zentorra app to continue</p></div>"},
        {"ztAboutTagline",
         U"Zentorra \u00B7 US residential IP proxy\nStable access to ChatGPT, Claude, OKX and other "
         U"global services"},
        {"ztGlobalModeDialog2",
         U"domestic sites automatically. Chinese domestic sites will also detour through "
         U"overseas routes: slower, and billed at the route multiplier.\n\n"},
        {"dataCollectionContent", U"This app uses Firebase Crashlytics to collect crash information to "
                                  U"improve app stability.\nThe collected "
                                  U"data includes device information and crash details, but does not contain "
                                  U"personal sensitive data.\nYou "
                                  U"can disable this feature in settings."},
        {"ztAlreadyClaimedBuyStarter",
         U"Already claimed? Buy the \u00A53.9 starter pack \u00B7 3 GB, no time limit"},
    };
    const AppLocalizations& l = currentAppLocalizations();
    for (const auto& c : cases) {
        // An empty text is a valid result and differs from a failed lookup: disclaimerDesc must
        // come back empty, while an unknown key would come back as the key itself.
        EXPECT_EQ(codePoints(l.text(QString::fromLatin1(c.key))), c.text) << c.key;
    }
    // By name only plain texts are read; anything else shows its key.
    EXPECT_EQ(l.text(QStringLiteral("ztTunTakenByOtherVpn")), "ztTunTakenByOtherVpn");
    EXPECT_EQ(l.text(QStringLiteral("noSuchKey")), "noSuchKey");
}

// Checks that a member is tied to the right key, which the compiler cannot do. The text need not
// resemble the name: dashboard reads "Home".
TEST_F(L10nTest, MembersReadTheirOwnKeys) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("en")));
    EXPECT_EQ(l.about(), "About");
    EXPECT_EQ(l.dashboard(), "Home");
    // delete and auto are reserved words in C++, hence the trailing underscore. import and
    // override are not, so their members keep the plain name.
    EXPECT_EQ(l.delete_(), "Delete");
    EXPECT_EQ(l.auto_(), "Auto");
    EXPECT_EQ(l.import(), "Import");
    EXPECT_EQ(l.override(), "Override");
    EXPECT_EQ(l.connectivity(), QString::fromUtf8("Connectivity\uFF1A"));
    EXPECT_EQ(l.ztWebLoginAction(), "Sign in");
    EXPECT_EQ(l.ztVirtualNic(), "the virtual NIC");
    EXPECT_EQ(l.ztRuleHintDomain(), "e.g. example.com");
    // Equal texts under different keys stay separate entries.
    EXPECT_EQ(l.importUrl(), l.importFromURL());
    EXPECT_EQ(l.text(QStringLiteral("ztTour1Title")), l.ztTurnOnZentorra());
}

// The plural rows show that only 1 takes the singular: 0, 2, 21 and 45 all take the plural, even
// though 21 ends in 1. Numbers are inserted as bare digits, so 1234567 gets no group separators
// and -5 keeps its sign. An empty argument leaves the surrounding text alone, including the space
// before the question mark.
TEST_F(L10nTest, MessagesJoinTheirPiecesAndArguments) {
    const AppLocalizations& l = AppLocalizations::load(Locale(QStringLiteral("en")));
    const struct {
        // The messages are already built while the table is initialised, so the loop below does
        // nothing but compare.
        QString actual;
        std::u32string expected;
    } cases[] = {
        {l.daysAgo(1), U"1 day ago"},
        {l.daysAgo(0), U"0 days ago"},
        {l.daysAgo(45), U"45 days ago"},
        {l.minutesAgo(1), U"1 minute ago"},
        {l.minutesAgo(0), U"0 minutes ago"},
        {l.minutesAgo(21), U"21 minutes ago"},
        {l.yearsAgo(2), U"2 years ago"},
        {l.deleteTip(QStringLiteral("rule")), U"Are you sure you want to delete the current rule?"},
        {l.deleteTip(QString()), U"Are you sure you want to delete the current ?"},
        {l.ztGlobalBannerRate(3), U"Current route is 3x, so domestic sites are also billed at 3x."},
        {l.ztSystemProxyCompat(l.systemProxy()), U"System proxy"},
        {l.ztOnlineDevicesWith(2, 3), U"Devices online: 2 / 3"},
        {l.ztCopiedLogsToClipboard(-5), U"Copied -5 log lines to clipboard"},
        {l.ztLocalPortNum(1234567), U"Local port 1234567"},
        {l.ztTapToDisconnectWith(QStringLiteral("1 MB/s")), U"Tap to disconnect  \u00B7  1 MB/s"},
        {l.ztCancelOrderConfirm(QStringLiteral("Pro")), U"Cancel the order \"Pro\"?"},
        {l.ztSubmitRetrying(1, 3), U"Network unstable, retrying (1/3)\u2026"},
        {l.ztFeedbackBodyWith(QStringLiteral("m"), QStringLiteral("d")),
         U"m\n\n=== Diagnostics (attached automatically) ===\nd"},
        {l.ztLastUpdatedWith(QStringLiteral("May 1"), QStringLiteral("10:00")),
         U"Last updated \u00B7 May 1 10:00"},
    };
    // The rows carry no key, so a failure is recognised by the two texts that are printed.
    for (const auto& c : cases)
        EXPECT_EQ(codePoints(c.actual), c.expected);

    // An argument may be used more than once in a message, and counting a marker that the wording
    // itself does not contain shows how often. The table of argument counts still lists 1 for this
    // message, because it counts parameters and not the places where they are inserted.
    EXPECT_EQ(l.ztOtherProxyBlocksBody(QStringLiteral("Xq")).count(QStringLiteral("Xq")), 3);
    EXPECT_EQ(l.ztOtherVpnBlocksBody(QStringLiteral("Xq")).count(QStringLiteral("Xq")), 2);
}
