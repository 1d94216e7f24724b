// The service's dashboard parts: the account card in its states, the banners, the onboarding sheet, the
// update sheet in its stages, and the dashboard of a trial running low with a newer version found.

#include "checks/screen_checks.h"
#include "database/storage_notifiers.h"
#include "gallery_messages.h"
#include "manager/app_state_manager.h"
#include "models/view_common.h"
#include "providers/state/app_state_shell.h"
#include "support/fake_zentorra_port.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_banners.h"
#include "views/account/zentorra_onboarding.h"
#include "views/updates/zentorra_update_sheet.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QGridLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zentorra_gallery {

// Both are 64-bit, so products such as 100 * kGiB (107,374,182,400) don't overflow a 32-bit int.
// kDay is in seconds, the unit in which user() takes its expiry offset.
constexpr qint64 kGiB = 1'073'741'824, kDay = 86'400;

// The one fake port with a trial on offer; the banner is its field.
struct GalleryPort : qvtest::FakeZentorraPort {
    // Set in the constructor so that a scene needs to fill in no more than what it varies, such as
    // the banner.
    GalleryPort() { trial = qv::ZentorraTrialStatus{true, false}; }
};

// Expiries are built from the real clock, so a sample account with "23 days left" still has them
// whenever the gallery is run.
qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Despite its name, days is an offset in seconds from now: callers pass 23 * kDay + 3600, or -1
// for an account that ran out a second ago. Without a value no expiry is set, as for the lifetime
// plan. An empty plan leaves both the plan's id and its name unset.
qv::ZentorraUser user(QString email, QString plan, qint64 total, qint64 used, std::optional<qint64> days,
                      std::optional<qint64> online = std::nullopt,
                      std::optional<qint64> limit = std::nullopt) {
    qv::ZentorraUser u;
    u.email = std::move(email);
    // The id is taken from the plan's name, so this has to come before the next line moves the
    // name away. "Trial" gives 18, "Pro Monthly" gives 4.
    u.currentPlanId = plan.isEmpty() ? std::nullopt : std::optional<qint64>(plan.contains(u"Trial") ? 18 : 4);
    if (!plan.isEmpty()) u.currentPlanName = std::move(plan);
    u.totalBytes = total;
    u.downloadBytes = used * 3 / 4;
    // The upload is the remainder rather than a quarter worked out on its own, so the two parts
    // add up to used exactly, whatever the integer division drops. With 4 GiB used, 3 GiB count as
    // download and 1 GiB as upload.
    u.uploadBytes = used - u.downloadBytes;
    if (days) u.expiresAt = nowSeconds() + *days;
    u.onlineDevices = online;
    u.maxDevices = limit;
    return u;
}

// Passing std::nullopt gives a session that is logged in and has its key but no account data,
// which is a state of its own for the card and not the same as an empty ZentorraUser.
qv::ZentorraSessionView signedIn(std::optional<qv::ZentorraUser> u) {
    return {qv::ZentorraAuthStatus::loggedIn, QStringLiteral("token"), std::move(u)};
}

// Signed in while the service cannot be reached, with the account an earlier run kept, or none.
qv::ZentorraSessionView offline(std::optional<qv::ZentorraUser> lastKnown) {
    // The user stays empty on purpose: the account goes into lastKnownUser, so the views can tell
    // kept data from data just read. The status is still loggedIn, with the same key.
    qv::ZentorraSessionView s = signedIn(std::nullopt);
    s.unreachable = true;
    s.lastKnownUser = std::move(lastKnown);
    return s;
}

// A context of its own over the frame's state, with the session and the port seeded.
qv::ViewContext& scoped(qv::ScreenFrame& f, const qv::ZentorraSessionView& session,
                        std::shared_ptr<GalleryPort> port, std::optional<QString> updateTag = std::nullopt) {
    // The version provider is seeded even when no tag is given, so a scene without an update gets
    // an explicit empty value.
    return screen_gallery_messages::galleryServiceContext(
        f, {qv::zentorraSessionViewProvider.seed(session), qv::zentorraUpdateVersionProvider.seed(updateTag)},
        std::move(port));
}

// Lays a scene's parts out in one scrolling column. fill is called before this function returns,
// which is why callers may capture their locals by reference. It must add its widgets to the box
// it is given; the stretch that follows them keeps them at the top at their own height.
QWidget* column(qv::ScreenFrame& f, const std::function<void(QVBoxLayout*)>& fill) {
    auto* scroll = new QScrollArea(f.window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(16, 16, 16, 16);
    box->setSpacing(14);
    fill(box);
    box->addStretch(1);
    // The layout has to be on the content before this call, because QScrollArea doesn't show a
    // widget whose layout is added afterwards. The scroll area owns the content from here on.
    scroll->setWidget(content);
    return scroll;
}

qv::ScreenRegistration accounts(QStringLiteral("zentorra_account"), [](qv::ScreenFrame& f) {
    // One port serves all the cards, since they differ in their session alone.
    auto port = std::make_shared<GalleryPort>();
    return column(f, [&](QVBoxLayout* box) {
        // The samples cover the card's edges. The Pro account has used 62.6 of 100 GiB, and its
        // extra hour keeps it above 23 full days while the screen is drawn. Starter is over its
        // quota (4 of 3 GiB), has just expired and is at its device limit (3 of 3). Lifetime has a
        // total of 0, no expiry and a device limit of 0 with 5 devices online. The offline pair
        // shows the same Pro account as kept data, then no account at all.
        const QList<qv::ZentorraSessionView> sessions{
            {qv::ZentorraAuthStatus::loggedOut},
            signedIn(std::nullopt),
            signedIn(user(QStringLiteral("mei.lin@example.com"), QStringLiteral("Pro Monthly"), 100 * kGiB,
                          62 * kGiB + kGiB * 6 / 10, 23 * kDay + 3600, 2, 5)),
            signedIn(user(QStringLiteral("a.very.long.address.of.somebody@example-mail.com"),
                          QStringLiteral("Starter"), 3 * kGiB, 4 * kGiB, -1, 3, 3)),
            signedIn(user(QStringLiteral("ops@example.com"), QStringLiteral("Lifetime"), 0, 0, std::nullopt,
                          5, 0)),
            offline(user(QStringLiteral("mei.lin@example.com"), QStringLiteral("Pro Monthly"), 100 * kGiB,
                         62 * kGiB + kGiB * 6 / 10, 23 * kDay + 3600, 2, 5)),
            offline(std::nullopt),
        };
        for (const auto& s : sessions) {
            // A context holds one session, so each card gets a context of its own.
            auto* card = new qv::ZentorraAccount(scoped(f, s, port));
            card->setMaximumWidth(760);
            box->addWidget(card);
        }
    });
});

qv::ScreenRegistration banners(QStringLiteral("zentorra_banners"), [](qv::ScreenFrame& f) {
    return column(f, [&](QVBoxLayout* box) {
        // Makes a new port for each banner. The banner is a field of the port, so with a shared
        // one the second text would replace the first.
        const auto remote = [&](const QString& id, const QString& text, const QString& level,
                                const QString& action) {
            auto port = std::make_shared<GalleryPort>();
            port->banner = qv::ZentorraBannerInfo{id, text, level, action};
            qv::declareSampleData(f.window, {text}); // the service's banner text
            box->addWidget(new qv::ZentorraRemoteBanner(scoped(f, signedIn(std::nullopt), port)));
        };
        remote(QStringLiteral("w"),
               QStringLiteral("Some nodes in Hong Kong are under maintenance until 22:00."),
               QStringLiteral("warn"), QStringLiteral("open_cs"));
        remote(QStringLiteral("i"),
               QStringLiteral("New nodes were added. Update your subscription to use them."),
               QStringLiteral("info"), QStringLiteral("update_sub"));
        // This banner takes its version from the seeded provider and not from the port, so a plain
        // port is enough. The tag is set far above a real version so that it counts as newer.
        box->addWidget(new qv::ZentorraUpdateBanner(
            scoped(f, signedIn(std::nullopt), std::make_shared<GalleryPort>(), QStringLiteral("v99.0.0"))));
        // Three accounts follow: one with no plan at all, a trial with 0.3 of its 5 GiB and three
        // days left, and a Pro plan that ended a day ago with its traffic untouched.
        const auto noPlan = [&](const qv::ZentorraUser& u) {
            box->addWidget(
                new qv::ZentorraNoPlanBanner(scoped(f, signedIn(u), std::make_shared<GalleryPort>())));
        };
        noPlan(qv::ZentorraUser{});
        noPlan(user(QString(), QStringLiteral("Trial"), 5 * kGiB, 5 * kGiB - 3 * kGiB / 10, 3 * kDay));
        noPlan(user(QString(), QStringLiteral("Pro"), 100 * kGiB, 0, -kDay));
    });
});

qv::ScreenRegistration onboarding(QStringLiteral("zentorra_onboarding"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f, signedIn(qv::ZentorraUser{}), std::make_shared<GalleryPort>());
    auto* below = new QWidget(f.window);
    qv::ViewContext* c = &ctx;
    // The timer runs once control is back in the event loop, so the sheet opens over a widget that
    // the frame already has. With below as the context object, the call is dropped if that widget
    // is destroyed first.
    QTimer::singleShot(0, below, [c] { auto opening = qv::showZentorraOnboarding(*c); });
    return below;
});

// The update sheet's stages, as the installer reports them, side by side with a frame each.
qv::ScreenRegistration updateSheet(QStringLiteral("zentorra_update_sheet"), [](qv::ScreenFrame& f) {
    return column(f, [&](QVBoxLayout* box) {
        using qv::WinInstallStage;
        // Both of these are in the launching stage. What sets them apart is the started flag in
        // one and the path of the saved installer in the other, so the sheet has to look at more
        // than the stage.
        qv::WinInstallState launched{WinInstallStage::launching, 0};
        launched.started = true;
        qv::WinInstallState saved{WinInstallStage::launching, 0};
        saved.installerPath = QStringLiteral("/home/mei/.local/share/quorvel/updates/zentorra-setup.exe");
        const QList<qv::WinInstallState> states{
            {WinInstallStage::downloading, 0},
            {WinInstallStage::downloading, 0.42},
            launched,
            saved,
            {WinInstallStage::error, 0, f.ctx.l10n().ztUpdateDownloadIncomplete()},
        };
        // Two columns where the window is wide enough, one otherwise.
        const int columns = f.window->width() >= 800 ? 2 : 1;
        auto* grid = new QGridLayout;
        grid->setSpacing(14);
        // Fills the grid row by row: with two columns the five states land in rows 0, 0, 1, 1 and
        // 2, and with one column i is simply the row.
        for (int i = 0; i < states.size(); ++i) {
            auto* sheet = new qv::WinUpdateSheet(f.ctx, {QStringLiteral("https://dl.zentorra.com/setup.exe"),
                                                         QStringLiteral("99.0.0"), std::nullopt, false});
            // The state is handed straight to the sheet, so no installer has to run to reach a
            // stage.
            sheet->setState(states[i]);
            // The sheet's own surface in the window's scheme, as it is now.
            sheet->setAutoFillBackground(true);
            const qv::Theme& theme = f.ctx.theme();
            // theme names the frame's own object, so the capture stays valid after this pass of
            // the loop. Starting from the sheet's current palette keeps its other colours.
            const auto fill = [sheet, &theme] {
                QPalette pal = sheet->palette();
                pal.setColor(QPalette::Window, theme.color(qv::SchemeRole::surfaceContainerLow));
                sheet->setPalette(pal);
            };
            fill();
            // The signal covers later changes only, hence the direct call of fill above. Naming
            // the sheet as receiver ends the connection when the sheet is destroyed.
            QObject::connect(&theme, &qv::Theme::changed, sheet, fill);
            grid->addWidget(sheet, i / columns, i % columns, Qt::AlignTop);
        }
        // Adding the grid to the column's layout also gives the sheets their parent, as they were
        // made without one.
        box->addLayout(grid);
    });
});

// The dashboard screen of a signed-in trial account.
QWidget* signedInDashboard(qv::ScreenFrame& f) {
    // The account has used 4.7 of its 5 GiB and has two days left, so traffic and time run low
    // together, and the tag adds the newer version.
    auto port = std::make_shared<GalleryPort>();
    qv::ViewContext& ctx =
        scoped(f,
               signedIn(user(QStringLiteral("mei.lin@example.com"), QStringLiteral("Trial"), 5 * kGiB,
                             5 * kGiB - 3 * kGiB / 10, 2 * kDay, 1, 2)),
               port, QStringLiteral("v99.0.0"));
    // Set before the screen is built, so the dashboard finds a side width of 0 from its first
    // layout on.
    ctx.state().notifier(qv::sideWidthProvider).setValue(0);
    // The context is passed along so that the dashboard reads the seeded session instead of the
    // frame's own state.
    return f.screen(qv::routes::kDashboard, &ctx);
}
qv::ScreenRegistration dashboard(QStringLiteral("dashboard_zentorra"), qv::routes::kDashboard,
                                 signedInDashboard);

} // namespace zentorra_gallery
