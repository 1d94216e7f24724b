/*
 * Builds the account page, keeps its labels in step with the session, and runs the account's
 * dialogs as coroutines. The constructor lays out the widgets, then stores a callback that fills
 * the figure cards, then binds to language, session and avatar changes, and last starts reading
 * the balance. Session changes, a language change and the arrived balance all end in showUser,
 * which redraws the texts from user_ and balance_. The dialog actions follow one pattern: ask,
 * wait, check that the page still exists, then call the session and report by toast. That check
 * has to come after a wait and before any member is touched, because the page may be closed
 * meanwhile.
 */
#include "views/account/zentorra_user_center.h"

#include "l10n/app_localizations.h"
#include "views/account/zentorra_avatar_image.h"
#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_plan.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/service/zentorra_sign_out.h"
#include "views/service/zentorra_text_field.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/zentorra_avatar.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

namespace userCenterGlyph {
// Code points for the icon font. Each fits in one UTF-16 unit, so a single QChar carries it, and
// it has to be drawn with the icon font rather than a text font.
constexpr char16_t wallet = 0xe850, dataUsage = 0xe1af, calendar = 0xe935, shop = 0xf1cc, receipt = 0xef6e,
                   gift = 0xe8f6, lockReset = 0xeade, password = 0xf042, logout = 0xe9ba, key = 0xe73c;
}

// A flat card: the icon, the value on one line (set smaller until it fits) and the label under it.
class UserCenterMiniCard : public QWidget {
public:
    // A theme change can alter the line heights that sizeHint adds up, so the layout is asked to
    // measure again as well as to repaint.
    UserCenterMiniCard(ViewContext& ctx, const QString& name, char16_t glyph)
        : ctx_(ctx), glyph_(QChar(glyph)) {
        setObjectName(name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    // The texts are painted by hand, not held in child labels, so nothing shows until update() is
    // called, and a screen reader knows them only through the accessible name set here.
    void setTexts(const QString& value, const QString& label) {
        value_ = value;
        label_ = label;
        setProperty("value", value); // what tests and the accessibility name read
        setAccessibleName(label + QLatin1Char(' ') + value);
        update();
    }
    const QString& value() const { return value_; }
    // The sum mirrors the drawing in paintEvent: padding 14, icon 20, gap 8, value line, gap 2,
    // label line, padding 14. With line heights of 24 and 16 that is 98. The vertical policy is
    // Fixed, so this is the height the card gets; change both places together.
    QSize sizeHint() const override {
        const Theme& t = ctx_.theme();
        return {96, int(std::ceil(14 + 20 + 8 + t.lineHeight(TextStyle::titleMedium) + 2 +
                                  t.lineHeight(TextStyle::bodySmall) + 14))};
    }
    // Lets the cards share a narrow row: the width may fall to 60 because paintEvent fits the
    // texts, while the height may not shrink.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(box, t.color(SchemeRole::surfaceContainerHighest));
        // Padding as in sizeHint. In a card 98 high this runs from 14 to 84: the icon takes 14 to
        // 34, the value starts at 14 + 28 = 42, and with line heights of 24 and 16 the value ends
        // at 66 and the label fills 68 to 84.
        const QRectF inner = QRectF(rect()).adjusted(12, 14, -12, -14);
        p.setFont(Theme::iconFont(20));
        p.setPen(t.color(SchemeRole::primary));
        p.drawText(QRectF(inner.left(), inner.top(), 20, 20), Qt::AlignCenter, glyph_);
        QFont value = t.font(TextStyle::titleMedium);
        value.setWeight(QFont::Bold);
        // The value shrinks to the card's width rather than being cut.
        value = zentorraFitFont(value, value_, inner.width());
        const qreal valueH = t.lineHeight(TextStyle::titleMedium);
        const QRectF valueRect(inner.left(), inner.top() + 28, inner.width(), valueH);
        p.setFont(value);
        p.setPen(t.color(SchemeRole::onSurface));
        p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, value_);
        // A narrow card sets its label smaller too before it cuts it.
        p.setFont(zentorraFitFont(t.font(TextStyle::bodySmall), label_, inner.width()));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        const QRectF labelRect(inner.left(), valueRect.bottom() + 2, inner.width(),
                               t.lineHeight(TextStyle::bodySmall));
        // Measured with the painter's current font, the one possibly made smaller just above, so
        // the ellipsis is placed for the size really drawn.
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(label_, Qt::ElideRight, labelRect.width()));
    }

private:
    ViewContext& ctx_;
    QString glyph_;
    QString value_, label_;
};

// A one-line label that ends its text with an ellipsis where it is too narrow.
class UserCenterElidedLabel : public ZentorraLabel {
public:
    using ZentorraLabel::ZentorraLabel;
    // Keeps the whole text apart from the shown one, which may be cut. The tooltip gives the
    // reader the full text, and the page also tests it to learn whether the label has been filled
    // yet.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        fit();
    }
    // A plain label asks for enough width for its text, which would stop the row from narrowing; a
    // minimum of 1 lets the layout squeeze it and fit() do the cutting.
    QSize minimumSizeHint() const override { return {1, ZentorraLabel::minimumSizeHint().height()}; }

protected:
    // Cuts again from full_, not from the text on show, so letters come back when the label grows
    // wider.
    void resizeEvent(QResizeEvent* e) override {
        ZentorraLabel::resizeEvent(e);
        fit();
    }

private:
    // Before the first layout the width can be tiny or zero; max keeps the width given to the
    // eliding at 1 or more.
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }
    QString full_;
};

// The card around the avatar and the two lines.
class UserCenterProfileCard : public QWidget {
public:
    explicit UserCenterProfileCard(ViewContext& ctx) : ctx_(ctx) {
        setObjectName(QStringLiteral("userCenterProfile"));
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(box, ctx_.theme().color(SchemeRole::primaryContainer));
    }

private:
    ViewContext& ctx_;
};

// Returned without a parent; the layout it is added to takes it over. The theme connection has the
// line as its context, so it ends with the line, but ctx is held by reference and must outlive it.
QWidget* userCenterDivider(ViewContext& ctx) {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // Without this a plain QWidget child does not fill itself from its palette, and the colour set
    // below would not show.
    line->setAutoFillBackground(true);
    const auto paint = [line, &ctx] {
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, ctx.theme().color(SchemeRole::outlineVariant));
        line->setPalette(pal);
    };
    // The signal reports later changes, so the first colour has to be set by hand.
    paint();
    QObject::connect(&ctx.theme(), &Theme::changed, line, paint);
    return line;
}

} // namespace

ZentorraUserCenterPage::ZentorraUserCenterPage(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraUserCenterPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = zoxAppBar(ctx, this, ctx.l10n().ztUserCenter());
    col->addWidget(bar_);

    auto* content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(16, 8, 16, 16);
    list_->setSpacing(12);

    auto* profile = new UserCenterProfileCard(ctx);
    auto* profileRow = new QHBoxLayout(profile);
    profileRow->setContentsMargins(16, 16, 16, 16);
    profileRow->setSpacing(14);
    // Starts from the avatar id held now; the binding near the end of the constructor follows
    // later changes.
    avatar_ = new ZentorraAvatarImage(ctx, ctx.state().read(zentorraAvatarProvider), 56);
    avatar_->setObjectName(QStringLiteral("userCenterAvatar"));
    avatar_->setFixedSize(56, 56);
    profileRow->addWidget(avatar_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    email_ = new UserCenterElidedLabel(ctx, TextStyle::titleMedium, SchemeRole::onPrimaryContainer);
    email_->setObjectName(QStringLiteral("userCenterEmail"));
    email_->setWeight(QFont::DemiBold);
    // The width comes from the layout and not from the text. Otherwise setting the shortened text
    // would change the size hint, and with it the width the text was shortened for.
    email_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    plan_ = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onPrimaryContainer);
    plan_->setObjectName(QStringLiteral("userCenterPlan"));
    plan_->setAlpha(0.8);
    plan_->setWordWrap(true);
    // Lets the wrapped plan line narrow with the page instead of holding the row open.
    plan_->setMinimumWidth(1);
    // Equal stretches above and below keep the two lines centred beside the avatar, also when the
    // plan wraps.
    lines->addStretch(1);
    lines->addWidget(email_);
    lines->addWidget(plan_);
    lines->addStretch(1);
    profileRow->addLayout(lines, 1);
    list_->addWidget(profile);

    auto* minis = new QHBoxLayout;
    minis->setSpacing(10);
    auto* balance = new UserCenterMiniCard(ctx, QStringLiteral("userCenterBalance"), userCenterGlyph::wallet);
    auto* data = new UserCenterMiniCard(ctx, QStringLiteral("userCenterData"), userCenterGlyph::dataUsage);
    auto* expiry = new UserCenterMiniCard(ctx, QStringLiteral("userCenterExpiry"), userCenterGlyph::calendar);
    // The same stretch factor for each card shares the spare width evenly.
    for (UserCenterMiniCard* c : {balance, data, expiry})
        minis->addWidget(c, 1);
    list_->addLayout(minis);

    // Builds one row of the list. The title is passed as a function and not as text, so that it
    // can be asked again after a language change. The action is moved into the item, while the
    // title is copied into the retranslate callback. The lambda itself captures by reference and
    // is meant for use inside the constructor.
    const auto tile = [&](const QString& name, char16_t glyph, std::function<QString()> title,
                          std::function<void()> action, bool danger = false) {
        auto* item = new ListItem(ctx);
        item->setObjectName(name);
        const SchemeRole role = danger ? SchemeRole::error : SchemeRole::onSurface;
        auto* icon =
            new ZentorraLabel(ctx, TextStyle::bodyLarge, danger ? SchemeRole::error : SchemeRole::primary,
                              QString(QChar(glyph)));
        icon->setIconSize(22);
        item->setLeading(icon);
        auto* text = new ZentorraLabel(ctx, TextStyle::bodyLarge, role, title());
        text->setObjectName(QStringLiteral("tileTitle"));
        item->setTitleWidget(text);
        auto* chevron = new ZentorraLabel(ctx, TextStyle::bodyLarge, SchemeRole::onSurfaceVariant,
                                          icons::glyph(icons::chevronRight));
        chevron->setIconSize(20);
        item->setTrailing(chevron);
        item->setOnTap(std::move(action));
        onRetranslate(ctx, text, [text, title] { text->setText(title()); });
        list_->addWidget(item);
    };
    // The actions outlive this constructor, so they capture a guarded pointer to the page and a
    // plain pointer to the context, never the local references.
    QPointer<ZentorraUserCenterPage> self(this);
    ViewContext* c = &ctx;
    list_->addSpacing(4);
    tile(
        QStringLiteral("userCenterShop"), userCenterGlyph::shop, [c] { return c->l10n().ztBuyOrRenewPlan(); },
        [self, c] {
            if (self) appScreens().open(routes::kShop, *c, self, {.asPage = true});
        });
    tile(
        QStringLiteral("userCenterOrders"), userCenterGlyph::receipt, [c] { return c->l10n().ztMyOrders(); },
        [self, c] {
            if (self) appScreens().open(routes::kOrders, *c, self);
        });
    tile(
        QStringLiteral("userCenterInvite"), userCenterGlyph::gift,
        [c] { return c->l10n().ztReferralRewards(); },
        [self, c] {
            if (self) appScreens().open(routes::kInvite, *c, self, {.asPage = true});
        });
    list_->addWidget(userCenterDivider(ctx));
    tile(
        QStringLiteral("userCenterReset"), userCenterGlyph::lockReset,
        [c] { return c->l10n().ztResetSubscription(); },
        [self] {
            // The coroutine runs on after the tap returns; it guards itself against the page
            // closing, so the completion callback has nothing to do.
            if (self) runForView(self->resetSecurity(), self, std::function<void()>{});
        });
    tile(
        QStringLiteral("userCenterPassword"), userCenterGlyph::password,
        [c] { return c->l10n().ztChangePassword(); },
        [self] {
            if (self) runForView(self->changePassword(), self, std::function<void()>{});
        });
    list_->addWidget(userCenterDivider(ctx));
    // The last argument marks the row as dangerous: its icon and title take the error colour.
    tile(
        QStringLiteral("userCenterSignOut"), userCenterGlyph::logout, [c] { return c->l10n().ztSignOut(); },
        [self] {
            if (self) runForView(self->confirmLogout(), self, std::function<void()>{});
        },
        true);
    // Takes up the spare height, so that the rows stay together at the top of a tall window.
    list_->addStretch(1);
    auto* scroll = new ZentorraFitScroll(content);
    scroll->setObjectName(QStringLiteral("userCenterList"));
    col->addWidget(scroll, 1);

    // The cards are locals and not members, so this closure is the way other methods reach them.
    // Without a user the data and expiry cards show a dash, whereas a user without an expiry gets
    // the no-expiry text. The balance is formatted from balance_ even while that is still unset.
    const auto showFigures = [this, balance, data, expiry] {
        const AppLocalizations& l = ctx_.l10n();
        const QString none = QStringLiteral("—");
        balance->setTexts(zentorraBalanceText(balance_), l.ztAccountBalance());
        data->setTexts(user_ ? zentorraDataText(user_->remain()) : none, l.ztRemainingData());
        expiry->setTexts(user_ ? expiryText(l, user_->expiresAt) : none, l.ztExpiryDate());
    };
    // Stored before the bindings below, so that a showUser they set off finds it and fills the
    // cards too.
    figures_ = showFigures;

    onRetranslate(ctx, this, [this] {
        bar_->setTitle(ctx_.l10n().ztUserCenter());
        showUser();
    });
    // Skips the redraw when the user is unchanged, but not before the first fill. When the page
    // opens signed out, s.user and user_ are both empty and so equal; without the tooltip test the
    // labels would stay blank. The first notice fills them and sets the tooltip, and the next
    // equal one returns early.
    bindState(ctx, zentorraSessionViewProvider, this, [this](const ZentorraSessionView& s) {
        if (s.user == user_ && !email_->toolTip().isEmpty()) return;
        user_ = s.user;
        showUser();
    });
    bindState(ctx, zentorraAvatarProvider, this, [this](const QString& id) { avatar_->setAvatarId(id); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Started last because its end calls showUser, which needs the labels and figures_ in place.
    runForView(loadBalance(), this, std::function<void()>{});
}

// Missing and 0 mean the same here. Seconds become milliseconds for Qt, and the day depends on the
// local zone: 1700000000 is 22:13 on 2023-11-14 in UTC, but already 2023-11-15 at UTC+8.
QString ZentorraUserCenterPage::expiryText(const AppLocalizations& l10n, std::optional<qint64> seconds) {
    if (!seconds || *seconds == 0) return l10n.ztNoExpiry();
    return QDateTime::fromMSecsSinceEpoch(*seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

// Writes every text that depends on the user, balance or language from the stored state, so it can
// be called at any time and in any order after the labels exist.
void ZentorraUserCenterPage::showUser() {
    const AppLocalizations& l = ctx_.l10n();
    // No user, no address and an empty address all lead to the not-signed-in text.
    const QString email =
        user_ && user_->email && !user_->email->isEmpty() ? *user_->email : l.ztNotSignedIn();
    // The header declares email_ as the base label, because the derived class is local to this
    // file. The cast holds as long as the constructor creates a UserCenterElidedLabel there.
    static_cast<UserCenterElidedLabel*>(email_)->setFullText(email);
    const bool hasPlan = user_ && user_->currentPlanName && !user_->currentPlanName->isEmpty();
    plan_->setText(hasPlan ? l.ztCurrentPlanWith(*user_->currentPlanName) : l.ztNoPlan());
    // Calling an empty std::function throws, hence the test.
    if (figures_) figures_();
}

// Reads the balance once. An empty answer leaves balance_ and the card as they were, with no
// message to the user.
QCoro::Task<void> ZentorraUserCenterPage::loadBalance() {
    QPointer<ZentorraUserCenterPage> self(this);
    auto asking = ZentorraShopPage::readBalance(ctx_);
    const std::optional<qint64> cents = co_await std::move(asking);
    // The page is tested first: after the wait this may be gone, and balance_ with it.
    if (!self || !cents) co_return;
    balance_ = cents;
    showUser();
}

// Confirms, resets, then imports the subscription again. A failed reset skips the import and gives
// one message; a reset that works gives its own message, followed by a second if the import failed
// for an account that has a plan.
QCoro::Task<void> ZentorraUserCenterPage::resetSecurity() {
    QPointer<ZentorraUserCenterPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztResetSubscription(), l.ztResetSubscriptionConfirm(), l.ztCancel(),
                                  l.ztReset(), QStringLiteral("resetSubscriptionDialog"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    SessionPort* session = ctx_.ports().session;
    // Checked after the dialog and not before it, since the session may have ended while the
    // question was open.
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !session) co_return;
    auto resetting = session->resetSecurity();
    const Outcome<void> result = co_await std::move(resetting);
    // Starts as true so that a failed reset, which never tries the import, does not also report a
    // failed import.
    bool imported = true;
    if (result.ok()) {
        // The profile comes again from the new link; a failing import still leaves the reset's message,
        // and is said after it: the old profile no longer updates.
        try {
            // The page is deliberately not needed here: the import uses the local session pointer
            // and no member, so it still runs when the page was closed during the reset. Just the
            // messages are dropped then.
            auto importing = session->importSubscription();
            imported = co_await std::move(importing);
        } catch (const std::exception&) {
            // An exception counts the same as an answer of false, so the reset's own message still
            // follows.
            imported = false;
        }
    }
    // From here on members are used again, so the page must still exist.
    if (!self) co_return;
    // A message of a change to the account leaves the card with the account's e-mail in sight.
    if (result.ok()) {
        zentorraToast(ctx_, ctx_.l10n().ztSubscriptionResetFetching(),
                      zentorraClearOf(this, QStringLiteral("userCenterProfile")));
    } else {
        zentorraToast(ctx_, failureText(result.failure()));
    }
    // An account without a plan has nothing to import; that is no failure.
    if (!imported && !session->lacksPlan(ctx_.state().read(zentorraSessionViewProvider).user))
        zentorraToast(ctx_, ctx_.l10n().ztUpdateSubscriptionFailed());
}

// Collects three entries in a dialog, checks the new password locally, then hands it to the
// session. The checks run after the dialog has closed, so a rejected entry ends in a toast and the
// dialog has to be opened again.
QCoro::Task<void> ZentorraUserCenterPage::changePassword() {
    QPointer<ZentorraUserCenterPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // Each label stands above its field, whole (the new password's rule does not fit in the field) and
    // still there once the field holds masked text.
    const auto field = [&](const QString& name, const QString& label) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        auto* caption = new ZentorraLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant, label);
        caption->setWordWrap(true);
        group->addWidget(caption);
        auto* f = new ZentorraTextField(ctx_, QString(QChar(userCenterGlyph::key)));
        f->setObjectName(name);
        // The caption is a separate label that is not tied to the field, so the field needs its
        // own name for screen readers.
        f->edit()->setAccessibleName(label);
        f->edit()->setEchoMode(QLineEdit::Password);
        group->addWidget(f);
        col->addLayout(group);
        return f;
    };
    ZentorraTextField* current = field(QStringLiteral("currentPasswordField"), l.ztCurrentPassword());
    ZentorraTextField* next = field(QStringLiteral("newPasswordField"), l.ztNewPasswordMin8());
    ZentorraTextField* again = field(QStringLiteral("confirmPasswordField"), l.ztConfirmNewPassword());
    auto* cancel = new CommonButton(ctx_, CommonButton::Kind::text, l.ztCancel());
    cancel->setObjectName(QStringLiteral("passwordCancel"));
    auto* confirm = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztConfirmChange());
    confirm->setObjectName(QStringLiteral("passwordConfirm"));
    auto* dialog = new CommonDialog(ctx_, l.ztChangePassword(), content, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("changePasswordDialog"));
    struct Typed {
        QString current, next, again;
    };
    // Shared between the confirm handler and this coroutine, so the entries can be read after the
    // wait without touching the dialog's fields, which may no longer exist.
    auto typed = std::make_shared<Typed>();
    // Both buttons close with a bool, the type that show<bool> is asked for below.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog, typed, current, next, again] {
        *typed = Typed{current->text(), next->text(), again->text()};
        dialog->close(QVariant(true));
    });
    auto asking = CommonDialog::show<bool>(ctx_, dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog closed without an answer gives an empty optional and is treated like cancel.
    if (!self || !answer.value_or(false)) co_return;
    // Length is tested before equality, so a short pair that also differs gets the length message.
    // Seven letters are refused and eight pass; size() counts UTF-16 units, so a character outside
    // the basic plane counts as two.
    if (typed->next.size() < 8) {
        zentorraToast(ctx_, l.ztNewPasswordTooShort());
        co_return;
    }
    // An exact comparison: a difference in case or a trailing space is a mismatch.
    if (typed->again != typed->next) {
        zentorraToast(ctx_, l.ztPasswordsDoNotMatch());
        co_return;
    }
    SessionPort* session = ctx_.ports().session;
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !session) co_return;
    // The new password goes first and the current one second. Both are strings, so the compiler
    // would not notice a swap.
    auto changing = session->changePassword(typed->next, typed->current);
    const Outcome<void> result = co_await std::move(changing);
    if (!self) co_return;
    if (result.ok()) {
        zentorraToast(ctx_, l.ztPasswordChanged(),
                      zentorraClearOf(this, QStringLiteral("userCenterProfile")));
    } else {
        zentorraToast(ctx_, failureText(result.failure()));
    }
}

// Asks, signs out, then leaves the page. Declining the question or a sign-out that returns false
// keeps the page open.
QCoro::Task<void> ZentorraUserCenterPage::confirmLogout() {
    QPointer<ZentorraUserCenterPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztSignOut(), l.ztSignOutConfirm(), l.ztCancel(), l.ztExit(),
                                  QStringLiteral("signOutDialog"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    ViewContext& ctx = ctx_;
    auto leaving = zentorraSignOut(ctx);
    const bool out = co_await std::move(leaving);
    if (!self || !out) co_return;
    // There may be no navigator around the page, or nothing beneath it to return to; in either
    // case it stays where it is.
    if (Navigator* nav = Navigator::of(self); nav && nav->canPop()) nav->pop();
}

// A plain QWidget subclass paints no background by itself, so the page fills its own in the
// theme's surface colour; the constructor's theme connection repaints it on a change.
void ZentorraUserCenterPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
