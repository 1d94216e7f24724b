/*
 * Checks when the banners and the update sheet appear, what they say and what their buttons set
 * off, from the trial stage worked out for a user to the contrast of the button texts. A test
 * changes the state through the fake port, a published banner or a provider, and the widget under
 * test has to follow. The checks read it straight after the change, with a wait where an import or
 * an update check has to finish first. Preferences go to a file under a temporary home, so two
 * frames used one after the other on the same file stand for a restart.
 */
#include "gate_frame.h"
#include "manager/app_state_manager.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_shell.h"
#include "storage/preferences.h"
#include "views/account/zentorra_banners.h"
#include "views/account/zentorra_onboarding.h"
#include "views/account/zentorra_plan.h"
#include "views/service/zentorra_overlay.h"
#include "views/updates/zentorra_update_sheet.h"
#include "widgets/buttons.h"
#include "zentorra/updates/updates_port.h"

#include <QLabel>
#include <QTest>

#include <cmath>

using namespace qv;

namespace {

constexpr qint64 kMiB = 1'048'576;

using BannerPort = FakePort;

// A frame whose preference store is a real file, so that a second frame on it is a restart.
struct BannerFrame : GateFrame {
    // The action services point to this object without owning it, so it has to live as long as the
    // frame that hands it out.
    Preferences prefs;
    std::shared_ptr<BannerPort> banners = port;
    // The path is captured by value: the lambda is kept by the preferences and may be called after
    // the caller's string is gone.
    explicit BannerFrame(const QString& storeFile) : prefs([storeFile] { return storeFile; }) {
        auto services = std::make_shared<ActionServices>();
        services->preferences = &prefs;
        state.notifier(actionServicesProvider).setValue(services);
    }
    // Setting the banner on the port changes a plain field. Raising configRevision changes the
    // session view, which is what makes a banner look at the port again, even when the same id is
    // published twice.
    void publish(const QString& id, const QString& action = QStringLiteral("none"),
                 const QString& level = QStringLiteral("info")) {
        banners->banner = ZentorraBannerInfo{id, QStringLiteral("Maintenance tonight"), level, action};
        state.notifier(zentorraSessionViewProvider).update([](ZentorraSessionView v) {
            ++v.configRevision;
            return v;
        });
    }
};

// Sizes are in bytes and expiresAt is in seconds, while the clock values in these tests are in
// milliseconds. The plan id matters more than the name: the stage test changes 18 to 3, keeps the
// name "Trial", and the plan is no longer a trial.
ZentorraUser trial(qint64 total, qint64 used, std::optional<qint64> expiresAt = std::nullopt) {
    ZentorraUser u;
    u.currentPlanId = 18;
    u.currentPlanName = QStringLiteral("Trial");
    u.totalBytes = total;
    u.downloadBytes = used;
    u.expiresAt = expiresAt;
    return u;
}

} // namespace

TEST(TrialStage, Table) {
    // Milliseconds, like kDay, so each expiry below is divided by 1000 after the sum. now / 1000 -
    // 1 is one second in the past.
    const qint64 now = 1'800'000'000'000;
    ZentorraUser named;
    named.currentPlanId = 7;
    named.currentPlanName = QStringLiteral("新人验证包");
    // The name alone does not make a trial: without a plan id the user counts as having no trial
    // plan.
    ZentorraUser namedNoId;
    namedNoId.currentPlanName = QStringLiteral("验证包");
    ZentorraUser paid = trial(5 * kGiB, 5 * kGiB);
    paid.currentPlanId = 3;
    struct Case {
        const char* name;
        std::optional<ZentorraUser> user;
        ZentorraTrialStage stage;
    };
    // The amount left decides between used and low: 40 MB is treated as used up even with two days
    // to go, 0.3 GB is low. An allowance of 0 does not count as used up, so only the expiry speaks
    // there, and an end exactly one day away is already low. An expired trial is reported as
    // expired whatever traffic is left.
    const std::vector<Case> cases{
        {"no user", std::nullopt, ZentorraTrialStage::none},
        {"another plan, used up", paid, ZentorraTrialStage::none},
        {"named trial, plenty left", named, ZentorraTrialStage::none},
        {"expired with traffic left", trial(5 * kGiB, 0, now / 1000 - 1), ZentorraTrialStage::expired},
        {"40 MB left, two days to go", trial(5 * kGiB, 5 * kGiB - 40 * kMiB, (now + 2 * kDay) / 1000),
         ZentorraTrialStage::used},
        {"0.3 GB of 5 GB left", trial(5 * kGiB, 5 * kGiB - 3 * kGiB / 10), ZentorraTrialStage::low},
        {"no allowance, ends in a week", trial(0, 0, (now + 7 * kDay) / 1000), ZentorraTrialStage::none},
        {"no allowance, ends within a day", trial(0, 0, (now + kDay) / 1000), ZentorraTrialStage::low},
        {"expiry 0 is no end", trial(5 * kGiB, 0, 0), ZentorraTrialStage::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zentorraTrialStageAt(c.user, now), c.stage) << c.name;
    // The stage of this user is none, the same as for a plan that is no trial, so the table cannot
    // show that the name was recognised; this check does.
    EXPECT_TRUE(zentorraIsTrialPlan(named));
    EXPECT_FALSE(zentorraIsTrialPlan(namedNoId));
    // Three tenths of a GiB are 322122547 bytes, or 307.2 MiB, written without decimals below a
    // gigabyte.
    EXPECT_EQ(zentorraDataText(3 * kGiB / 10), "307 MB");
    EXPECT_EQ(zentorraDataText(kGiB), "1.0 GB");
}

// The store keeps 20 ids and drops the oldest: after b1 to b21 it holds b2 to b21, so b1 comes
// back after the restart. Within the running client the dismissed ids are not cut down, which is
// why b1 is still hidden before it.
TEST(RemoteBanner, TwentyOneDismissalsKeepTheLastTwentyHiddenAfterARestart) {
    qvtest::TempHome home;
    const QString file = home.file(QStringLiteral("shared_preferences.json"));
    {
        BannerFrame f(file);
        ZentorraRemoteBanner banner(f.ctx);
        for (int i = 1; i <= 21; ++i) {
            f.publish(QStringLiteral("b%1").arg(i));
            ASSERT_TRUE(banner.showing()) << i;
            banner.card()->button("Got it")->click();
            EXPECT_FALSE(banner.showing()) << i;
        }
        f.publish(QStringLiteral("b1")); // hidden for the rest of this run
        EXPECT_FALSE(banner.showing());
    }
    // The first frame and its banner are gone by now, so what is hidden here can come only from
    // the file.
    BannerFrame f(file);
    ZentorraRemoteBanner banner(f.ctx);
    f.publish(QStringLiteral("b1"));
    EXPECT_TRUE(banner.showing());
    for (int i = 2; i <= 21; ++i) {
        f.publish(QStringLiteral("b%1").arg(i));
        EXPECT_FALSE(banner.showing()) << i;
    }
    // An id that was not dismissed shows, so the hidden ones above are not hidden merely because
    // the banner stopped working.
    f.publish(QStringLiteral("b22"));
    EXPECT_TRUE(banner.showing());
}

TEST(RemoteBanner, LooksAndActions) {
    qvtest::TempHome home;
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    ZentorraRemoteBanner banner(f.ctx);
    EXPECT_FALSE(banner.showing());
    // isVisibleTo also answers while the window has not been shown, so it tells whether the banner
    // has hidden itself.
    EXPECT_FALSE(banner.isVisibleTo(&f.window));

    // The action "none" leaves just the dismiss button, and the level chooses the look on its own:
    // "warn" gives the warning look, the default "info" the information one.
    f.publish(QStringLiteral("n"), QStringLiteral("none"), QStringLiteral("warn"));
    EXPECT_EQ(banner.card()->buttonLabels(), QStringList{"Got it"});
    EXPECT_EQ(banner.card()->look(), ZentorraBannerCard::Look::warning);
    EXPECT_EQ(banner.card()->text(), "Maintenance tonight");

    f.publish(QStringLiteral("cs"), QStringLiteral("open_cs"));
    EXPECT_EQ(banner.card()->buttonLabels(), (QStringList{"Got it", "Contact support"}));
    EXPECT_EQ(banner.card()->look(), ZentorraBannerCard::Look::information);
    banner.card()->button("Contact support")->click();
    // Customer service opens: its page of the navigation, or its panel over the content.
    EXPECT_TRUE(f.state.read(currentPageLabelProvider) == PageLabel::support ||
                f.state.read(contentOverlayProvider) == ContentOverlay::cs);
    EXPECT_TRUE(banner.showing()); // the action does not dismiss

    f.publish(QStringLiteral("app"), QStringLiteral("update_app"));
    banner.card()->button("Update now")->click();
    EXPECT_EQ(f.banners->updateChecks, 1);

    // "update_sub": a fresh import without a service profile, a refresh with one.
    f.publish(QStringLiteral("sub"), QStringLiteral("update_sub"));
    f.banners->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay));
    banner.card()->button("Update")->click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.messages.size() == 1; }));
    EXPECT_EQ(f.banners->imports, 1);
    // The service profile sits beside one of the user's own, and its presence is what turns the
    // button from an import into a refresh.
    Profile service = Profile::normal(QStringLiteral("Zentorra"));
    service.url = QStringLiteral("https://sub.zentorra.test/s");
    f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("mine")), service});
    // The fake port's import result governs the refresh as well, so this one flag brings out the
    // failure message.
    f.banners->importResult = false;
    banner.card()->button("Update")->click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.messages.size() == 2; }));
    EXPECT_EQ(f.banners->refreshes, 1);
    // The import count still stands at 1 from the first click: the second went to the refresh
    // alone.
    EXPECT_EQ(f.banners->imports, 1);
    EXPECT_EQ(f.host.messages,
              (QStringList{"Subscription updated", "Update failed, please try again later"}));
}

TEST(NoPlanBanner, TextsAndButtonsByStage) {
    qvtest::TempHome home;
    struct Case {
        const char* name;
        // The user is built from the frame because the expiry has to be relative to that frame's
        // clock, which does not exist yet when the table is written.
        std::function<ZentorraUser(const GateFrame&)> user;
        QString text;
        QStringList buttons;
    };
    const std::vector<Case> cases{
        {"low trial",
         [](const GateFrame&) { return trial(5 * kGiB, 5 * kGiB - 3 * kGiB / 10); },
         "Your trial is almost used up (0.3 GB left). Upgrade now to avoid interruption.",
         {"Upgrade"}},
        {"trial run out",
         [](const GateFrame&) { return trial(5 * kGiB, 5 * kGiB - 40 * kMiB); },
         "Your trial has run out. Upgrade to a full plan to keep going.",
         {"Upgrade"}},
        {"trial expired",
         [](const GateFrame& f) { return trial(5 * kGiB, 0, f.now() / 1000 - 10); },
         "Your trial has expired. Upgrade to a full plan to keep going.",
         {"Upgrade"}},
        {"plan expired",
         [](const GateFrame& f) { return f.userExpiringIn(-kDay); },
         "Your plan has expired. Renew to keep using it.",
         {"Renew"}},
        {"never had a plan",
         [](const GateFrame&) { return ZentorraUser{}; },
         "No plan yet: start a free trial or buy a plan, then tap the circle to connect",
         {"Free trial", "Buy Plan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a frame of its own, so the shop page opened by one case cannot satisfy the
        // check of the next.
        BannerFrame f(home.file(QStringLiteral("prefs.json")));
        ZentorraNoPlanBanner banner(f.ctx, &f.window);
        f.window.show();
        EXPECT_FALSE(banner.showing()); // nobody signed in
        f.banners->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), c.user(f));
        ASSERT_TRUE(banner.showing());
        EXPECT_EQ(banner.card()->text(), c.text);
        EXPECT_EQ(banner.card()->buttonLabels(), c.buttons);
        // While an import is running the plan data may still change, so the banner steps aside and
        // comes back when it ends.
        f.banners->setImporting(true);
        EXPECT_FALSE(banner.showing());
        f.banners->setImporting(false);
        EXPECT_TRUE(banner.showing());
        // The last button is the one that sells: "Upgrade", "Renew" and "Buy Plan" all lead to the
        // shop.
        QTest::mouseClick(banner.card()->button(c.buttons.last()), Qt::LeftButton);
        EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::shop);
        // Only the user who never had a plan gets two buttons; the first opens the onboarding body
        // inside the window.
        if (c.buttons.size() == 2) {
            banner.card()->button("Free trial")->click();
            EXPECT_NE(f.window.findChild<ZentorraOnboardingBody*>(), nullptr);
        }
    }
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    ZentorraNoPlanBanner banner(f.ctx);
    // A plan with 30 days left is the counterpart to the cases above: signed in, yet nothing to
    // say.
    f.banners->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay * 30));
    EXPECT_FALSE(banner.showing());
}

namespace {

// Relative luminance from 0 for black to 1 for white. The channels are made linear before they are
// weighted, because sRGB values do not grow evenly with light.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the two colours does not matter. Equal colours give 1, and black on white gives
// 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A text button on a banner reads against the banner's container in every look, with generated schemes of
// several seeds in light and dark (the primary colour on the tertiary container did not).
TEST(RemoteBanner, TextButtonsReadOnEveryLook) {
    qvtest::TempHome home;
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    ZentorraBannerCard card(f.ctx);
    // Each look is paired with the container colour its button is measured against. A card that
    // changes its container needs the same change here, or the contrast is taken against a colour
    // that is not on screen.
    const struct {
        ZentorraBannerCard::Look look;
        SchemeRole fill;
    } looks[] = {{ZentorraBannerCard::Look::warning, SchemeRole::errorContainer},
                 {ZentorraBannerCard::Look::information, SchemeRole::secondaryContainer},
                 {ZentorraBannerCard::Look::plan, SchemeRole::tertiaryContainer},
                 {ZentorraBannerCard::Look::update, SchemeRole::primaryContainer}};
    for (QRgb seed : {0xFF7C5CF6u, 0xFF2196F3u, 0xFF4CAF50u, 0xFFFF9800u})
        for (bool dark : {false, true}) {
            f.theme.apply(buildScheme(seed, dark, ColorSchemeVariant::content), 1.0);
            for (const auto& l : looks) {
                // The card is set again after every change of theme, and the button is fetched
                // after that, so the colour read belongs to the current scheme and look.
                card.set(l.look, QStringLiteral("Text"), {{QStringLiteral("Later"), false, {}}});
                const QColor fg = card.button(QStringLiteral("Later"))->foreground();
                // 4.5 is the contrast WCAG asks for normal text at level AA.
                EXPECT_GE(contrast(fg, f.theme.color(l.fill)), 4.5)
                    << std::hex << seed << " dark " << dark << " look " << int(l.look);
            }
        }
}

TEST(UpdateBanner, ShowsTheFoundVersionUntilLaterAndAgainForANewerOne) {
    qvtest::TempHome home;
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    ZentorraUpdateBanner banner(f.ctx);
    EXPECT_FALSE(banner.showing());
    auto& found = f.state.notifier(zentorraUpdateVersionProvider);
    found.setValue(QString());
    EXPECT_FALSE(banner.showing());

    found.setValue(QStringLiteral("v1.4.0"));
    ASSERT_TRUE(banner.showing());
    EXPECT_EQ(banner.card()->look(), ZentorraBannerCard::Look::update);
    EXPECT_EQ(banner.card()->text(), "Version v1.4.0 available");
    EXPECT_EQ(banner.card()->buttonLabels(), (QStringList{"Later", "Update now"}));
    // Starting the update does not dismiss the banner; only "Later" does.
    banner.card()->button("Update now")->click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.banners->updateChecks == 1; }));
    EXPECT_TRUE(banner.showing());

    banner.card()->button("Later")->click();
    EXPECT_FALSE(banner.showing());
    EXPECT_FALSE(banner.isVisibleTo(&f.window));
    // The dismissal belongs to the version text: finding v1.4.0 again keeps the banner hidden, and
    // v1.4.1 brings it back.
    found.setValue(QStringLiteral("v1.4.0"));
    EXPECT_FALSE(banner.showing());
    found.setValue(QStringLiteral("v1.4.1"));
    EXPECT_TRUE(banner.showing());
    EXPECT_EQ(banner.card()->text(), "Version v1.4.1 available");
}

// "Later" sets the version aside through the client's port for the rest of the run: a banner built again
// (the dashboard's page after it was released) keeps it hidden, until the check finds another version.
TEST(UpdateBanner, LaterHoldsForTheRunThroughTheClientsPort) {
    qvtest::TempHome home;
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    // Declared before the banners, so it outlives them; the ports hold only a pointer to it.
    ClientUpdatesPort updates(f.state, {});
    // The ports are copied, changed in one field and set back, so the others stay as the frame
    // made them.
    ViewPorts ports = f.ctx.ports();
    ports.updates = &updates;
    f.ctx.setPorts(ports);
    auto& found = f.state.notifier(zentorraUpdateVersionProvider);
    found.setValue(QStringLiteral("v1.4.0"));
    {
        ZentorraUpdateBanner banner(f.ctx);
        ASSERT_TRUE(banner.showing());
        banner.card()->button("Later")->click();
        EXPECT_FALSE(banner.showing());
    }
    ZentorraUpdateBanner again(f.ctx);
    EXPECT_FALSE(again.showing());
    found.setValue(QStringLiteral("v1.4.1"));
    EXPECT_TRUE(again.showing());
}

TEST(UpdateSheet, EachStageShowsItsTitleProgressAndActions) {
    qvtest::TempHome home;
    BannerFrame f(home.file(QStringLiteral("prefs.json")));
    WinUpdateSheet sheet(f.ctx, {QStringLiteral("https://dl.zentorra.com/s.exe"), QStringLiteral("1.4.0"),
                                 std::nullopt, false});
    const auto label = [&](const char* name) { return sheet.findChild<QLabel*>(QString::fromLatin1(name)); };
    // These widgets are looked up once and used through all stages, so the sheet has to keep them
    // and show or hide them; rebuilding them in setState would leave these pointers dangling.
    auto* bar = sheet.findChild<UpdateProgressBar*>(QStringLiteral("updateProgressBar"));
    auto* retry = sheet.findChild<CommonButton*>(QStringLiteral("updateSheetRetry"));
    auto* page = sheet.findChild<CommonButton*>(QStringLiteral("updateSheetDownloadPage"));
    ASSERT_TRUE(bar && retry && page);
    // isVisible is false for any child of a window that was not shown, so the checks below need
    // this call.
    sheet.show();

    EXPECT_EQ(sheet.titleText(), "Downloading update");
    EXPECT_EQ(label("updateSheetVersion")->text(), "Version: 1.4.0");
    EXPECT_TRUE(bar->isVisible());
    // Before the first progress report the bar has no known share, while the percent label already
    // reads 0%.
    EXPECT_TRUE(bar->indeterminate());
    EXPECT_EQ(label("updateSheetPercent")->text(), "0%");
    EXPECT_FALSE(retry->isVisible());

    // 0.426 is 42.6 percent and is rounded to 43, not cut to 42.
    sheet.setState({WinInstallStage::downloading, 0.426});
    EXPECT_FALSE(bar->indeterminate());
    EXPECT_EQ(label("updateSheetPercent")->text(), "43%");

    WinInstallState started{WinInstallStage::launching, 0};
    started.started = true;
    started.installerPath = QStringLiteral("/u/zentorra-setup.exe");
    sheet.setState(started);
    EXPECT_EQ(sheet.titleText(), "Opening the installer…");
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(label("updateSheetHint")->text().startsWith("The installer has started."));
    // No installer runs here: the sheet ends on the verified file, not on an opening that never comes.
    started.started = false;
    sheet.setState(started);
    EXPECT_EQ(sheet.titleText(), "Update downloaded");
    EXPECT_EQ(label("updateSheetHint")->text(), "The verified installer is saved at /u/zentorra-setup.exe");
    // Plain text keeps a path that happens to contain markup characters from being read as rich
    // text.
    EXPECT_EQ(label("updateSheetHint")->textFormat(), Qt::PlainText);

    // The state brings no message of its own, so the sheet falls back to its general one. Retry,
    // hidden while downloading, appears at this stage.
    sheet.setState({WinInstallStage::error, 0});
    EXPECT_EQ(sheet.titleText(), "Download failed");
    EXPECT_EQ(label("updateSheetMessage")->text(), "Something went wrong, please try again later");
    EXPECT_EQ(label("updateSheetMessage")->palette().color(QPalette::WindowText), QColor(0xEF, 0x44, 0x44));
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), "Retry");
    EXPECT_EQ(page->text(), "Open download page");
    EXPECT_TRUE(page->isVisible());
}
