// The account pages with a seeded account: the referral page with its two dialogs, the user centre and the
// traffic page, each also signed out, the user centre's password dialog, the home page with the referral
// panel or the user centre over its content area, and the messages after a transfer, a password change
// and a link reset, each beside the value it tells of.

#include "gallery_messages.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "support/fake_zentorra_port.h"
#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_stat.h"
#include "views/account/zentorra_user_center.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QTimer>

namespace zentorra_account_gallery {

// The seeded account: a referral code with commission, withdrawal settings and a week of traffic.
std::shared_ptr<qvtest::FakeZentorraPort> accountPort() {
    auto port = std::make_shared<qvtest::FakeZentorraPort>();
    port->balance = 12345;
    qv::ZentorraInviteData d;
    d.codes = {QStringLiteral("QV7K2M")};
    d.invitedCount = 12;
    d.availableCents = 6800;
    d.pendingCents = 1250;
    d.ratePercent = 25;
    port->inviteReplies = {d};
    qv::ZentorraCommConfig c;
    c.withdrawMethods = {QStringLiteral("Alipay"), QStringLiteral("USDT")};
    c.minWithdrawCents = 5000;
    c.feePercent = 10;
    port->commConfig = c;
    const qint64 first = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 mib = 1'048'576;
    const qint64 uses[] = {820, 1460, 95, 3120, 0, 2260, 610};
    for (int i = 0; i < int(std::size(uses)); ++i)
        port->traffic.append({first + i * 86'400, uses[i] * mib / 5, uses[i] * mib * 4 / 5});
    port->base = QStringLiteral("https://zentorra.com/");
    return port;
}

using screen_gallery_messages::GalleryMessages;

// With messages, the context posts them to a manager that the scene puts around its screen.
qv::ViewContext& scoped(qv::ScreenFrame& f, bool signedIn = true,
                        std::shared_ptr<qvtest::FakeZentorraPort> port = accountPort(),
                        std::shared_ptr<GalleryMessages>* messages = nullptr) {
    qv::ZentorraSessionView session{signedIn ? qv::ZentorraAuthStatus::loggedIn
                                             : qv::ZentorraAuthStatus::loggedOut};
    if (signedIn) {
        session.sessionKey = QStringLiteral("token");
        qv::ZentorraUser user;
        user.email = QStringLiteral("ann.lindqvist@zentorra.test");
        user.currentPlanId = 3;
        user.currentPlanName = QStringLiteral("Pro Unlimited Devices");
        user.totalBytes = 200LL * 1'073'741'824;
        user.downloadBytes = 37LL * 1'073'741'824;
        user.expiresAt = QDateTime(QDate(2026, 9, 30), QTime(12, 0)).toSecsSinceEpoch();
        session.user = user;
    }
    qv::ViewContext& ctx =
        galleryServiceContext(f, {qv::zentorraSessionViewProvider.seed(session)}, port, messages);
    port->state = &ctx.state(); // the import after a link reset marks the session importing
    return ctx;
}

qv::ScreenRegistration invite(QStringLiteral("zentorra_invite"), qv::routes::kInvite, [](qv::ScreenFrame& f) {
    return new qv::ZentorraInvitePage(scoped(f), f.window);
});
qv::ScreenRegistration inviteSignedOut(QStringLiteral("zentorra_invite_signed_out"), qv::routes::kInvite,
                                       [](qv::ScreenFrame& f) {
                                           return new qv::ZentorraInvitePage(scoped(f, false), f.window);
                                       });
qv::ScreenRegistration userCenter(QStringLiteral("zentorra_user_center"), qv::routes::kUserCenter,
                                  [](qv::ScreenFrame& f) {
                                      return new qv::ZentorraUserCenterPage(scoped(f), f.window);
                                  });
qv::ScreenRegistration userCenterSignedOut(QStringLiteral("zentorra_user_center_signed_out"),
                                           qv::routes::kUserCenter, [](qv::ScreenFrame& f) {
                                               return new qv::ZentorraUserCenterPage(scoped(f, false),
                                                                                     f.window);
                                           });
qv::ScreenRegistration traffic(QStringLiteral("zentorra_traffic"), qv::routes::kTraffic,
                               [](qv::ScreenFrame& f) {
                                   return new qv::ZentorraStatPage(scoped(f), f.window);
                               });
qv::ScreenRegistration trafficSignedOut(QStringLiteral("zentorra_traffic_signed_out"), qv::routes::kTraffic,
                                        [](qv::ScreenFrame& f) {
                                            return new qv::ZentorraStatPage(scoped(f, false), f.window);
                                        });

// The withdrawal dialog with the listed methods, and the transfer dialog, over the referral page.
qv::ScreenRegistration withdrawDialog(QStringLiteral("zentorra_invite_withdraw"), [](qv::ScreenFrame& f) {
    auto* page = new qv::ZentorraInvitePage(scoped(f), f.window);
    QTimer::singleShot(50, page, [page] { auto asking = page->withdraw(); });
    return page;
});
qv::ScreenRegistration transferDialog(QStringLiteral("zentorra_invite_transfer"), [](qv::ScreenFrame& f) {
    auto* page = new qv::ZentorraInvitePage(scoped(f), f.window);
    QTimer::singleShot(50, page, [page] { auto asking = page->transfer(); });
    return page;
});

qv::ScreenRegistration
    passwordDialog(QStringLiteral("zentorra_user_center_password"), [](qv::ScreenFrame& f) {
        auto* page = new qv::ZentorraUserCenterPage(scoped(f), f.window);
        QTimer::singleShot(50, page, [page] { auto asking = page->changePassword(); });
        return page;
    });

// A panel over the home page's content area, beside the sidebar (the narrow layout shows none).
QWidget* homeWithPanel(qv::ScreenFrame& f, qv::ContentOverlay panel) {
    qv::ViewContext& ctx = scoped(f);
    auto& state = ctx.state();
    state.notifier(qv::viewSizeProvider)
        .setValue(qv::Size{double(f.window->width()), double(f.window->height())});
    state.notifier(qv::contentOverlayProvider).setValue(panel);
    return new qv::HomePage(ctx, &qv::placeholderPage, f.window);
}
qv::ScreenRegistration homeInvite(QStringLiteral("home_invite_panel"), [](qv::ScreenFrame& f) {
    return homeWithPanel(f, qv::ContentOverlay::invite);
});
qv::ScreenRegistration homeUserCenter(QStringLiteral("home_user_center_panel"), [](qv::ScreenFrame& f) {
    return homeWithPanel(f, qv::ContentOverlay::userCenter);
});

// A page with its messages, as the window shows it: wide, the home page with the page as its panel beside the
// sidebar; narrow, the page alone, as it is pushed there. act drives the page once it is built and loaded.
template <typename Page>
QWidget* withMessage(qv::ScreenFrame& f, std::shared_ptr<qvtest::FakeZentorraPort> port,
                     qv::ContentOverlay panel, std::function<bool(Page*, QWidget* window)> act) {
    std::shared_ptr<GalleryMessages> messages;
    qv::ViewContext& ctx = scoped(f, true, std::move(port), &messages);
    QWidget* screen = nullptr;
    if (f.window->width() >= 640) {
        ctx.state()
            .notifier(qv::viewSizeProvider)
            .setValue(qv::Size{double(f.window->width()), double(f.window->height())});
        ctx.state().notifier(qv::contentOverlayProvider).setValue(panel);
        screen = new qv::HomePage(ctx, &qv::placeholderPage);
    } else {
        screen = new Page(ctx);
    }
    qv::StatusManager* manager = screen_gallery_messages::aroundWithMessages(f, ctx, *messages, screen);
    QWidget* window = f.window;
    screen_gallery_messages::galleryStepWhen(manager, [manager, window, act] {
        Page* page = manager->findChild<Page*>();
        return page && page->isVisible() && act(page, window);
    });
    return manager;
}

// A transfer of the whole commission: the message leaves the new figure in sight.
qv::ScreenRegistration transferred(QStringLiteral("zentorra_invite_transferred"), [](qv::ScreenFrame& f) {
    auto port = accountPort();
    qv::ZentorraInviteData after = *port->inviteReplies.first();
    after.availableCents = 0;
    port->inviteReplies.append(after);
    auto started = std::make_shared<bool>(false);
    return withMessage<qv::ZentorraInvitePage>(
        f, port, qv::ContentOverlay::invite, [started](qv::ZentorraInvitePage* page, QWidget* window) {
            if (!*started) {
                if (!page->findChild<QWidget*>(QStringLiteral("inviteTransfer"))) return false;
                *started = true;
                qv::runForView(page->transfer(), page, std::function<void()>{});
            }
            return screen_gallery_messages::galleryPress(window, QStringLiteral("transferConfirm"));
        });
});

// A changed password and a reset link: their messages leave the account's e-mail in sight.
qv::ScreenRegistration
    passwordChanged(QStringLiteral("zentorra_user_center_password_changed"), [](qv::ScreenFrame& f) {
        auto port = accountPort();
        auto started = std::make_shared<bool>(false);
        return withMessage<qv::ZentorraUserCenterPage>(
            f, port, qv::ContentOverlay::userCenter,
            [started](qv::ZentorraUserCenterPage* page, QWidget* window) {
                if (!*started) {
                    *started = true;
                    qv::runForView(page->changePassword(), page, std::function<void()>{});
                }
                for (const char* name : {"newPasswordField", "confirmPasswordField"})
                    for (auto* field :
                         window->findChildren<qv::ZentorraTextField*>(QString::fromLatin1(name)))
                        field->setText(QStringLiteral("a-new-secret-9"));
                return screen_gallery_messages::galleryPress(window, QStringLiteral("passwordConfirm"));
            });
    });
qv::ScreenRegistration linkReset(QStringLiteral("zentorra_user_center_reset"), [](qv::ScreenFrame& f) {
    auto port = accountPort();
    auto started = std::make_shared<bool>(false);
    return withMessage<qv::ZentorraUserCenterPage>(
        f, port, qv::ContentOverlay::userCenter,
        [started](qv::ZentorraUserCenterPage* page, QWidget* window) {
            if (!*started) {
                *started = true;
                qv::runForView(page->resetSecurity(), page, std::function<void()>{});
            }
            return screen_gallery_messages::galleryPress(window, QStringLiteral("confirmYes"));
        });
});

} // namespace zentorra_account_gallery
