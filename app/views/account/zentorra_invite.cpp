/*
 * Builds the referral page from one asynchronous load and rebuilds its whole list whenever a load
 * ends or the language changes. A load reads the invite data, the commission balance and the
 * settings into data_ and config_, or leaves a message in error_, and render() turns those three
 * into widgets. The withdrawal and transfer actions each ask in a dialog, check the answer, send
 * the request through the referral port and, when it succeeds, load again so the figures follow.
 * All amounts are whole cents; text becomes cents in transferCents() alone. Since the actions wait
 * on dialogs and requests, they check that the page still exists before they touch it again.
 */
#include "views/account/zentorra_invite.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/referral_port.h"
#include "zentorra/session/session_port.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

// Leading icons of the withdrawal dialog's text fields; the method one is used only when the
// settings name no methods and the user has to type one.
constexpr char16_t kInviteAccountGlyph = 0xe850, kInviteMethodGlyph = 0xe8a1;

// A rounded card on the highest surface container around its content.
class InviteCard : public QWidget {
public:
    InviteCard(ViewContext& ctx, const QString& name) : ctx_(ctx) {
        setObjectName(name);
        // The fill colour is looked up at each paint, so a theme change needs only a repaint. The
        // context is held by reference and has to outlive the card.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(box, ctx_.theme().color(SchemeRole::surfaceContainerHighest));
    }

private:
    ViewContext& ctx_;
};

// The label is made without a parent; the layout it is added to gives it one. An empty name leaves
// the object name unset.
ZentorraLabel* inviteLabel(ViewContext& ctx, TextStyle style, SchemeRole role, const QString& text,
                           const QString& name = {}) {
    auto* l = new ZentorraLabel(ctx, style, role, text);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// One figure: the label over the value, and a note under it when given.
InviteCard* inviteFigure(ViewContext& ctx, const QString& name, const QString& label, const QString& value,
                         const std::optional<QString>& note) {
    // The card's name also names its parts: "inviteAvailable" gives "inviteAvailableValue" and,
    // with a note, "inviteAvailableNote". Renaming a card renames these too.
    auto* card = new InviteCard(ctx, name);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);
    col->addWidget(inviteLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant, label));
    ZentorraLabel* v = inviteLabel(ctx, TextStyle::titleLarge, SchemeRole::onSurface, value, name + "Value");
    v->setWeight(QFont::Bold);
    col->addWidget(v);
    if (note) {
        ZentorraLabel* n = inviteLabel(ctx, TextStyle::bodySmall, SchemeRole::tertiary, *note, name + "Note");
        n->setWordWrap(true);
        col->addWidget(n);
    }
    // Keeps the text at the top when the card beside it is taller, as happens when only one of the
    // two has a note.
    col->addStretch(1);
    return card;
}

// The withdrawal dialog's fields as they were when it was submitted.
struct InviteWithdrawAnswer {
    // The service's own name when chosen from the list, otherwise the typed text without
    // surrounding spaces.
    QString method;
    QString account;
};

// What one load of the page read; each part none when it could not be read.
struct InviteFigures {
    // The one part a load cannot do without: load() treats a result without it as failed, while a
    // missing balance or missing settings still count as a success.
    std::optional<ZentorraInviteData> data;
    std::optional<qint64> balance;
    std::optional<ZentorraCommConfig> config;
};

// The invite data (with a code made first when the account has none), then the balance and the settings at
// the same time. Each read gives none when it fails, so the whole never does.
QCoro::Task<Outcome<InviteFigures>> readInviteFigures(ReferralPort* referral) {
    InviteFigures out;
    auto fetching = referral->fetchInviteData();
    out.data = co_await std::move(fetching);
    // An account without a code gets one made, and the data is read again to pick it up. When
    // making it fails, the first data stays and the page shows no code. When the second read
    // fails, its none replaces the first data and the load counts as failed.
    if (out.data && !out.data->firstCode()) {
        auto generating = referral->generateInviteCode();
        if (co_await std::move(generating)) {
            auto again = referral->fetchInviteData();
            out.data = co_await std::move(again);
        }
    }
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first is awaited. Awaiting each call in place would run them one after the other.
    auto balancing = referral->fetchCommissionBalanceCents();
    auto configuring = referral->fetchCommConfig();
    out.balance = co_await std::move(balancing);
    out.config = co_await std::move(configuring);
    co_return out;
}

} // namespace

ZentorraInvitePage::ZentorraInvitePage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("invite"), parent) {
    setObjectName(QStringLiteral("zentorraInvitePage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztReferralRewards(); });
    // Has to exist before load() starts, because render() puts each new list into it.
    scroll_ = new ZentorraFitScroll(new QWidget);
    setContent(scroll_);
    onRetranslate(ctx, this, [this] {
        // A load still running ends in render() and picks up the new language there, so nothing is
        // drawn in between from half-known state.
        if (!loading()) render();
    });
    runForView(load(), this, std::function<void()>{});
}

QString ZentorraInvitePage::inviteLink(const QString& base, const std::optional<QString>& code) {
    if (!code || code->isEmpty()) return {};
    QUrl url(base);
    QUrlQuery query(url);
    // Drops every "code" the base already carries, so the link ends up with exactly one. With the
    // code NEW, a query of "a=1&code=OLD" becomes "a=1&code=NEW".
    query.removeAllQueryItems(QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code"), *code);
    url.setQuery(query);
    return url.toString();
}

// Takes an optional sign, digits and an optional point with more digits. "12.345" gives whole 12,
// fraction 34 and a round-up from the 5, so 1235; "-1.005" gives -101; ".5" gives 50 and "5."
// gives 500. A grouping comma, as in "1,000", makes the text no number and gives 0. Callers have
// to refuse 0 and negative results themselves, as transfer() does.
qint64 ZentorraInvitePage::transferCents(const QString& text) {
    // Read exactly, digit by digit: the amount never passes through floating point.
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) negative = s[i++] == '-';
    qint64 whole = 0;
    int digits = 0, fraction = 0, fractionDigits = 0;
    bool roundUp = false;
    for (; i < s.size() && s[i].isDigit(); ++i, ++digits) {
        // With at most twelve whole digits the cents stay within about 10^14, far inside 64 bits,
        // so the multiplication below cannot overflow.
        if (digits >= 12) return 0; // beyond any balance
        whole = whole * 10 + s[i].digitValue();
    }
    // The first two decimals are kept, the third alone decides the rounding and later ones are
    // only checked to be digits: "0.0149" stays at 1 cent because its third decimal is 4.
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        for (++i; i < s.size() && s[i].isDigit(); ++i, ++digits) {
            if (fractionDigits < 2)
                fraction = fraction * 10 + s[i].digitValue();
            else if (fractionDigits == 2)
                roundUp = s[i].digitValue() >= 5;
            ++fractionDigits;
        }
    }
    // Anything left unread means the text was not a plain number, and no digits at all covers
    // empty text, a lone sign and a lone point.
    if (i != s.size() || digits == 0) return 0;
    // Brings a short fraction up to cents: "7.5" has read 5, which becomes 50, so the result is
    // 750 and not 705.
    for (; fractionDigits < 2; ++fractionDigits)
        fraction *= 10;
    // A round-up carries by itself: "0.995" is 0 + 99 + 1, so 100 cents. The sign comes last,
    // which makes the rounding go away from zero on both sides.
    const qint64 cents = whole * 100 + fraction + (roundUp ? 1 : 0);
    return negative ? -cents : cents;
}

QString ZentorraInvitePage::link() const {
    ReferralPort* referral = ctx_.ports().referral;
    // Without data or without a code the link is empty, which render() shows as a dash with the
    // copy button disabled.
    return inviteLink(referral ? referral->inviteBase() : QString(),
                      data_ ? data_->firstCode() : std::nullopt);
}

std::optional<QString> ZentorraInvitePage::settleLine() const {
    // The settle percentage is worked out from the settings and the account's own rate together,
    // so either one missing leaves the line out.
    if (!config_ || !data_) return std::nullopt;
    const std::optional<qint64> settle = config_->settlePercent(data_->ratePercent);
    if (!settle) return std::nullopt;
    return ctx_.l10n().ztWithdrawSettleWith(*settle);
}

// The first function starts the read, or gives none when there is no session or no port. The
// second stores what came back and always ends in render(), whichever way the load went.
QCoro::Task<void> ZentorraInvitePage::load() {
    return LoadedListPage::load<InviteFigures>(
        [this]() -> std::optional<QCoro::Task<Outcome<InviteFigures>>> {
            // Clears the message of the load before, so that a retry which succeeds does not leave
            // it standing over fresh figures.
            error_.reset();
            ReferralPort* referral = ctx_.ports().referral;
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !referral)
                return std::nullopt;
            return readInviteFigures(referral);
        },
        [this](std::optional<Outcome<InviteFigures>> got) {
            if (!got) {
                // Figures of an account that is no longer signed in must not stay in sight; with
                // data_ empty, render() shows the message alone in place of the list.
                data_.reset();
                error_ = failureText({ErrorKind::signedOut});
            } else if (!got->ok() || !got->value().data) {
                // Figures that could not be read keep those shown before, with the failure over them.
                error_ = ctx_.l10n().ztLoadFailedPullToRetry();
            } else {
                // The balance was read on its own and may be none here; it is passed on as it is.
                // Settings that could not be read replace the earlier ones with none, and
                // withdraw() then has no closed flag, minimum or list of methods to go by.
                data_ = got->value().data->withAvailable(got->value().balance);
                config_ = std::move(got->value().config);
            }
            render();
        });
}

void ZentorraInvitePage::copy(const QString& text, const QString& label) {
    QGuiApplication::clipboard()->setText(text);
    // The clipboard is set in any case; only the message depends on the page being in sight.
    if (isVisible()) zentorraToast(ctx_, ctx_.l10n().ztCopiedSuffix(label));
}

// Withdraws without naming a sum: the request carries just the account and the method, and the
// available amount serves the minimum check and the dialog's text. The checks that need no input
// come before the dialog, those on the answer after it.
QCoro::Task<void> ZentorraInvitePage::withdraw() {
    // The page can be destroyed while the dialog is open or the request is running. The guard
    // turns null then and has to be checked after each wait before a member is used.
    QPointer<ZentorraInvitePage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    if (config_ && config_->withdrawClosed) {
        zentorraToast(ctx_, l.ztWithdrawClosed());
        co_return;
    }
    const qint64 available = availableCents();
    // The minimum itself is enough: with a minimum of 10000 cents, 9999 is turned away and 10000
    // goes on.
    if (config_ && config_->minWithdrawCents && available < *config_->minWithdrawCents) {
        zentorraToast(ctx_, l.ztBelowMinWithdrawWith(zentorraCentsText(*config_->minWithdrawCents)));
        co_return;
    }
    const QStringList methods = config_ ? config_->withdrawMethods : QStringList();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(inviteLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurface,
                               l.ztAvailableCommissionWith(zentorraCentsText(available))));
    if (const std::optional<QString> settle = settleLine()) {
        ZentorraLabel* line = inviteLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant, *settle);
        line->setWordWrap(true);
        col->addWidget(line);
    }
    // Exactly one of these two is set below, and the submit handler relies on it: without a list
    // it reads the text field unchecked.
    QComboBox* choice = nullptr;
    ZentorraTextField* method = nullptr;
    if (!methods.isEmpty()) {
        col->addWidget(
            inviteLabel(ctx_, TextStyle::labelMedium, SchemeRole::onSurfaceVariant, l.ztWithdrawMethod()));
        choice = new QComboBox;
        choice->setObjectName(QStringLiteral("withdrawMethodChoice"));
        // The service names its methods; the one with a name of the catalogue shows in the user's language,
        // and the service's name goes back.
        for (const QString& m : methods)
            choice->addItem(m == QLatin1String("Alipay") ? l.ztAlipay() : m, m);
        choice->setCurrentIndex(0);
        // As tall and in the same type as the text fields beside it.
        choice->setFont(ctx_.theme().font(TextStyle::bodyLarge));
        choice->setMinimumHeight(44);
        col->addWidget(choice);
    } else {
        method = new ZentorraTextField(ctx_, QString(QChar(kInviteMethodGlyph)));
        method->setObjectName(QStringLiteral("withdrawMethodField"));
        method->setHint(l.ztWithdrawMethod());
        col->addWidget(method);
    }
    auto* account = new ZentorraTextField(ctx_, QString(QChar(kInviteAccountGlyph)));
    account->setObjectName(QStringLiteral("withdrawAccountField"));
    account->setHint(l.ztPayoutAccount());
    col->addWidget(account);
    auto* cancel = new CommonButton(ctx_, CommonButton::Kind::text, l.ztCancel());
    cancel->setObjectName(QStringLiteral("withdrawCancel"));
    auto* submit = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztSubmit());
    submit->setObjectName(QStringLiteral("withdrawSubmit"));
    auto* dialog = new CommonDialog(ctx_, l.ztWithdrawRequest(), content, {cancel, submit});
    dialog->setObjectName(QStringLiteral("withdrawDialog"));
    // Shared between the click handler and this coroutine. The handler copies the fields while the
    // dialog's widgets are certain to exist, so nothing after the wait has to read from them.
    auto answer = std::make_shared<std::optional<InviteWithdrawAnswer>>();
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
    // The answer has to be stored before close(), since closing lets the waiting coroutine go on.
    QObject::connect(submit, &QAbstractButton::clicked, dialog, [dialog, answer, choice, method, account] {
        *answer = InviteWithdrawAnswer{choice ? choice->currentData().toString() : method->text().trimmed(),
                                       account->text().trimmed()};
        dialog->close(QVariant(true));
    });
    auto asking = CommonDialog::show<bool>(ctx_, dialog);
    const std::optional<bool> submitted = co_await std::move(asking);
    // The page is checked first. A dialog that ended without a result counts as cancelled, the
    // same as false.
    if (!self || !submitted.value_or(false) || !*answer) co_return;
    const InviteWithdrawAnswer given = **answer;
    if (given.account.isEmpty()) {
        zentorraToast(ctx_, l.ztEnterPayoutAccount());
        co_return;
    }
    ReferralPort* referral = ctx_.ports().referral;
    // Asked again because the session may have ended while the dialog was open; the withdrawal is
    // then dropped without a message.
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !referral) co_return;
    if (given.method.isEmpty()) {
        zentorraToast(ctx_, l.ztWithdrawMethod());
        co_return;
    }
    auto sending = referral->withdraw(given.account, given.method);
    const Outcome<void> result = co_await std::move(sending);
    if (!self) co_return;
    // The outcome is told only while the page is in sight, but the reload after a success happens
    // either way, so the page is up to date when shown again.
    if (isVisible())
        zentorraToast(ctx_, result.ok() ? l.ztWithdrawSubmitted() : failureText(result.failure()));
    if (result.ok()) {
        auto loading = load();
        co_await std::move(loading);
    }
}

// Follows the same course as withdraw(), with the same guard on the page, but sends an amount. The
// field starts out with everything available, so confirming at once moves the whole commission.
QCoro::Task<void> ZentorraInvitePage::transfer() {
    QPointer<ZentorraInvitePage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    const qint64 available = availableCents();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(inviteLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurface,
                               l.ztAvailableCommissionWith(zentorraCentsText(available))));
    auto* amount = new ZentorraTextField(ctx_, QStringLiteral("¥"));
    amount->setObjectName(QStringLiteral("transferAmountField"));
    amount->setLeadingText(true);
    amount->setHint(l.ztTransferAmountYuan());
    // This only advises on-screen keyboards and filters nothing, so any text can still arrive and
    // is checked after the dialog.
    amount->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->setText(zentorraCentsText(available).mid(1)); // the yuan without the sign
    col->addWidget(amount);
    auto* cancel = new CommonButton(ctx_, CommonButton::Kind::text, l.ztCancel());
    cancel->setObjectName(QStringLiteral("transferCancel"));
    auto* go = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztTransfer());
    go->setObjectName(QStringLiteral("transferConfirm"));
    auto* dialog = new CommonDialog(ctx_, l.ztTransferToBalance(), content, {cancel, go});
    dialog->setObjectName(QStringLiteral("transferDialog"));
    // Holds the raw text beyond the dialog; it is parsed only after a confirmation.
    auto typed = std::make_shared<QString>();
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
    QObject::connect(go, &QAbstractButton::clicked, dialog, [dialog, typed, amount] {
        *typed = amount->text();
        dialog->close(QVariant(true));
    });
    auto asking = CommonDialog::show<bool>(ctx_, dialog);
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || !confirmed.value_or(false)) co_return;
    const qint64 cents = transferCents(*typed);
    // The limit is the amount the dialog displayed. With 1234 cents available, "12.34" passes,
    // while "12.345" rounds up to 1235 and is refused. Text that is no number came back as 0 and
    // is caught by the lower bound, along with negative amounts.
    if (cents < 1 || cents > available) {
        zentorraToast(ctx_, l.ztInvalidAmount());
        co_return;
    }
    ReferralPort* referral = ctx_.ports().referral;
    // As with a withdrawal, the session may have ended while the dialog was open.
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !referral) co_return;
    auto sending = referral->transferCommission(cents);
    const Outcome<void> result = co_await std::move(sending);
    if (!self) co_return;
    // A transfer leaves the commission it took from in sight.
    if (isVisible() && result.ok()) {
        zentorraToast(ctx_, l.ztTransferredToBalance(),
                      zentorraClearOf(this, QStringLiteral("inviteAvailable")));
    } else if (isVisible()) {
        zentorraToast(ctx_, failureText(result.failure()));
    }
    if (result.ok()) {
        auto loading = load();
        co_await std::move(loading);
    }
}

// Makes every widget anew from data_, config_ and error_, so no state may be kept in the widgets
// themselves. Data together with an error still draws the list; an error without data takes the
// place of the list.
void ZentorraInvitePage::render() {
    const AppLocalizations& l = ctx_.l10n();
    if (error_ && !data_) {
        // A failure offers a retry; signed out, there is nothing to try again.
        showHint(
            {QStringLiteral("inviteError"), *error_, std::nullopt, *error_ == l.ztLoadFailedPullToRetry()});
        return;
    }
    const qint64 available = availableCents();
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(12);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    // Pending commission shows as a note under the available amount, and from one cent on; at zero
    // the note is left out altogether.
    const std::optional<QString> pending =
        data_ && data_->pendingCents >= 1
            ? std::optional<QString>(l.ztPendingCommissionWith(zentorraCentsText(data_->pendingCents)))
            : std::nullopt;
    figures->addWidget(inviteFigure(ctx_, QStringLiteral("inviteAvailable"), l.ztAvailableCommission(),
                                    zentorraCentsText(available), pending),
                       1);
    figures->addWidget(inviteFigure(ctx_, QStringLiteral("inviteInvited"), l.ztInvited(),
                                    l.ztNPeople(data_ ? data_->invitedCount : 0), std::nullopt),
                       1);
    col->addLayout(figures);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto* toBalance = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztTransferToBalance());
    toBalance->setObjectName(QStringLiteral("inviteTransfer"));
    auto* out = new CommonButton(ctx_, CommonButton::Kind::outlined, l.ztWithdraw());
    out->setObjectName(QStringLiteral("inviteWithdraw"));
    // Both actions need at least one cent. The equal stretch gives the two buttons the same share
    // of the row.
    for (CommonButton* b : {toBalance, out}) {
        b->setEnabled(available >= 1);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(b, 1);
    }
    connect(toBalance, &QAbstractButton::clicked, this,
            [this] { runForView(transfer(), this, std::function<void()>{}); });
    connect(out, &QAbstractButton::clicked, this,
            [this] { runForView(withdraw(), this, std::function<void()>{}); });
    col->addLayout(actions);

    const auto heading = [&](const QString& text) {
        // Adds to the column at the point of the call, so the headings have to be made in the
        // order they appear.
        ZentorraLabel* h = inviteLabel(ctx_, TextStyle::titleSmall, SchemeRole::onSurface, text);
        h->setWeight(QFont::DemiBold);
        col->addSpacing(4);
        col->addWidget(h);
    };
    heading(l.ztMyReferralCode());
    // Without a code the card shows a dash and has no copy button, so there is no way to copy the
    // placeholder.
    const std::optional<QString> code = data_ ? data_->firstCode() : std::nullopt;
    auto* codeCard = new InviteCard(ctx_, QStringLiteral("inviteCodeCard"));
    auto* codeRow = new QHBoxLayout(codeCard);
    codeRow->setContentsMargins(16, 12, 12, 12);
    ZentorraLabel* codeText = inviteLabel(ctx_, TextStyle::headlineSmall, SchemeRole::primary,
                                          code.value_or(QStringLiteral("—")), QStringLiteral("inviteCode"));
    codeText->setWeight(QFont::Bold);
    // QWidget gives its font out as a constant reference, so the letter spacing is set on a copy
    // that is then put back.
    QFont spaced = codeText->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    codeText->setFont(spaced);
    codeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(codeText, 1);
    if (code) {
        auto* copyCode = new CommonButton(ctx_, CommonButton::Kind::tonal, l.ztCopy());
        copyCode->setObjectName(QStringLiteral("inviteCopyCode"));
        copyCode->setIconGlyph(icons::glyph(icons::contentCopy));
        connect(copyCode, &QAbstractButton::clicked, this,
                [this, c = *code] { copy(c, ctx_.l10n().ztReferralCode()); });
        codeRow->addWidget(copyCode);
    }
    col->addWidget(codeCard);

    heading(l.ztReferralLink());
    const QString url = link();
    auto* linkCard = new InviteCard(ctx_, QStringLiteral("inviteLinkCard"));
    auto* linkBox = new QVBoxLayout(linkCard);
    linkBox->setContentsMargins(16, 12, 16, 12);
    ZentorraLabel* linkText =
        inviteLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurface,
                    url.isEmpty() ? QStringLiteral("—") : url, QStringLiteral("inviteLink"));
    linkText->setWordWrap(true);
    linkText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most two lines; a longer address is cut at the end of the second.
    linkText->setMaximumHeight(2 * linkText->fontMetrics().lineSpacing());
    linkBox->addWidget(linkText);
    col->addWidget(linkCard);
    auto* copyLink = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztCopyReferralLink());
    copyLink->setObjectName(QStringLiteral("inviteCopyLink"));
    copyLink->setIconGlyph(icons::glyph(icons::contentCopy));
    copyLink->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty link cannot be copied; the dash above it is only a placeholder.
    copyLink->setEnabled(!url.isEmpty());
    // Copies the whole address kept in the capture and not the label's text, so the cut to two
    // lines does not affect what is copied.
    connect(copyLink, &QAbstractButton::clicked, this,
            [this, url] { copy(url, ctx_.l10n().ztReferralLink()); });
    col->addWidget(copyLink);

    // One line for each rule that is known, joined by line breaks; the first is always there, the
    // others depend on the settings.
    QStringList explain;
    const qint64 rate = data_ ? data_->ratePercent : 0;
    // A rate of 10 gives the line that names the rate; 0, also used when there is no data, falls
    // back to the general explanation.
    explain << (rate >= 1 ? l.ztCommissionRateWith(rate) : l.ztReferralExplain());
    if (const std::optional<QString> settle = settleLine()) explain << *settle;
    if (config_ && config_->minWithdrawCents)
        explain << l.ztMinWithdrawWith(zentorraCentsText(*config_->minWithdrawCents));
    if (config_ && config_->withdrawClosed) explain << l.ztWithdrawClosed();
    ZentorraLabel* rules = inviteLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                       explain.join(QLatin1Char('\n')), QStringLiteral("inviteRules"));
    rules->setWordWrap(true);
    rules->setAlpha(0.8);
    col->addSpacing(4);
    col->addWidget(rules);
    col->addStretch(1);
    // QScrollArea deletes the widget it held before, so each render frees the previous list and
    // any pointer kept to one of its children is dangling from here on.
    scroll_->setWidget(list);
    // error_ is set here when a reload failed and the older figures were kept; it is none after a
    // successful load.
    showContent(error_);
}

} // namespace qv
