/*
 * Checks the account card at two levels. The first tests turn a session view and a time into a
 * ZentorraAccountFace through zentorraAccountFace, with no window, and compare its texts, colours
 * and flags. The later ones put a ZentorraAccount widget into a GateFrame, press it at points
 * taken from its own rectangles, and read the outcome from the frame's port counters, its state
 * providers, its message list and its overlay depth. Session and state changes go in through the
 * port or the providers, and the card must follow them without being rebuilt. Expected texts are
 * English, so the test that loads Russian has to put English back.
 */
#include "gate_frame.h"
#include "l10n/locale.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_avatar_image.h"
#include "views/account/zentorra_avatar_picker.h"
#include "views/account/zentorra_onboarding.h"
#include "views/account/zentorra_user_center.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "zentorra/account/avatar_port.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

using namespace qv;

namespace {

// The accent handed to the face. It differs from kRed, so comparing the accent with one or the
// other tells a normal face from an alert one.
const QColor kPrimary(0x67, 0x50, 0xA4);
const QColor kRed = QColor::fromRgba(ZentorraAccount::kRed);

// A signed-in session with a token. Passing no user gives the state where the record has not
// arrived yet; the unreachable flag and the last known user keep their defaults until a test sets
// them.
ZentorraSessionView signedIn(std::optional<ZentorraUser> user) {
    return {ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), std::move(user)};
}

// The localizations are looked up on each call, so the texts follow whichever language is loaded
// at that moment. The time is in milliseconds, while a user's expiresAt is in seconds.
ZentorraAccountFace faceOf(const ZentorraSessionView& s, qint64 now) {
    return zentorraAccountFace(currentAppLocalizations(), s, now, kPrimary);
}

} // namespace

TEST(AccountCard, FacesWithoutAnAccountRecord) {
    // The time can be 0 in this test because none of its sessions carries a record, so there is no
    // expiry to measure against it.
    const ZentorraAccountFace out = faceOf(ZentorraSessionView{ZentorraAuthStatus::loggedOut}, 0);
    EXPECT_EQ(out.title, "My account");
    EXPECT_EQ(out.period, QStringLiteral("—"));
    EXPECT_EQ(out.noUserLine, "Not logged in");
    EXPECT_FALSE(out.hasUser);
    // Signed in, the record still loading.
    const ZentorraAccountFace loading = faceOf(signedIn(std::nullopt), 0);
    EXPECT_EQ(loading.title, QStringLiteral("Loading account…"));
    EXPECT_EQ(loading.period, QStringLiteral("Loading…"));
    EXPECT_EQ(loading.noUserLine, QStringLiteral("Loading plan…"));
    // A token alone without the signed-in status is nobody.
    EXPECT_EQ(faceOf({ZentorraAuthStatus::loggingIn, QStringLiteral("tok")}, 0).title, "My account");
}

// Signed in while the service cannot be reached: the last known account, or none, with the offline line;
// never a loading text. Signed out, an old record is nobody's.
TEST(AccountCard, OfflineFacesShowTheLastKnownAccountAndNoLoading) {
    ZentorraUser known;
    known.email = QStringLiteral("a@b.example");
    known.currentPlanId = 1;
    known.currentPlanName = QStringLiteral("Pro");
    known.totalBytes = 10 * kGiB;
    known.downloadBytes = 2 * kGiB;
    known.onlineDevices = 2;
    // The two records differ only in their e-mail, so the title alone shows which of them the face
    // was built from.
    ZentorraUser current = known;
    current.email = QStringLiteral("now@b.example");
    const QString unreachable =
        QStringLiteral("Can't reach the server. Check your network or try again later.");
    struct Case {
        const char* name;
        ZentorraAuthStatus status;
        bool unreachable;
        std::optional<ZentorraUser> user, lastKnown;
        QString title;
        bool offline;
    };
    // The offline face needs both the signed-in status and the unreachable flag. This run's own
    // record goes before the last known one, and the last known one counts only while offline:
    // once the service is reachable again, the same session without a user goes back to the
    // loading title.
    const std::vector<Case> cases{
        {"last known", ZentorraAuthStatus::loggedIn, true, std::nullopt, known, "a@b.example", true},
        {"nothing known", ZentorraAuthStatus::loggedIn, true, std::nullopt, std::nullopt, "My account", true},
        {"this run's account wins", ZentorraAuthStatus::loggedIn, true, current, known, "now@b.example",
         true},
        {"reachable again", ZentorraAuthStatus::loggedIn, false, std::nullopt, known,
         QStringLiteral("Loading account…"), false},
        {"signed out", ZentorraAuthStatus::loggedOut, true, std::nullopt, known, "My account", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is set in the signed-out case too, so it is the status that makes the old
        // record nobody's.
        ZentorraSessionView s{c.status, QStringLiteral("tok"), c.user};
        s.unreachable = c.unreachable;
        s.lastKnownUser = c.lastKnown;
        const ZentorraAccountFace f = faceOf(s, 0);
        EXPECT_EQ(f.title, c.title);
        EXPECT_EQ(f.offline, c.offline);
        EXPECT_EQ(f.offlineLine, c.offline ? unreachable : QString());
        // Only offline cases are held to this, since the reachable case without a user rightly
        // shows a loading title.
        for (const QString& shown : {f.title, f.period, f.noUserLine}) {
            if (c.offline) {
                EXPECT_FALSE(shown.startsWith(QStringLiteral("Loading"))) << shown.toStdString();
            }
        }
    }
    // The old record's figures stay; without one the offline line stands where the plan would.
    ZentorraSessionView s = signedIn(std::nullopt);
    s.unreachable = true;
    s.lastKnownUser = known;
    ZentorraAccountFace f = faceOf(s, 0);
    EXPECT_TRUE(f.hasUser);
    EXPECT_EQ(f.planName, "Pro");
    EXPECT_EQ(f.usedOf, "2.0 GB used of 10.0 GB");
    // The same offline session with its last known record dropped: there are no figures left to
    // show, so the period falls back to the dash and the offline line moves into the plan's place.
    s.lastKnownUser.reset();
    f = faceOf(s, 0);
    EXPECT_FALSE(f.hasUser);
    EXPECT_EQ(f.period, QStringLiteral("—"));
    EXPECT_EQ(f.noUserLine, unreachable);
}

// A press on a card that is offline reads the account again, besides opening the user centre; online it
// only opens it.
TEST(AccountCard, APressWhileOfflineReadsTheAccountAgain) {
    GateFrame f;
    // No user is given, so the first press meets a card that is still loading but not offline.
    // That state alone must not trigger another read.
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"));
    auto* card = new ZentorraAccount(f.ctx, &f.window);
    card->setGeometry(0, 0, 600, 174);
    f.window.show();
    // This point lies on the card's body, clear of the avatar and the pills, which have presses of
    // their own that do not open the user centre.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_EQ(f.port->refreshUsers, 0);
    // Changes only the unreachable flag and keeps the status and token the port has set, so the
    // second press differs from the first in nothing else.
    f.state.notifier(zentorraSessionViewProvider).update([](ZentorraSessionView v) {
        v.unreachable = true;
        return v;
    });
    EXPECT_FALSE(card->toolTip().isEmpty());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_EQ(f.port->refreshUsers, 1);
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::userCenter);
}

TEST(AccountCard, PeriodByExpiry) {
    // A whole number of seconds, so dividing the expiry by 1000 below loses nothing and the case
    // one second in the past stays exactly one second off.
    const qint64 now = 1'800'000'000'000;
    struct Case {
        std::optional<qint64> expiresMs; // none: no end
        QString period;
        bool red;
    };
    // Days left are rounded up: a day and a half reads as 2 and ten minutes as 1. The very moment
    // of expiry reads as 0 days and is not yet expired; one second later it is. An expiry of 0
    // means no end, the same as none at all.
    const std::vector<Case> cases{
        {std::nullopt, "Permanent", false},
        {0, "Permanent", false},
        {now + kDay * 3 / 2, "2 days left", false},
        {now + 10 * 60'000, "1 days left", false},
        {now, "0 days left", false},
        {now - 1000, QStringLiteral("Expired · please renew"), true},
    };
    for (const Case& c : cases) {
        ZentorraUser u;
        u.currentPlanId = 1;
        u.totalBytes = 10 * kGiB;
        u.downloadBytes = 2 * kGiB;
        if (c.expiresMs) u.expiresAt = *c.expiresMs / 1000;
        const ZentorraAccountFace f = faceOf(signedIn(u), now);
        SCOPED_TRACE(c.period.toStdString());
        EXPECT_EQ(f.period, c.period);
        EXPECT_EQ(f.periodRed, c.red);
        EXPECT_EQ(f.alert, c.red);
        EXPECT_EQ(f.accent, c.red ? kRed : kPrimary);
        // Expiry replaces the status word and the accent but not the data figures: 10 GB less 2 GB
        // used stays 8.0 GB in each case, as the checks below hold.
        EXPECT_EQ(f.statusWord, c.red ? QStringLiteral("Expired · please renew") : QStringLiteral("left"));
        EXPECT_EQ(f.dataNumber, "8.0");
        EXPECT_EQ(f.dataUnit, "GB");
        EXPECT_EQ(f.usedOf, "2.0 GB used of 10.0 GB");
    }
}

TEST(AccountCard, DataAndDevices) {
    ZentorraUser none;
    none.currentPlanId = 1;
    none.onlineDevices = 5;
    // A device limit of 0 means no limit: the line gives the count without a maximum, and five
    // devices do not make it full.
    none.maxDevices = 0;
    ZentorraAccountFace f = faceOf(signedIn(none), 0);
    EXPECT_FALSE(f.alert); // no allowance is never used up
    EXPECT_EQ(f.ratio, 0.0);
    EXPECT_EQ(f.dataNumber, "0");
    EXPECT_EQ(f.dataUnit, "MB");
    EXPECT_EQ(f.devices, "Devices online: 5");
    EXPECT_FALSE(f.devicesFull);

    ZentorraUser over;
    over.currentPlanId = 1;
    over.totalBytes = 10 * kGiB;
    // Uploads and downloads count together: 6 + 6 = 12 GB against an allowance of 10. The
    // remainder stops at 0 instead of going negative, and so does the ratio.
    over.uploadBytes = 6 * kGiB;
    over.downloadBytes = 6 * kGiB;
    over.onlineDevices = 3;
    // Reaching the limit is already full; it need not be exceeded.
    over.maxDevices = 3;
    f = faceOf(signedIn(over), 0);
    EXPECT_EQ(f.dataNumber + QLatin1Char(' ') + f.dataUnit, "0 MB");
    EXPECT_EQ(f.statusWord, QStringLiteral("Data used up · please renew"));
    EXPECT_TRUE(f.alert);
    EXPECT_EQ(f.accent, kRed);
    EXPECT_EQ(f.ratio, 0.0);
    EXPECT_EQ(f.devices, QStringLiteral("Devices online: 3 / 3 · full"));
    EXPECT_TRUE(f.devicesFull);

    ZentorraUser half;
    half.totalBytes = 4 * kGiB;
    // Of 4096 MB, 3 * 1024 + 700 = 3772 are used, which leaves 324. Less than one GB is given in
    // whole MB, and the ratio is the share left, 324 / 4096, about 0.079, not the share used.
    half.downloadBytes = 3 * kGiB + 700 * 1'048'576LL;
    f = faceOf(signedIn(half), 0);
    EXPECT_EQ(f.dataNumber + QLatin1Char(' ') + f.dataUnit, "324 MB");
    EXPECT_FALSE(f.hasDevices);
    EXPECT_NEAR(f.ratio, 324.0 / 4096, 1e-9);
}

// The data left is set in the built-in "Gelasio", the number in its own semi-bold face, never in a serif
// the system happens to have.
TEST(AccountCard, TheFiguresAreSetInTheBuiltInGelasio) {
    // The built-in faces have to be registered before a font is resolved. QFontInfo reports the
    // font really in use, not the one asked for, so a fallback to a system face would show in the
    // family name.
    registerThemeFonts();
    const Theme theme(SchemeRoles::baseline(false), 1.0);
    const QFontInfo number(ZentorraAccount::figureFont(theme, 34, true));
    EXPECT_EQ(number.family(), QStringLiteral("Gelasio SemiBold"));
    EXPECT_EQ(number.weight(), QFont::DemiBold);
    EXPECT_EQ(number.pixelSize(), 34);
    const QFontInfo unit(ZentorraAccount::figureFont(theme, 15, false));
    EXPECT_EQ(unit.family(), QStringLiteral("Gelasio"));
    EXPECT_EQ(unit.weight(), QFont::Normal);
    // Every character the card sets there is the face's own.
    const QFontMetricsF metrics(ZentorraAccount::figureFont(theme, 34, true));
    // The digits, the decimal point and the letters of the units GB and MB. A glyph absent from
    // the face would be drawn from another font, which the family check above cannot see.
    for (const QChar c : QStringLiteral("0123456789.GBM"))
        EXPECT_TRUE(metrics.inFont(c)) << c.toLatin1();
}

TEST(AccountCard, TapOpensTheUserCentreAsAPageOnlyInANarrowWindow) {
    // 639 and 640 are the two sides of the limit: 640 is already wide. A width of 0 is not taken
    // for a narrow window either.
    for (const auto& [width, asPage] :
         std::vector<std::pair<double, bool>>{{639, true}, {640, false}, {0, false}}) {
        GateFrame f;
        // The choice follows the view size held in the state, not the width of the card or of the
        // test window, which are the same in all three cases.
        f.state.notifier(viewSizeProvider).setValue(Size{width, 760});
        auto* card = new ZentorraAccount(f.ctx, &f.window);
        card->setGeometry(0, 0, 600, 174);
        f.window.show();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(300, 150));
        const auto pages = [&] { return f.window.findChildren<ZentorraUserCenterPage*>().size(); };
        if (asPage) {
            EXPECT_TRUE(qvtest::waitUntil([&] { return pages() == 1; })) << width;
        }
        // In the wide cases there is nothing to wait for, so pending events are run first; a page
        // opened late would then still be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(pages(), asPage ? 1 : 0) << width;
        EXPECT_EQ(f.state.read(contentOverlayProvider),
                  asPage ? ContentOverlay::none : ContentOverlay::userCenter)
            << width;
    }
}

TEST(AccountCard, UpdatePillIsBusyWhileImportingOrTheServiceProfileUpdates) {
    GateFrame f;
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay * 10));
    // The profile is built here but enters the state only further down, so in the first half
    // importing is the one reason for the pill to be busy.
    Profile service = Profile::normal(QStringLiteral("Zentorra"));
    service.url = QStringLiteral("https://sub.zentorra.test/s?token=1");
    auto* card = new ZentorraAccount(f.ctx, &f.window);
    card->setGeometry(0, 0, 600, 174);
    f.window.show();
    EXPECT_EQ(card->updateLabel(), "Update");

    f.port->setImporting(true);
    EXPECT_TRUE(card->updateBusy());
    EXPECT_EQ(card->updateLabel(), QStringLiteral("Updating…"));
    // A press on the busy pill must be swallowed: no second import starts while one is running.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->updateRect().center());
    EXPECT_EQ(f.port->imports, 0);
    f.port->setImporting(false);
    EXPECT_FALSE(card->updateBusy());

    f.state.notifier(profilesProvider).setValue({service});
    // The updating flag is kept per profile under its updatingKey, so the card has to find the
    // service's profile in the list and watch that key.
    f.state.notifier(isUpdatingProvider(service.updatingKey())).setValue(true);
    EXPECT_TRUE(card->updateBusy());
    QTest::mouseClick(card, Qt::LeftButton, {}, card->updateRect().center());
    EXPECT_EQ(f.port->refreshes, 0);
    f.state.notifier(isUpdatingProvider(service.updatingKey())).setValue(false);
    EXPECT_FALSE(card->updateBusy());
    // With a service profile the pill refreshes it; the buy pill opens the shop, neither opens the user
    // centre.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->updateRect().center());
    // The refresh reports its end with a message, so the test waits for that before it reads the
    // counters.
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.messages.size() == 1; }));
    EXPECT_EQ(f.port->refreshes, 1);
    EXPECT_EQ(f.host.messages, QStringList{"Subscription updated"});
    QTest::mouseClick(card, Qt::LeftButton, {}, card->buyRect().center());
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::shop);
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
}

TEST(AccountCard, AFailedUpdateIsReportedOnceByTheGuidanceOrTheMessage) {
    struct Case {
        const char* name;
        bool hasPlan;
        bool throws;
        bool guided;
    };
    // An import that returns false and one that throws must look the same to the user. Without a
    // plan the guidance sheet takes the place of the message, so the user does not get both.
    for (const Case& c :
         {Case{"plan, import false", true, false, false}, Case{"plan, import throws", true, true, false},
          Case{"never had a plan", false, false, true}}) {
        SCOPED_TRACE(c.name);
        GateFrame f;
        ZentorraUser u;
        if (c.hasPlan) u = f.userExpiringIn(kDay);
        f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), u);
        f.port->importResult = false;
        f.port->importThrows = c.throws;
        auto* card = new ZentorraAccount(f.ctx, &f.window);
        card->setGeometry(0, 0, 600, 174);
        f.window.show();
        // No service profile is in the state here, so the update goes through an import, not a
        // refresh of an existing profile.
        card->updateSubscription();
        EXPECT_TRUE(qvtest::waitUntil([&] { return f.port->imports == 1; }));
        const QStringList expected =
            c.guided ? QStringList{} : QStringList{"Update failed, please try again later"};
        EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.messages == expected; }, 20));
        // The whole list is compared, so a failure reported twice would not pass.
        EXPECT_EQ(f.host.messages, expected);
        EXPECT_EQ(f.overlay->depth(), c.guided ? 1 : 0);
        if (c.guided) {
            EXPECT_NE(f.window.findChild<ZentorraOnboardingBody*>(), nullptr);
        }
    }
}

// The card draws the chosen avatar; its tap opens the picker of the twelve, the current one ringed, and a
// tap on one chooses it through the client's port, which stores it, and closes the sheet.
TEST(AccountCard, TheAvatarIsTheChosenOneAndItsPickerChangesIt) {
    GateFrame f;
    qvtest::TempHome home;
    Preferences prefs([&] { return home.file("shared_preferences.json"); });
    auto services = std::make_shared<ActionServices>();
    services->preferences = &prefs;
    f.state.notifier(actionServicesProvider).setValue(services);
    ClientAvatarPort avatars(f.state);
    // The ports are copied, changed and set back, which keeps the frame's other ports. This
    // happens before the card is created, so it starts out with the avatar port in place.
    ViewPorts ports = f.ctx.ports();
    ports.avatar = &avatars;
    f.ctx.setPorts(ports);
    prefs.store()->setString(kZentorraAvatarKey, QStringLiteral("a3")); // an older client's id
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay));
    auto* card = new ZentorraAccount(f.ctx, &f.window);
    card->setGeometry(0, 0, 600, 174);
    f.window.show();
    // The stored short id a3 is read as anime_03, so a choice made under the old naming survives.
    EXPECT_EQ(card->avatar()->avatarId(), "anime_03");
    EXPECT_TRUE(card->avatar()->hasPicture());
    EXPECT_TRUE(card->avatarRect().contains(card->avatar()->geometry()));

    QTest::mouseClick(card, Qt::LeftButton, {}, card->avatarRect().center());
    ZentorraAvatarPicker* picker = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (picker = f.window.findChild<ZentorraAvatarPicker*>()); }));
    // The avatar's tap is not the card's: no user centre.
    EXPECT_TRUE(f.window.findChildren<ZentorraUserCenterPage*>().isEmpty());
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    ASSERT_EQ(picker->cells().size(), 12);
    QStringList ids, current;
    for (ZentorraAvatarCell* cell : picker->cells()) {
        ids << cell->avatarId();
        if (cell->isCurrent()) current << cell->avatarId();
    }
    // The cells must follow the order of zentorraAvatarIds, and the next check allows exactly one
    // of them to be current.
    EXPECT_EQ(ids, zentorraAvatarIds());
    EXPECT_EQ(current, QStringList{"anime_03"});
    // Four to a row.
    EXPECT_EQ(picker->cells()[0]->y(), picker->cells()[3]->y());
    EXPECT_LT(picker->cells()[3]->y(), picker->cells()[4]->y());

    QTest::mouseClick(picker->cells()[11], Qt::LeftButton);
    EXPECT_EQ(f.state.read(zentorraAvatarProvider), "anime_12");
    EXPECT_EQ(card->avatar()->avatarId(), "anime_12");
    // Opens the file afresh instead of asking prefs, which shows that the choice reached the disk
    // and is not just held in memory.
    EXPECT_EQ(PreferencesStore::open(home.file("shared_preferences.json"))->getString(kZentorraAvatarKey),
              QStringLiteral("anime_12"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 0; }));
}

// A narrow card in Russian, whose plan line is long: the e-mail, the plan's name and the period are drawn
// whole, the pills making room for them.
TEST(AccountCard, ANarrowCardDrawsTheEmailThePlanAndThePeriodWhole) {
    // The loaded language is shared by the whole process, as is the audit switched on next; both
    // are put back at the end of the test.
    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    TextAudit::setEnabled(true);
    for (const int width : {390, 425, 520, 600}) {
        SCOPED_TRACE(width);
        GateFrame f;
        ZentorraUser u;
        u.email = QStringLiteral("demo@quorvel.test");
        u.currentPlanId = 1;
        u.currentPlanName = QStringLiteral("Pro Monthly");
        u.totalBytes = 10 * kGiB;
        // Expired an hour ago, so the long renewal text is due in two places on the card, as the
        // period and as the status word.
        u.expiresAt = f.clock.nowMillis() / 1000 - 3600;
        f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), u);
        auto* card = new ZentorraAccount(f.ctx, &f.window);
        card->setGeometry(0, 0, width, 174);
        f.window.resize(width, 200);
        f.window.show();
        QCoreApplication::processEvents();
        // Drops what was recorded while the window was being shown, so that the texts read below
        // come from the single drawing done by grab. Otherwise the count of 2 would not hold.
        TextAudit::take();
        card->grab();
        QStringList texts;
        for (const DrawnText& t : TextAudit::take()) {
            texts << t.text;
            // An elided text is recorded both as asked for and as drawn, so a failure prints the
            // full text next to its shortened form.
            EXPECT_FALSE(t.elided()) << t.text.toStdString() << " drawn as " << t.shown.toStdString();
        }
        for (const QString& whole : {u.email.value_or(QString()), currentAppLocalizations().ztExpiredRenew()})
            EXPECT_TRUE(texts.contains(whole)) << whole.toStdString();
        EXPECT_EQ(texts.count(currentAppLocalizations().ztExpiredRenew()), 2)
            << "as the period and the status";
        // The pills lie inside the card.
        EXPECT_TRUE(card->rect().contains(card->buyRect()));
        EXPECT_TRUE(card->rect().contains(card->updateRect()));
    }
    // The checks in this test do not abort it on failure, so these two restoring lines are reached
    // even when a width fails, and later tests get English texts again.
    TextAudit::setEnabled(false);
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
}
