/*
 * Switches the main window between splash, sign-in page and home page as the authentication status
 * changes. A status change runs rebuild, which picks a face and lets show swap the widgets. A
 * signed-in status also queues ensureSubscription, which imports the subscription where needed and
 * may guide a user whose import did not succeed. That coroutine can outlive the gate, so it shares
 * two flags with it: one says the gate still exists, the other that this sign-in has been handled.
 * zentorraGateRoot puts the gate together with the real sign-in page and the account actions.
 */
#include "views/session/zentorra_gate.h"

#include "base/app_name.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/shell/home_actions.h"
#include "views/account/zentorra_plan.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_sign_out.h"
#include "views/session/zentorra_login_page.h"
#include "views/updates/zentorra_update_by_hand.h"
#include "widgets/circle_loading.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QPainter>
#include <QTimer>

namespace qv {

ZentorraSplash::ZentorraSplash(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraSplash"));
    auto* spinner = new CommonCircleLoading(ctx, this);
    spinner->setObjectName(QStringLiteral("zentorraSplashSpinner"));
    spinner->setFixedSize(36, 36);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ZentorraSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

// Keeps the spinner centred by hand, as the splash has no layout. In a window 400 wide the 36
// pixel spinner sits at x = 182.
void ZentorraSplash::resizeEvent(QResizeEvent*) {
    if (auto* spinner = findChild<CommonCircleLoading*>())
        spinner->move((width() - spinner->width()) / 2, (height() - spinner->height()) / 2);
}

namespace {

// Draws its two lines directly instead of using labels, so theme and language changes only need a
// repaint.
class GatePlaceholderLoginPage : public QWidget {
public:
    GatePlaceholderLoginPage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("zentorraLoginPage"));
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        onRetranslate(ctx, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Theme& t = ctx_.theme();
        p.fillRect(rect(), t.color(SchemeRole::surface));
        const qreal title = t.lineHeight(TextStyle::headlineSmall);
        // The title ends at the vertical middle and the second line starts 8 pixels below it. At
        // height 600 with a line height of 32, the title spans 268 to 300 and the second line
        // begins at 308.
        const QRectF top(0, height() / 2.0 - title, width(), title);
        p.setFont(t.font(TextStyle::headlineSmall));
        p.setPen(t.color(SchemeRole::onSurface));
        p.drawText(top, Qt::AlignCenter, QString::fromUtf8(kAppDisplayName));
        p.setFont(t.font(TextStyle::bodyMedium));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.drawText(top.translated(0, title + 8), Qt::AlignCenter, ctx_.l10n().ztNotSignedIn());
    }

private:
    ViewContext& ctx_;
};

} // namespace

QWidget* zentorraPlaceholderLoginPage(ViewContext& ctx, QWidget* parent) {
    return new GatePlaceholderLoginPage(ctx, parent);
}

// Takes over home as a hidden child until a signed-in status shows it. The explicit rebuild at the
// end picks the face for the status that already holds, without waiting for a change.
ZentorraGate::ZentorraGate(ViewContext& ctx, QWidget* home, QWidget* parent, LoginPageBuilder login)
    : QWidget(parent), ctx_(ctx), buildLogin_(std::move(login)), home_(home) {
    setObjectName(QStringLiteral("zentorraGate"));
    if (home_) {
        home_->setParent(this);
        home_->hide();
    }
    auto hold = new SubscriptionHolder(this);
    // The selector picks out the status, the only part of the session view that decides the face.
    hold->subscription = ctx.state().listen(
        zentorraSessionViewProvider, [](const ZentorraSessionView& s) { return s.status; },
        [this](ZentorraAuthStatus) { rebuild(); });
    rebuild();
}

// Tells coroutines still waiting that the gate is gone; they hold their own reference to the flag,
// so it stays readable afterwards.
ZentorraGate::~ZentorraGate() {
    *alive_ = false;
}

// restored_ remembers how the sign-in came about. Going from restoring straight to loggedIn leaves
// it true, while passing through loggedOut or loggingIn clears it, along with the done flag, so
// that the next sign-in is handled afresh.
void ZentorraGate::rebuild() {
    switch (ctx_.state().read(zentorraSessionViewProvider).status) {
    case ZentorraAuthStatus::restoring:
        restored_ = true;
        show(Face::splash);
        return;
    case ZentorraAuthStatus::loggedIn: {
        // Copied now, because the status may change restored_ before the timer fires. With the
        // gate as the timer's context, the call is dropped if the gate is destroyed first.
        const bool restored = restored_;
        // After this frame has been drawn.
        QTimer::singleShot(0, this, [this, restored] {
            runForView(ensureSubscription(restored), this, std::function<void()>{});
        });
        show(Face::home);
        return;
    }
    case ZentorraAuthStatus::loggedOut:
    case ZentorraAuthStatus::loggingIn:
        *done_ = false;
        restored_ = false;
        show(Face::login);
        return;
    }
}

// Creates the splash and sign-in page on demand and discards them once another face is shown. The
// home page is only hidden, so it keeps its state. If home_ is null, nothing is shown for that
// face.
void ZentorraGate::show(Face face) {
    QWidget* next = nullptr;
    switch (face) {
    case Face::splash:
        if (!splash_) splash_ = new ZentorraSplash(ctx_, this);
        next = splash_;
        break;
    case Face::login:
        if (!login_) {
            login_ = buildLogin_ ? buildLogin_(ctx_, this) : zentorraPlaceholderLoginPage(ctx_, this);
            login_->setParent(this);
        }
        next = login_;
        break;
    case Face::home:
        next = home_;
        break;
    }
    // Must be worked out before face_ and shown_ are overwritten below. At the first call shown_
    // is null, so even the initial splash counts as a change.
    const bool changed = face != face_ || next != shown_;
    face_ = face;
    if (shown_ && shown_ != next) shown_->hide();
    shown_ = next;
    if (next) {
        next->setGeometry(rect());
        next->show();
    }
    // A face that is left goes, except the home page, which the root keeps.
    if (face != Face::splash && splash_) splash_->deleteLater();
    if (face != Face::login && login_) login_->deleteLater();
    if (changed) emit faceChanged(face);
}

void ZentorraGate::resizeEvent(QResizeEvent*) {
    if (shown_) shown_->setGeometry(rect());
}

// Runs at most once at a time per sign-in. After a wait the gate may be gone, so the flags and the
// context are held as locals, and members are touched only after *alive has been checked.
QCoro::Task<void> ZentorraGate::ensureSubscription(bool restored) {
    const std::shared_ptr<bool> alive = alive_, done = done_;
    ViewContext& ctx = ctx_;
    if (*done) co_return;
    *done = true;
    SessionPort* session = ctx.ports().session;
    if (!session) co_return;
    bool ok = false;
    try {
        // After a restore the import can be skipped, provided a stored profile is the service's
        // current one and belongs to the current token. A fresh sign-in goes directly to the
        // import.
        if (restored) {
            auto reading = session->storedProfiles();
            const QList<Profile> stored = co_await std::move(reading);
            bool current = false;
            for (const Profile& p : stored)
                current = current || session->isCurrentServiceProfileUrl(p.url);
            if (current) {
                auto asking = session->profileOwnedByCurrentToken();
                if (co_await std::move(asking)) co_return;
            }
        }
        auto importing = session->importSubscription();
        ok = co_await std::move(importing);
    } catch (const std::exception& e) {
        // An error says nothing of the account's plan, so nobody is guided; the sign-in stays ensured, so
        // that later builds do not run into the same error again.
        commonPrint().log(QStringLiteral("subscription import failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        co_return;
    }
    if (ok) co_return;
    // Only a fresh sign-in is guided, and only while the gate is on screen. *alive must come first
    // in the condition, because isVisible() uses the gate itself.
    if (!restored && *alive && isVisible()) {
        co_await sleepFor(kGuideDelayMs, ctx.clock());
        // Checked again, since the gate may have been hidden or destroyed during the delay.
        if (*alive && isVisible()) zentorraGuideIfNoPlan(ctx);
    }
    *done = false;
}

// Wires the account actions and creates the gate without a parent, leaving its ownership to the
// caller. The actions capture ctx by reference, so it must outlive homeActions.
QWidget* zentorraGateRoot(ViewContext& ctx, QWidget* home, HomeActions& homeActions) {
    homeActions.updateSubscription = [&ctx] { return zentorraUpdateSubscription(ctx); };
    homeActions.signOut = [&ctx] { return zentorraSignOutAndForget(ctx); };
    homeActions.checkUpdate = [&ctx] { checkZentorraUpdateByHand(ctx, &ctx); };
    return new ZentorraGate(ctx, home, nullptr, [](ViewContext& c, QWidget* parent) -> QWidget* {
        // The sign-in goes through the session's port; without one the placeholder page.
        SessionPort* session = c.ports().session;
        return session ? new ZentorraLoginPage(c, *session, parent) : zentorraPlaceholderLoginPage(c, parent);
    });
}

} // namespace qv
