/*
 * Shows three kinds of account banner, all built from one slot that holds one card: a message from
 * the session port, a notice of a new app version, and a prompt to get or renew a plan. Each
 * slot's refresh reads the current state, decides whether the slot is visible, and only then hands
 * the card a look, a text and a list of buttons. Refreshes come from state listeners and language
 * changes, while a theme change only restyles the card. Button actions go to the session port, the
 * screen routes or the update and onboarding flows.
 */
#include "views/account/zentorra_banners.h"

#include "manager/app_state_manager.h"
#include "views/account/zentorra_onboarding.h"
#include "views/account/zentorra_plan.h"
#include "views/updates/zentorra_update_by_hand.h"
#include "widgets/buttons.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kWarning = 0xe002, kInfo = 0xe88e, kMembership = 0xe8f7, kSystemUpdate = 0xe923;

} // namespace

// ---- card ----------------------------------------------------------------------------------------------

ZentorraBannerCard::ZentorraBannerCard(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), icon_(new QLabel(this)), text_(new QLabel(this)),
      buttons_(new QHBoxLayout) {
    setObjectName(QStringLiteral("zentorraBannerCard"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setObjectName(QStringLiteral("bannerText"));
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon_->setFixedWidth(24);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 12, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(icon_);
    top->addWidget(text_, 1);
    column->addLayout(top);
    buttons_->setSpacing(8);
    // The stretch stays at index 0 and pushes the buttons to the right. Every loop over this row
    // therefore starts at index 1.
    buttons_->addStretch(1);
    column->addLayout(buttons_);
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
}

// Replaces the whole content of the card. It can be called repeatedly, since the old buttons are
// removed before new ones are added.
void ZentorraBannerCard::set(Look look, const QString& text, const QList<Button>& buttons) {
    look_ = look;
    text_->setText(text);
    while (buttons_->count() > 1) {
        QLayoutItem* item = buttons_->takeAt(1);
        if (QWidget* w = item->widget()) {
            // Hidden at once so that it does not linger beside its replacements, but deleted
            // later, because this may run from within that button's own click.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Button& b : buttons) {
        auto* w = new CommonButton(ctx_, b.filled ? CommonButton::Kind::filled : CommonButton::Kind::text,
                                   b.label, this);
        w->setCompact(true);
        w->setObjectName(QStringLiteral("bannerButton"));
        // The action is copied into the connection, since the list passed in may be gone by the
        // time of the click. An empty action makes the button do nothing.
        connect(w, &QAbstractButton::clicked, this, [action = b.action] {
            if (action) action();
        });
        buttons_->addWidget(w);
    }
    // Has to come after the buttons are added, because it also sets their content colour.
    restyle();
}

QString ZentorraBannerCard::text() const {
    return text_->text();
}

QStringList ZentorraBannerCard::buttonLabels() const {
    QStringList out;
    for (int i = 1; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<CommonButton*>(buttons_->itemAt(i)->widget())) out << b->text();
    return out;
}

// Compares the displayed text, so the label must be in the language the card was last filled with.
// The first match wins, and null means there is none.
CommonButton* ZentorraBannerCard::button(const QString& label) const {
    for (int i = 1; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<CommonButton*>(buttons_->itemAt(i)->widget()); b && b->text() == label)
            return b;
    return nullptr;
}

// Applies the fonts, icon and text colours of the current look. It runs for new content and for a
// theme change, and leaves the text and the set of buttons as they are.
void ZentorraBannerCard::restyle() {
    const Theme& t = ctx_.theme();
    const SchemeRole on = look_ == Look::warning       ? SchemeRole::onErrorContainer
                          : look_ == Look::information ? SchemeRole::onSecondaryContainer
                          : look_ == Look::update      ? SchemeRole::onPrimaryContainer
                                                       : SchemeRole::onTertiaryContainer;
    QFont font = t.font(TextStyle::bodyMedium);
    font.setWeight(QFont::DemiBold);
    text_->setFont(font);
    icon_->setFont(Theme::iconFont(20));
    icon_->setText(QString(QChar(look_ == Look::warning       ? kWarning
                                 : look_ == Look::information ? kInfo
                                 : look_ == Look::update      ? kSystemUpdate
                                                              : kMembership)));
    for (QLabel* l : {text_, icon_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, t.color(on));
        l->setPalette(pal);
    }
    // A text button reads in the banner's own text colour: the primary colour can vanish on its container.
    for (int i = 1; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<CommonButton*>(buttons_->itemAt(i)->widget())) b->setContentRole(on);
    update();
}

void ZentorraBannerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // This choice must stay in step with the one in restyle: each container colour is paired with
    // its own "on" colour, such as errorContainer with onErrorContainer for a warning.
    const SchemeRole fill = look_ == Look::warning       ? SchemeRole::errorContainer
                            : look_ == Look::information ? SchemeRole::secondaryContainer
                            : look_ == Look::update      ? SchemeRole::primaryContainer
                                                         : SchemeRole::tertiaryContainer;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, ctx_.theme().color(fill));
}

ZentorraBannerSlot::ZentorraBannerSlot(ViewContext& ctx, const QString& name, QWidget* parent)
    : QWidget(parent), ctx_(ctx), card_(new ZentorraBannerCard(ctx, this)) {
    setObjectName(name);
    auto* box = new QVBoxLayout(this);
    // The gap below the card belongs to the slot, so a hidden slot leaves no empty space in the
    // column.
    box->setContentsMargins(0, 0, 0, 12);
    box->addWidget(card_);
}

// ---- remote banner -------------------------------------------------------------------------------------

ZentorraRemoteBanner::ZentorraRemoteBanner(ViewContext& ctx, QWidget* parent)
    : ZentorraBannerSlot(ctx, QStringLiteral("zentorraRemoteBanner"), parent) {
    auto hold = new SubscriptionHolder(this);
    // Only the config revision is watched here, so other changes in the session view do not
    // rebuild the banner.
    hold->subscription = ctx.state().listen(
        zentorraSessionViewProvider, [](const ZentorraSessionView& s) { return s.configRevision; },
        [this](int) { refresh(); });
    bindState(ctx, dismissedProvider, this, [this](const QStringList&) { refresh(); });
    onRetranslate(ctx, this, [this] { refresh(); });
}

void ZentorraRemoteBanner::refresh() {
    SessionPort* session = ctx_.ports().session;
    const std::optional<ZentorraBannerInfo> banner = session ? session->activeBanner() : std::nullopt;
    // A dismissed banner is recognised by its id, so one with a new id shows even if its text is
    // the same.
    showing_ = banner && !ctx_.state().read(dismissedProvider).contains(banner->id);
    setVisible(showing_);
    if (!showing_) return;
    const AppLocalizations& l = ctx_.l10n();
    ViewContext* ctx = &ctx_;
    // The session pointer is not null here, because a banner can only have come from it. The id is
    // copied, as the banner itself is local to this call.
    QList<ZentorraBannerCard::Button> buttons{
        {l.ztGotIt(), false, [session, id = banner->id] { session->dismissBanner(id); }}};
    // An action that matches none of these names adds no second button, which leaves just the one
    // that dismisses the banner.
    if (banner->action == QLatin1String("open_cs"))
        buttons.append(
            {l.ztContactSupport(), true, [ctx] { appScreens().open(routes::kCustomerService, *ctx); }});
    else if (banner->action == QLatin1String("update_app"))
        buttons.append({l.goDownload(), true, [ctx] { checkZentorraUpdateByHand(*ctx, ctx); }});
    else if (banner->action == QLatin1String("update_sub"))
        buttons.append({l.ztUpdateSubShort(), true, [ctx, this] {
                            runForView(zentorraUpdateSubscriptionAndReport(*ctx), this,
                                       std::function<void()>{});
                        }});
    // Any level other than "warn" gets the information look.
    card_->set(banner->level == QLatin1String("warn") ? ZentorraBannerCard::Look::warning
                                                      : ZentorraBannerCard::Look::information,
               banner->text, buttons);
}

// ---- update banner -------------------------------------------------------------------------------------

ZentorraUpdateBanner::ZentorraUpdateBanner(ViewContext& ctx, QWidget* parent)
    : ZentorraBannerSlot(ctx, QStringLiteral("zentorraUpdateBanner"), parent) {
    bindState(ctx, zentorraUpdateVersionProvider, this, [this](const std::optional<QString>&) { refresh(); });
    onRetranslate(ctx, this, [this] { refresh(); });
}

void ZentorraUpdateBanner::refresh() {
    const std::optional<QString> tag = ctx_.state().read(zentorraUpdateVersionProvider);
    // Only the tag that was set aside is suppressed. With "1.2" set aside, a tag of "1.3" shows
    // the banner again.
    showing_ = tag && !tag->isEmpty() && zentorraUpdateSetAside(ctx_) != tag;
    setVisible(showing_);
    if (!showing_) return;
    const AppLocalizations& l = ctx_.l10n();
    ViewContext* ctx = &ctx_;
    // Setting the tag aside does not change the version this slot is bound to, so the first button
    // calls refresh itself to hide the banner.
    QList<ZentorraBannerCard::Button> buttons{
        {l.ztUpdateLater(), false,
         [this, t = *tag] {
             setZentorraUpdateAside(ctx_, t);
             refresh();
         }},
        {l.goDownload(), true, [ctx, this] { checkZentorraUpdateByHand(*ctx, this); }}};
    card_->set(ZentorraBannerCard::Look::update, l.ztNewVersionAvailable(*tag), buttons);
}

// ---- no-plan banner ------------------------------------------------------------------------------------

ZentorraNoPlanBanner::ZentorraNoPlanBanner(ViewContext& ctx, QWidget* parent)
    : ZentorraBannerSlot(ctx, QStringLiteral("zentorraNoPlanBanner"), parent) {
    auto hold = new SubscriptionHolder(this);
    // The selected pair covers what refresh takes from the session view: the user decides the
    // stage and the plan, and the importing flag hides the banner.
    hold->subscription = ctx.state().listen(
        zentorraSessionViewProvider,
        [](const ZentorraSessionView& s) { return std::make_pair(s.user, s.importing); },
        [this](const auto&) { refresh(); });
    onRetranslate(ctx, this, [this] { refresh(); });
}

void ZentorraNoPlanBanner::refresh() {
    SessionPort* session = ctx_.ports().session;
    const ZentorraSessionView& s = ctx_.state().read(zentorraSessionViewProvider);
    // The trial stage takes precedence over the state of the plan: the plan only affects the
    // wording when the stage is none.
    const ZentorraTrialStage stage = zentorraTrialStage(ctx_, s.user);
    const bool lacks = session && session->lacksPlan(s.user);
    const bool expired = session && session->planExpired(s.user);
    // A running import hides the banner whatever the stage. An expired plan does not show it by
    // itself; that takes a lacking plan or a trial stage.
    showing_ = (lacks || stage != ZentorraTrialStage::none) && !s.importing;
    setVisible(showing_);
    if (!showing_) return;
    const AppLocalizations& l = ctx_.l10n();
    QString text;
    switch (stage) {
    case ZentorraTrialStage::expired:
        text = l.ztTrialExpiredBanner();
        break;
    case ZentorraTrialStage::used:
        text = l.ztTrialEndedBanner();
        break;
    case ZentorraTrialStage::low:
        // The data left can only be worked out from a user, so without one the text gets an empty
        // amount.
        text = l.ztTrialLowBanner(s.user ? zentorraGbLeft(*s.user) : QString());
        break;
    case ZentorraTrialStage::none:
        text = expired ? l.ztPlanExpiredBanner() : l.ztNoPlanBanner();
        break;
    }
    ViewContext* ctx = &ctx_;
    QList<ZentorraBannerCard::Button> buttons;
    // The free trial is offered only to someone with neither a trial stage nor an expired plan.
    if (stage == ZentorraTrialStage::none && !expired)
        buttons.append({l.ztTryFreeFirst(), false, [ctx, this] {
                            runForView(showZentorraOnboarding(*ctx), this, std::function<void()>{});
                        }});
    // The shop button is always present and only its label varies. A trial that is running low
    // reads as an upgrade, an expired plan without a trial stage as a renewal, and no plan at all
    // as the plain shop.
    const QString shop = stage != ZentorraTrialStage::none ? l.ztUpgradePlan()
                         : expired                         ? l.ztRenewNow()
                                                           : l.text(QStringLiteral("shop"));
    buttons.append({shop, true, [ctx] { appScreens().open(routes::kShop, *ctx); }});
    card_->set(ZentorraBannerCard::Look::plan, text, buttons);
}

} // namespace qv
