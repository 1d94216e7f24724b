// The shop's order placement: a refused order recovers by itself once from an active plan (the user confirms
// the replacement) and once from an older unpaid order (the user pays it, or cancels it and orders again),
// in at most three attempts; after any payment the account and its subscription are read again.

#include "l10n/app_localizations.h"
#include "models/print.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"

#include <QPointer>

namespace qv {

// Places the order for one period and passes the resulting trade number on to the payment; without
// a session it only shows a toast. Plan and period are taken by value, so the coroutine owns them
// across its waits, even if the sheet they were picked on is gone. The page itself can be
// destroyed during a wait, so self is tested after the waits here before a member is touched
// again.
QCoro::Task<void> ZentorraShopPage::placeOrder(ZentorraPlan plan, ZentorraPlanPeriod period) {
    QPointer<ZentorraShopPage> self(this);
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession()) {
        toast(failureText({ErrorKind::signedOut}));
        co_return;
    }
    // The sheet has gone before the progress and the questions that follow open.
    if (periodSheet_) {
        auto closing = safeNestedPopAndWait(periodSheet_);
        co_await std::move(closing);
        if (!self) co_return;
    }
    auto creating = createOrderWithRecovery(plan, period);
    const std::optional<QString> tradeNo = co_await std::move(creating);
    // None stands for a failed, declined or recovered-by-paying order alike; any message was shown
    // on the way, so nothing is added here.
    if (!tradeNo || !self) co_return;
    auto presenting = ZentorraPayment::present(
        ctx_, this,
        [self]() -> QCoro::Task<void> {
            // The callback holds the guarded pointer and not this, since the payment may report
            // after the page has gone; then the refresh is skipped.
            if (!self) co_return;
            auto finishing = self->afterPaid();
            co_await std::move(finishing);
        },
        period.priceCents,
        plan.name + QStringLiteral(" · ") + period.shownLabel() + QStringLiteral("  ") + period.priceText(),
        *tradeNo, balanceCents_);
    co_await std::move(presenting);
}

// Returns the trade number of a placed order, or none when there is nothing new to pay. The
// recovery record outlives the attempts and collects the user's answers, so a later attempt
// carries the earlier ones. For example, attempt one meets an unpaid order that the user cancels,
// attempt two meets an active plan whose replacement is confirmed, and attempt three goes out with
// both flags set.
QCoro::Task<std::optional<QString>> ZentorraShopPage::createOrderWithRecovery(ZentorraPlan plan,
                                                                              ZentorraPlanPeriod period) {
    QPointer<ZentorraShopPage> self(this);
    ShopPort* shop = ctx_.ports().shop;
    if (!shop) co_return std::nullopt;
    // The port reads each refusal; the page asks the user and says what was answered.
    ZentorraOrderRecovery recovery;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Declared outside the block below and filled inside it: the block ends the blocking
        // progress before a toast or a question appears, while the result stays readable.
        std::optional<Outcome<ZentorraOrderPlacement>> outcome;
        {
            ZentorraBlockingProgress blocking(ctx_, ctx_.l10n().ztPlacingOrder());
            auto placing = shop->placeOrder(plan, period, recovery);
            outcome.emplace(co_await std::move(placing));
        }
        if (!self) co_return std::nullopt;
        if (!outcome->ok()) {
            toast(failureText(outcome->failure()));
            co_return std::nullopt;
        }
        const ZentorraOrderPlacement placement = outcome->value();
        switch (placement.kind) {
        case ZentorraOrderPlacement::Kind::placed:
            co_return placement.tradeNo;
        case ZentorraOrderPlacement::Kind::needsReplaceConfirm: {
            auto asking = confirmReplace(placement.text);
            const bool confirmed = co_await std::move(asking);
            // Declining ends the placement without a toast, since the user has just made that
            // choice.
            if (!self || !confirmed) co_return std::nullopt;
            recovery.replaceConfirmed = true;
            continue;
        }
        case ZentorraOrderPlacement::Kind::pendingOrder: {
            // A placement of this kind has to carry the unpaid order, which is dereferenced here.
            auto resolving = resolvePendingOrder(*placement.pending);
            const PendingChoice choice = co_await std::move(resolving);
            // Paying the old order also returns none: its payment has already been presented, and
            // a trade number returned here would make placeOrder present a second one.
            if (!self || choice != PendingChoice::cancelledOld) co_return std::nullopt;
            recovery.oldCancelled = true;
            continue;
        }
        }
    }
    // Reached when all three attempts were answered with a question and not with an order.
    co_return std::nullopt;
}

// Shows the port's own refusal text as the question and passes the user's answer back unchanged.
QCoro::Task<bool> ZentorraShopPage::confirmReplace(QString message) {
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztReplaceConfirmTitle(), message, l.ztCancel(),
                                  l.ztReplaceConfirmAction(), QStringLiteral("replacePlanDialog"));
    co_return co_await std::move(asking);
}

// Asks about the unpaid order and also carries out the answer. The result cancelledOld is given
// only after the port reported the cancellation as done, because the caller takes it as leave to
// order again. Going back, a missing port and a refused cancellation all come out as none.
QCoro::Task<ZentorraShopPage::PendingChoice> ZentorraShopPage::resolvePendingOrder(ZentorraOrder old) {
    QPointer<ZentorraShopPage> self(this);
    ShopPort* shop = ctx_.ports().shop;
    if (!shop) co_return PendingChoice::none;
    const AppLocalizations& l = ctx_.l10n();
    // Three answers: a text button for each way out and the filled one for paying.
    auto* text = new ZentorraLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                   l.ztPendingOrderBody(old.planName, old.amountText()));
    text->setWordWrap(true);
    auto* back = new CommonButton(ctx_, CommonButton::Kind::text, l.ztCancel());
    back->setObjectName(QStringLiteral("pendingBack"));
    auto* renew = new CommonButton(ctx_, CommonButton::Kind::text, l.ztPendingCancelAndNew());
    renew->setObjectName(QStringLiteral("pendingCancelAndNew"));
    auto* pay = new CommonButton(ctx_, CommonButton::Kind::filled, l.ztPendingContinuePay());
    pay->setObjectName(QStringLiteral("pendingPay"));
    auto* dialog = new CommonDialog(ctx_, l.ztPendingOrderTitle(), text, {back, renew, pay});
    dialog->setObjectName(QStringLiteral("pendingOrderDialog"));
    // The choice travels through the dialog as a plain int, which show<int> hands back below; the
    // three handlers must therefore close with values of PendingChoice.
    connect(back, &QAbstractButton::clicked, dialog,
            [dialog] { dialog->close(QVariant(int(PendingChoice::none))); });
    connect(renew, &QAbstractButton::clicked, dialog,
            [dialog] { dialog->close(QVariant(int(PendingChoice::cancelledOld))); });
    connect(pay, &QAbstractButton::clicked, dialog,
            [dialog] { dialog->close(QVariant(int(PendingChoice::payOld))); });
    auto asking = CommonDialog::show<int>(ctx_, dialog);
    const std::optional<int> answer = co_await std::move(asking);
    // A dialog closed without one of the buttons has no answer and counts as going back.
    if (!self || !answer) co_return PendingChoice::none;
    if (*answer == int(PendingChoice::payOld)) {
        // Amount, title and trade number come from the old order, not from the plan just chosen.
        auto presenting = ZentorraPayment::present(
            ctx_, this,
            [self]() -> QCoro::Task<void> {
                if (!self) co_return;
                auto finishing = self->afterPaid();
                co_await std::move(finishing);
            },
            old.amountCents, old.planName + QStringLiteral("  ") + old.amountText(), old.tradeNo,
            balanceCents_);
        co_await std::move(presenting);
        co_return PendingChoice::payOld;
    }
    if (*answer != int(PendingChoice::cancelledOld)) co_return PendingChoice::none;
    bool cancelled = false;
    {
        ZentorraBlockingProgress blocking(ctx_, l.ztPlacingOrder());
        auto cancelling = shop->cancelOrder(old.tradeNo);
        cancelled = co_await std::move(cancelling);
    }
    if (!self) co_return PendingChoice::none;
    if (cancelled) co_return PendingChoice::cancelledOld;
    toast(ctx_.l10n().ztCancelOldOrderFailed());
    co_return PendingChoice::none;
}

// Brings the app up to date after a payment, for a new order as well as for an old one. The
// context is held in a local reference, so the session steps can go on when the page is destroyed
// between them.
QCoro::Task<void> ZentorraShopPage::afterPaid() {
    QPointer<ZentorraShopPage> self(this);
    ViewContext& ctx = ctx_;
    // Each step runs whatever the one before it did; failures are only logged.
    if (SessionPort* session = ctx.ports().session) {
        // The two calls have separate try blocks, so a failed account refresh does not keep the
        // paid subscription from being imported.
        try {
            auto refreshing = session->refreshUser();
            co_await std::move(refreshing);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("account refresh after payment failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::warning);
        }
        try {
            auto importing = session->importSubscription();
            co_await std::move(importing);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("subscription import after payment failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::warning);
        }
    }
    // From here on the page itself is used, so its being alive is tested only now and not between
    // the session steps.
    if (!self) co_return;
    auto loading = load();
    co_await std::move(loading);
    if (!self) co_return;
    // A shop pushed as a page closes; as a page of the navigation it stays.
    if (Navigator* nav = Navigator::of(self); nav && nav->canPop()) nav->pop();
}

} // namespace qv
