/*
 * Takes a signed-in user from an account without an imported plan to a subscription in the app, in
 * a sheet, and handles the connect tap that leads there. The body asks the session port for the
 * trial status as soon as it is built and keeps the answer in a few flags, from which render()
 * derives the heading, the tiles and the error. A tile tap starts a coroutine that sets flags,
 * renders, awaits the port and checks that the sheet is still up before it touches the body again.
 * The tiles are hand-painted buttons whose height follows from their wrapped text.
 */
#include "views/account/zentorra_onboarding.h"

#include "models/print.h"
#include "providers/state/global_services.h"
#include "views/account/zentorra_plan.h"
#include "widgets/circle_loading.h"
#include "widgets/navigator.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// A closed sheet keeps its body (hidden) until the window goes; what it shows no longer matters then.
bool onScreen(const QPointer<ZentorraOnboardingBody>& body) {
    // The pointer turns null when the body is destroyed. A body that was never shown passes as
    // well: the constructor starts the first request before the sheet is on screen, and an answer
    // that comes that early must not be dropped.
    return body && (body->isVisible() || !body->wasShown());
}
// Code points for Theme::iconFont; in a text font they would not give these icons.
constexpr char16_t kRefresh = 0xe5d5, kBolt = 0xea0b, kRocket = 0xeb9b, kCart = 0xe8cc;
constexpr int kTilePad = 16;
} // namespace

// A copy of the flags at this moment. It does not follow later changes; onZentorraSessionChange
// tells when to read it again.
ZentorraImportFlags zentorraImportFlags(const ViewContext& ctx) {
    const ZentorraSessionView& s = ctx.state().read(zentorraSessionViewProvider);
    return {s.importing, s.importFailed};
}

// The new view is not passed on, so a listener reads what it needs itself, for instance through
// zentorraImportFlags.
void onZentorraSessionChange(ViewContext& ctx, QObject* owner, std::function<void()> changed) {
    bindState(ctx, zentorraSessionViewProvider, owner,
              [changed = std::move(changed)](const ZentorraSessionView&) { changed(); });
}

void zentorraConnectWithoutProfile(ViewContext& ctx, QWidget* from) {
    const ZentorraImportFlags flags = zentorraImportFlags(ctx);
    if (flags.importing) return;
    // failed is also false before an import was tried, so a first tap gets the sheet and only a
    // tap after a failure repeats the import directly.
    if (!flags.failed) {
        runForView(showZentorraOnboarding(ctx), from, std::function<void()>{});
    } else if (SessionPort* session = ctx.ports().session) {
        // The empty callback drops the bool result. Without a session port a tap after a failure
        // does nothing.
        runForView(session->importSubscription(), from, std::function<void(bool)>{});
    }
}

QCoro::Task<void> showZentorraOnboarding(ViewContext& ctx) {
    // The builder captures this pointer by value. The context itself has to outlive the sheet,
    // because the body keeps a reference to it.
    ViewContext* c = &ctx;
    auto opened = showSheet(ctx, [c] {
        auto* sheet =
            new AdaptiveSheetScaffold(*c, c->l10n().ztStartYourTest(), new ZentorraOnboardingBody(*c));
        sheet->setObjectName(QStringLiteral("zentorraOnboarding"));
        return sheet;
    });
    co_await std::move(opened);
}

// ---- tiles ---------------------------------------------------------------------------------------------

ZentorraPrimaryOption::ZentorraPrimaryOption(ViewContext& ctx, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), ring_(new CommonCircleLoading(ctx, this)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ring_->hide();
    // action_ is looked up at click time, so this one connection serves whatever set() stored
    // last. With an empty action the click does nothing although the button stays enabled.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Replaces the tile's whole content at once. An empty action leaves the tile visible but inert,
// with an arrow cursor to show it.
void ZentorraPrimaryOption::set(QString glyph, QString title, QString subtitle, bool busy,
                                std::function<void()> action) {
    glyph_ = std::move(glyph);
    title_ = std::move(title);
    subtitle_ = std::move(subtitle);
    busy_ = busy;
    action_ = std::move(action);
    ring_->setVisible(busy_);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The height depends on the texts, so the layout has to ask heightForWidth() again; a repaint
    // alone would leave new text in the old height.
    updateGeometry();
    update();
}

// Measuring and painting both take the title from here, so the height also fits while the busy
// text stands in for the title.
QString ZentorraPrimaryOption::shownTitle() const {
    return busy_ ? ctx_.l10n().ztActivatingEllipsis() : title_;
}

namespace {
// Left padding, icon and gap: 16 + 28 + 14 = 58.
constexpr int kTileTextLeft = kTilePad + 28 + 14;

// Shared by heightForWidth() and paintEvent(): bold text is wider and may wrap earlier, so both
// must use the same weight.
QFont onboardingTitleFont(const Theme& t) {
    QFont title = t.font(TextStyle::titleMedium);
    title.setWeight(QFont::Bold);
    return title;
}

// Height of the text once word-wrapped to width. Empty text gives 0 instead of one line, which is
// how the callers leave out a missing subtitle with its gap. The width is raised to at least 1, so
// a tile narrower than its padding still yields a valid box.
qreal wrappedHeight(const QFont& font, qreal width, const QString& text) {
    if (text.isEmpty()) return 0;
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max<qreal>(1, width), 100'000), Qt::TextWordWrap, text)
        .height();
}
} // namespace

// Must add up the same parts as paintEvent(). At width 320 the text gets 320 - 58 - 16 = 246; a
// title 24 high and a subtitle 32 high give 24 + 4 + 32 = 60, plus 32 of padding = 92. Without a
// subtitle the 28 px icon sets the minimum, so the tile is 28 + 32 = 60.
int ZentorraPrimaryOption::heightForWidth(int width) const {
    const Theme& t = ctx_.theme();
    const qreal w = width - kTileTextLeft - kTilePad;
    const qreal titleH = std::max(t.lineHeight(TextStyle::titleMedium),
                                  wrappedHeight(onboardingTitleFont(t), w, shownTitle()));
    const qreal subH = wrappedHeight(t.font(TextStyle::bodySmall), w, subtitle_);
    return int(std::ceil(std::max<qreal>(28, titleH + (subH > 0 ? 4 + subH : 0)) + 2 * kTilePad));
}

QSize ZentorraPrimaryOption::sizeHint() const {
    // 320 is only a nominal width; a layout that honours height-for-width asks again with the real
    // one.
    return {320, heightForWidth(320)};
}

void ZentorraPrimaryOption::resizeEvent(QResizeEvent*) {
    // The box in which paintEvent() draws the glyph, to within half a pixel, so ring and glyph
    // swap in place.
    ring_->setGeometry(kTilePad, (height() - 28) / 2, 28, 28);
}

void ZentorraPrimaryOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(box, t.color(SchemeRole::primary));
    // A tile without an action gives no pressed feedback, as the click would do nothing.
    if (isDown() && action_) p.fillPath(box, opacity15(t.color(SchemeRole::onPrimary)));
    const QColor on = t.color(SchemeRole::onPrimary);
    // While busy the ring widget occupies this spot, and the glyph would show beneath it.
    if (!busy_) {
        p.setFont(Theme::iconFont(28));
        p.setPen(on);
        p.drawText(QRectF(kTilePad, (height() - 28) / 2.0, 28, 28), Qt::AlignCenter, glyph_);
    }
    const qreal x = kTileTextLeft, w = width() - x - kTilePad;
    const QFont title = onboardingTitleFont(t);
    const QFont small = t.font(TextStyle::bodySmall);
    const qreal titleH =
        std::max(t.lineHeight(TextStyle::titleMedium), wrappedHeight(title, w, shownTitle()));
    const qreal subH = wrappedHeight(small, w, subtitle_);
    // Centres title and subtitle as one block: at height 92 with 24 and 32 this is (92 - 24 - 36)
    // / 2 = 16. In a tile taller than its texts the spare room is split evenly.
    const qreal top = (height() - titleH - (subH > 0 ? 4 + subH : 0)) / 2;
    p.setFont(title);
    p.setPen(on);
    p.drawText(QRectF(x, top, w, titleH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shownTitle());
    p.setFont(small);
    p.setPen(opacity80(on));
    p.drawText(QRectF(x, top + titleH + 4, w, subH), Qt::AlignLeft | Qt::TextWordWrap, subtitle_);
}

ZentorraSecondaryOption::ZentorraSecondaryOption(ViewContext& ctx, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ZentorraSecondaryOption::set(QString label, std::function<void()> action) {
    label_ = std::move(label);
    action_ = std::move(action);
    updateGeometry();
    update();
}

int ZentorraSecondaryOption::heightForWidth(int width) const {
    const qreal text = wrappedHeight(ctx_.theme().font(TextStyle::labelLarge), width - 24, label_);
    return int(std::ceil(std::max<qreal>(48, text + 20)));
}

QSize ZentorraSecondaryOption::sizeHint() const {
    return {320, heightForWidth(320)};
}

void ZentorraSecondaryOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    // Half a pixel inwards, so that the 1 px outline lies wholly inside the widget instead of
    // being cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() && action_) {
        QPainterPath box;
        box.addRoundedRect(r, 14, 14);
        p.fillPath(box, opacity10(t.color(SchemeRole::primary)));
    }
    p.setPen(QPen(t.color(SchemeRole::outline), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 14, 14);
    p.setFont(t.font(TextStyle::labelLarge));
    p.setPen(t.color(SchemeRole::primary));
    p.drawText(rect().adjusted(12, 10, -12, -10), Qt::AlignCenter | Qt::TextWordWrap, label_);
}

// ---- body ----------------------------------------------------------------------------------------------

ZentorraOnboardingBody::ZentorraOnboardingBody(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), head_(new QLabel(this)), spinner_(new CommonCircleLoading(ctx, this)),
      primary_(new ZentorraPrimaryOption(ctx, this)), secondary_(new ZentorraSecondaryOption(ctx, this)),
      errorLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("zentorraOnboardingBody"));
    head_->setObjectName(QStringLiteral("onboardingHead"));
    primary_->setObjectName(QStringLiteral("onboardingPrimary"));
    secondary_->setObjectName(QStringLiteral("onboardingSecondary"));
    errorLabel_->setObjectName(QStringLiteral("onboardingError"));
    for (QLabel* l : {head_, errorLabel_}) {
        // QLabel guesses the format by default; as plain text a message with angle brackets
        // appears as it is written.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
    }
    spinner_->setFixedSize(32, 32);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    column->addWidget(head_);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    column->addWidget(primary_);
    column->addWidget(secondary_);
    column->addWidget(errorLabel_);
    column->addStretch(1);
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
    // The texts are set in render() and nowhere else, so a change of language only has to run it
    // again.
    onRetranslate(ctx, this, [this] { render(); });
    // Has to come last: a QCoro task runs at once up to its first suspension, so fetchStatus()
    // calls render() from within this constructor and needs the child widgets to exist.
    start(fetchStatus());
}

void ZentorraOnboardingBody::restyle() {
    const Theme& t = ctx_.theme();
    head_->setFont(t.font(TextStyle::bodyLarge));
    QPalette hp = head_->palette();
    hp.setColor(QPalette::WindowText, t.color(SchemeRole::onSurface));
    head_->setPalette(hp);
    errorLabel_->setFont(t.font(TextStyle::bodySmall));
    QPalette ep = errorLabel_->palette();
    ep.setColor(QPalette::WindowText, t.color(SchemeRole::error));
    errorLabel_->setPalette(ep);
}

// A failure that the operation does not handle itself ends as a warning in the log and is not
// shown to the user.
void ZentorraOnboardingBody::start(QCoro::Task<void> task) {
    runForView(std::move(task), this, std::function<void()>{}, [](const QString& why) {
        commonPrint().log(QStringLiteral("onboarding: ") + why, LogLevel::warning);
    });
}

// The app's own translation is the fallback given to the port, and the answer itself when there is
// no port.
QString ZentorraOnboardingBody::remote(const QString& key) const {
    const QString fallback = ctx_.l10n().text(key);
    SessionPort* session = ctx_.ports().session;
    return session ? session->remoteText(key, fallback) : fallback;
}

// The order decides. After an activation status_ still holds the old answer with eligible set, so
// trialActivated_ must be asked first or the trial would be offered again. A paid plan wins over
// eligibility, and whatever is left, a status that was never fetched included, gets the starter
// offer.
ZentorraOnboardingBody::Row ZentorraOnboardingBody::row() const {
    if (trialActivated_) return Row::activated;
    if (statusFailed_) return Row::failed;
    if (status_ && status_->hasPaidPlan) return Row::paid;
    if (status_ && status_->eligible) return Row::eligible;
    return Row::starter;
}

QString ZentorraOnboardingBody::headText() const {
    const AppLocalizations& l = ctx_.l10n();
    switch (row()) {
    case Row::activated:
        return l.ztFreeTrialImportToConnect();
    case Row::failed:
        return l.ztNetworkUnstableNoPlanInfo();
    case Row::paid:
        return l.ztYouAlreadyHavePlan();
    case Row::eligible:
        return l.ztTryFreeOrBuyStarter();
    case Row::starter:
        break;
    }
    return l.ztBuyStarterForFullTest();
}

// Brings the widgets in line with the flags and may run any number of times. It has to follow each
// change of loading_, busy_, error_ or the status, since nothing observes these fields.
void ZentorraOnboardingBody::render() {
    const AppLocalizations& l = ctx_.l10n();
    head_->setText(headText());
    spinner_->setVisible(loading_);
    primary_->setVisible(!loading_);
    // Hidden unless a case below shows it again, so a tile from an earlier row does not linger.
    secondary_->setVisible(false);
    errorLabel_->setVisible(!loading_ && error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    if (loading_) return;
    // While a request runs no tile acts.
    const auto act = [this](auto fn) -> std::function<void()> {
        // The empty function makes hasAction() false on the tile, which blocks a second request
        // during the first.
        if (busy_) return {};
        return fn;
    };
    const auto subscribe = act([this] { start(subscribeAndClose()); });
    const auto planWeb = act([this] { openPlanWeb(); });
    switch (row()) {
    // A retry here repeats only the import; the trial is already active and is not applied again.
    case Row::activated:
        primary_->set(QString(QChar(kRefresh)), l.ztRetryImportSubscription(), l.ztFreeTrialImportToConnect(),
                      busy_, subscribe);
        break;
    case Row::failed:
        // Not busy in any case: the retry sets loading_, which hides the tiles and shows the
        // spinner instead.
        primary_->set(QString(QChar(kRefresh)), l.ztNetworkUnstableTapRetry(), l.ztRefetchPlanAndTrial(),
                      false, act([this] { start(fetchStatus()); }));
        break;
    case Row::paid:
        primary_->set(QString(QChar(kBolt)), l.ztSubscribeNow(), l.ztImportPlanNodesStart(), busy_,
                      subscribe);
        break;
    case Row::eligible:
        primary_->set(QString(QChar(kRocket)), l.ztActivateFreeTrialNow(),
                      remote(QStringLiteral("ztTrialSpecs")), busy_, act([this] { start(applyTrial()); }));
        secondary_->set(remote(QStringLiteral("ztAlreadyClaimedBuyStarter")), planWeb);
        secondary_->setVisible(true);
        break;
    case Row::starter:
        // The ring stays off even while the secondary tile's import runs, because this tile did
        // not start it; both tiles lose their actions meanwhile.
        primary_->set(QString(QChar(kCart)), remote(QStringLiteral("ztBuyStarterPack")),
                      remote(QStringLiteral("ztStarterPackSpecs")), false, planWeb);
        secondary_->set(l.ztAlreadyBoughtRefresh(), subscribe);
        secondary_->setVisible(true);
        break;
    }
}

QCoro::Task<void> ZentorraOnboardingBody::fetchStatus() {
    QPointer<ZentorraOnboardingBody> self(this);
    loading_ = true;
    // Cleared before the request, so that a retry starts without the old failure; status_ keeps
    // its value until the answer is in.
    statusFailed_ = false;
    render();
    SessionPort* session = ctx_.ports().session;
    // A missing session is not a failure: statusFailed_ stays false, and with no earlier status
    // row() falls through to the starter offer.
    if (!session || !ctx_.state().read(zentorraSessionViewProvider).hasSession()) {
        loading_ = false;
        render();
        co_return;
    }
    std::optional<ZentorraTrialStatus> status;
    try {
        auto asking = session->getTrialStatus();
        status = co_await std::move(asking);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("trial status failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
    // Must precede any use of a member, as the body may have been destroyed or its sheet closed
    // during the wait.
    if (!onScreen(self)) co_return;
    status_ = status;
    // An exception above leaves status empty, and an empty status turns into the row that offers a
    // retry.
    statusFailed_ = !status;
    loading_ = false;
    render();
}

QCoro::Task<void> ZentorraOnboardingBody::applyTrial() {
    QPointer<ZentorraOnboardingBody> self(this);
    SessionPort* session = ctx_.ports().session;
    if (!session || !ctx_.state().read(zentorraSessionViewProvider).hasSession()) co_return;
    busy_ = true;
    error_.reset();
    render();
    std::optional<Outcome<ZentorraTrialApplied>> result;
    try {
        auto applying = session->applyTrial();
        result.emplace(co_await std::move(applying));
    } catch (...) {
        // Turns anything thrown into a failed outcome, so the code below has one failure path for
        // both kinds.
        result.emplace(currentFailure());
    }
    if (!onScreen(self)) co_return;
    // An account that has had its trial imports what it has.
    if (result->ok()) {
        // Set before the import, so that if the import fails the heading, the tile and the error
        // all say that the trial itself is on.
        if (result->value() == ZentorraTrialApplied::activated) trialActivated_ = true;
        // busy_ stays set across the hand-over, leaving no moment in which a tile could be tapped;
        // subscribeAndClose() clears it.
        auto subscribing = subscribeAndClose();
        co_await std::move(subscribing);
    } else {
        // Cleared before render(), which would otherwise leave the tile without its action and the
        // user without a retry.
        busy_ = false;
        error_ = failureText(result->failure());
        render();
    }
}

QCoro::Task<void> ZentorraOnboardingBody::subscribeAndClose() {
    QPointer<ZentorraOnboardingBody> self(this);
    // A local reference, so the code after an await reaches the context without going through
    // this.
    ViewContext& ctx = ctx_;
    busy_ = true;
    error_.reset();
    render();
    bool ok = false;
    if (SessionPort* session = ctx.ports().session) {
        try {
            // The user is refreshed before the import. An exception here skips the import and
            // counts as a failed one, as does a missing port, because ok stays false.
            auto refreshing = session->refreshUser();
            co_await std::move(refreshing);
            auto importing = session->importSubscription();
            ok = co_await std::move(importing);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("onboarding import failed: ") + QString::fromUtf8(e.what()),
                              LogLevel::warning);
        }
    }
    if (!onScreen(self)) co_return;
    busy_ = false;
    if (ok) {
        // The sheet closes before the message appears; what follows uses the local ctx and no
        // longer the body.
        safeNestedPop(this);
        if (ctx.services()) ctx.services()->showNotifier(ctx.l10n().ztActivatedTapCircle());
        co_return;
    }
    error_ =
        trialActivated_ ? ctx.l10n().ztActivatedImportFailed() : ctx.l10n().ztSubscriptionImportFailedRetry();
    render();
}

// Closes the sheet before the shop opens. Nothing here waits for a purchase; the status is asked
// again when a new sheet is built.
void ZentorraOnboardingBody::openPlanWeb() {
    safeNestedPop(this);
    appScreens().open(routes::kShop, ctx_);
}

} // namespace qv
