/*
 * Shows the state of the service subscription and lets the user update it or open the profiles
 * page. Profile changes arrive through the binding, which picks the updating flag to listen to;
 * that flag and language changes lead to one refresh that rewrites the header and the update
 * button. An update runs as a coroutine that may outlive the card, so it checks for the card
 * before it reports a result. The hosting code passes in the available width to choose the layout
 * of the buttons.
 */
#include "views/tools/tools_subscription_card.h"

#include "database/storage_notifiers.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/global_services.h"
#include "views/account/zentorra_plan.h"
#include "views/session/zentorra_gate.h"
#include "views/tools/tools_rows.h"
#include "views/tools/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

// The cases run from least to most known: no profile, a profile never updated, an update today, an
// older one. An update at 09:05 today gives just "09:05", while one on 3 March gives "03-03" and
// "09:05". The current time is a parameter, so the result does not read the system clock.
QString toolsSubscriptionSubtitle(const AppLocalizations& l, const std::optional<Profile>& service,
                                  qint64 nowMs) {
    if (!service) return l.ztNoSubscriptionImported();
    if (!service->lastUpdateDate) return l.ztTapBelowToFetchNodes();
    const DateTime& d = *service->lastUpdateDate;
    QDateTime at = QDateTime::fromMSecsSinceEpoch(d.millis());
    if (d.utc) at = at.toUTC();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QString time = at.toString(QStringLiteral("HH:mm"));
    if (at.date() == now.date()) return l.ztLastUpdatedTodayWith(time);
    return l.ztLastUpdatedWith(at.toString(QStringLiteral("MM-dd")), time);
}

ToolsSubscriptionCard::ToolsSubscriptionCard(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent)
    : QWidget(parent), ctx_(ctx), screens_(screens) {
    setObjectName(QStringLiteral("toolsSubscription"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 16);
    column->setSpacing(8);
    header_ = new ListItem(ctx, this);
    header_->setObjectName(QStringLiteral("subscriptionHeader"));
    header_->setHighlight(false);
    header_->setLeading(new ToolsIcon(ctx, toolsGlyph::cloudSync));
    column->addWidget(header_);

    // Kept as a plain box layout in a member because its direction is switched later, when the
    // width changes.
    buttons_ = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* buttons = buttons_;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->setSpacing(12);
    update_ = new CommonButton(ctx, CommonButton::Kind::filled, {}, this);
    update_->setObjectName(QStringLiteral("updateSubscription"));
    manage_ = new CommonButton(ctx, CommonButton::Kind::outlined, {}, this);
    manage_->setObjectName(QStringLiteral("manageSubscription"));
    // Decided once at construction, from the registry as it is then.
    manage_->setEnabled(screens.find(routes::kProfiles) != nullptr);
    buttons->addWidget(update_, 1);
    buttons->addWidget(manage_, 1);
    column->addLayout(buttons);

    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("subscriptionHint"));
    hint->setWordWrap(true);
    hint->setContentsMargins(16, 0, 16, 0);
    column->addWidget(hint);
    const auto restyle = [this, hint] {
        const Theme& t = ctx_.theme();
        hint->setFont(t.font(TextStyle::bodySmall));
        QPalette pal = hint->palette();
        pal.setColor(QPalette::WindowText, t.color(SchemeRole::onSurfaceVariant));
        hint->setPalette(pal);
        // The card's background is painted from the theme, so a new theme needs a repaint besides
        // the new label style.
        update();
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);

    connect(update_, &QAbstractButton::clicked, this, [this] {
        // Ignores a click while an update is under way, whether this card or something else
        // started it, since the flag comes from the shared state.
        if (!updating_) runForView(updateSubscription(), this, [] {});
    });
    connect(manage_, &QAbstractButton::clicked, this, &ToolsSubscriptionCard::manage);
    onRetranslate(ctx, this, [this, hint] {
        manage_->setText(ctx_.l10n().ztManageSubscription());
        hint->setText(ctx_.l10n().ztKeepLatestHint());
        // The header and the update button depend on the state as well as the language, so their
        // texts are set there.
        refresh();
    });
    bindState(ctx, profilesProvider, this, [this](const QList<Profile>&) { follow(); });
}

std::optional<Profile> ToolsSubscriptionCard::serviceProfile() const {
    return zentorraServiceProfile(ctx_);
}

// Moves the listener when the service profile appears, disappears or is replaced by one with
// another key. Without a profile the key is empty and an empty subscription takes the place of the
// old one.
void ToolsSubscriptionCard::follow() {
    const std::optional<Profile> service = serviceProfile();
    const QString key = service ? service->updatingKey() : QString();
    if (key != key_) {
        // Stored before listening, because the listener's refresh reads the flag through this key.
        key_ = key;
        watch_ = key.isEmpty() ? Subscription()
                               : ctx_.state().listen(isUpdatingProvider(key), [this](bool) { refresh(); });
    }
    // Needed even when the key is unchanged, as the same profile may have a new update date.
    refresh();
}

void ToolsSubscriptionCard::refresh() {
    const AppLocalizations& l = ctx_.l10n();
    // An empty key stands for no profile: the flag is then not read and the card counts as idle.
    updating_ = !key_.isEmpty() && ctx_.state().read(isUpdatingProvider(key_));
    header_->setTitle(l.ztMySubscription());
    header_->setSubtitle(toolsSubscriptionSubtitle(l, serviceProfile(), ctx_.clock().nowMillis()));
    update_->setText(updating_ ? l.ztUpdating() : l.ztUpdateSubscription());
    update_->setIconGlyph(QString(QChar(toolsGlyph::refresh)));
    update_->setBusy(updating_);
    update_->setEnabled(!updating_);
}

QCoro::Task<void> ToolsSubscriptionCard::updateSubscription() {
    QPointer<ToolsSubscriptionCard> self(this);
    // Taken before the wait: afterwards the card may be gone, and its member could no longer be
    // read.
    ViewContext& ctx = ctx_;
    const std::optional<Profile> service = serviceProfile();
    // Without a subscription yet, a user without a plan is guided before any import.
    if (!service && zentorraGuideIfNoPlan(ctx, this)) co_return;
    auto updating = zentorraImportOrRefresh(ctx, service);
    const std::optional<bool> ok = co_await std::move(updating);
    // An empty result ends the update without a message, unlike false, which is a failure. Nothing
    // is shown either once the card is gone.
    if (!self || !ok) co_return;
    // A failed refresh of an existing subscription first checks the plan. If the guide takes over,
    // the general failure notice is left out.
    if (service && !*ok && zentorraGuideIfNoPlan(ctx, this)) co_return;
    if (GlobalServices* services = ctx.services())
        services->showNotifier(*ok ? ctx.l10n().ztSubscriptionUpdated() : ctx.l10n().ztUpdateFailedRetry());
}

void ToolsSubscriptionCard::manage() {
    // The profiles page is a main page of its own: pushed here, its bar gets a back button that pops it.
    QPointer<ToolsSubscriptionCard> self(this);
    // Replaces the registry's usual way of opening the page. The screen is built only once a
    // navigator is found, and the wrapper only once there is a screen, so an early return leaves
    // no widget behind.
    const auto push = [self](ScreenPage build) {
        Navigator* nav = self ? Navigator::of(self) : nullptr;
        if (!nav) return;
        QWidget* profiles = build();
        if (!profiles) return;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("toolsProfilesPage"));
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        QPointer<QWidget> pushed(page);
        // The navigator is looked up from the wrapper at the time of the tap, and nothing happens
        // if the wrapper is already destroyed.
        CommonScaffoldBackActionProvider::attach(page, [pushed] {
            if (pushed)
                if (Navigator* n = Navigator::of(pushed)) n->pop();
        });
        profiles->setParent(page);
        box->addWidget(profiles);
        runForView<std::optional<QVariant>>(nav->push(page, self->ctx_.elements().isMobileView()), self,
                                            [](std::optional<QVariant>) {});
    };
    screens_.open(routes::kProfiles, ctx_, this, {.asPage = true, .push = push});
}

void ToolsSubscriptionCard::fitButtons(int available) {
    // Side by side while both fit whole, else one above the other (the buttons do not shrink, so the card's
    // own width cannot decide: it is never narrower than the row).
    const int needed = update_->sizeHint().width() + manage_->sizeHint().width() + 12 + 32;
    const auto direction = available >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (buttons_->direction() != direction) buttons_->setDirection(direction);
}

void ToolsSubscriptionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    p.setPen(Qt::NoPen);
    p.setBrush(t.color(SchemeRole::surfaceContainer));
    // The shape stops 4 above the widget's bottom edge, leaving a gap under the card. Of the
    // layout's bottom margin of 16, 12 therefore lie inside the shape.
    p.drawPath(squirclePath(QRectF(rect()).adjusted(0, 0, 0, -4), 16));
}

} // namespace qv
