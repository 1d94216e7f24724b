/*
 * Paints the account's orders as cards in a list and runs the pay and cancel actions of the unpaid
 * ones. One layout function gives the rectangles for row height, painting, presses and button
 * lookups, so these four agree. load() fills orders_ and the model, then render() chooses between
 * a hint and the list. A press on a card's button is queued and then calls back into the page,
 * which starts a coroutine for it. The page can be destroyed while such a coroutine waits, so
 * cancel() and the payment's completion hold it through a QPointer.
 */
#include "views/shop/zentorra_orders.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/shop/zentorra_payment.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr char16_t kOrdersReceiptGlyph = 0xe8b0;

QFont orderBadgeFont(const Theme& t) {
    QFont f = t.font(TextStyle::labelSmall);
    f.setWeight(QFont::DemiBold);
    return f;
}
QFont orderTitleFont(const Theme& t) {
    QFont f = t.font(TextStyle::titleSmall);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

// Where the parts of one order's card lie in its row: 12 above the first card and 10 above the others, 16
// below the last; inside the card 16 from the sides and 14 from its edges, 8 between its lines.
struct OrderRowPainter::Layout {
    // number stays an empty rectangle unless numbered is set, and pay and cancel do unless payable
    // is set, so callers test the flag before they use one.
    QRectF card, title, badge, info, number, pay, cancel;
    bool numbered = false, payable = false;
};

// Adds up the card's height first, then walks y down the same lines to place them; a line added to
// one part must be added to the other. It reads only the row's left, top and width, so rowHeight()
// can call it before a height is known.
OrderRowPainter::Layout OrderRowPainter::layout(const ZentorraOrder& o, const QRect& row, bool first,
                                                bool last) const {
    const Theme& t = ctx_.theme();
    Layout l;
    l.numbered = !o.tradeNo.isEmpty();
    l.payable = o.status == 0;
    const qreal titleH = t.lineHeight(TextStyle::titleSmall);
    const QFontMetricsF badge(orderBadgeFont(t));
    const qreal badgeH = std::ceil(badge.height()) + 6;
    // The badge and the date share this line, so it is as high as the taller of the two.
    const qreal infoH = std::max(badgeH, t.lineHeight(TextStyle::bodySmall));
    const qreal numberH = t.lineHeight(TextStyle::bodySmall);
    // With a title of 20 and an info line of 22 the card is 78 high; an order number of 16 makes
    // it 102, and the buttons of an unpaid order make it 150.
    qreal h = 14 + titleH + 8 + infoH + 14;
    if (l.numbered) h += 8 + numberH;
    if (l.payable) h += 8 + 40;
    const qreal top = row.top() + (first ? 12 : 10);
    l.card = QRectF(row.left() + 16, top, row.width() - 32, h);
    const qreal left = l.card.left() + 16, width = l.card.width() - 32;
    qreal y = l.card.top() + 14;
    l.title = QRectF(left, y, width, titleH);
    y += titleH + 8;
    // The badge is centred in the info line and is 16 wider than its text, which leaves 8 at each
    // side.
    l.badge = QRectF(left, y + (infoH - badgeH) / 2, std::ceil(badge.horizontalAdvance(o.statusText())) + 16,
                     badgeH);
    l.info = QRectF(left, y, width, infoH);
    y += infoH;
    if (l.numbered) {
        l.number = QRectF(left, y + 8, width, numberH);
        y += 8 + numberH;
    }
    if (l.payable) {
        const AppLocalizations& tx = ctx_.l10n();
        const qreal cancelW = rowButtonWidth(t, tx.ztCancelOrder());
        // Cancel keeps the width its label needs and sits at the right; pay takes the rest less a
        // gap of 10. With 300 inside the card and a cancel button of 90, pay is 200 wide. The
        // lower bound of 0 keeps a narrow row from giving pay a negative width.
        l.cancel = QRectF(left + width - cancelW, y + 8, cancelW, 40);
        l.pay = QRectF(left, y + 8, std::max<qreal>(0, width - cancelW - 10), 40);
    }
    Q_UNUSED(last);
    return l;
}

int OrderRowPainter::rowHeight(const QModelIndex& index, int width) const {
    const ZentorraOrder* o = recordOf<ZentorraOrder>(index);
    if (!o) return 0;
    const bool first = index.row() == 0, last = index.row() == index.model()->rowCount() - 1;
    const Layout l = layout(*o, QRect(0, 0, width, 0), first, last);
    // The row starts at 0 here, so the card's bottom already includes the gap above it. A card 150
    // high needs 162 as the first row, 160 as a later one, and 16 more when it is the last.
    return int(std::ceil(l.card.bottom())) + (last ? 16 : 0);
}

void OrderRowPainter::paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const {
    const ZentorraOrder* o = recordOf<ZentorraOrder>(index);
    if (!o) return;
    const Theme& t = ctx_.theme();
    const AppLocalizations& tx = ctx_.l10n();
    const Layout l = layout(*o, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1);
    QPainterPath card;
    card.addRoundedRect(l.card, 12, 12);
    p.fillPath(card, t.color(SchemeRole::surfaceContainerHighest));
    // The plan name takes the free width, the amount at the end.
    const QFont title = orderTitleFont(t);
    const QFontMetricsF tm(title);
    const QString amount = o->amountText();
    const qreal amountW = std::ceil(tm.horizontalAdvance(amount));
    p.setFont(title);
    p.setPen(t.color(SchemeRole::onSurface));
    p.drawText(l.title, Qt::AlignRight | Qt::AlignVCenter, amount);
    // The name's box ends 12 before the amount, and the elision uses the same width, so a long
    // name never runs into the amount. On a very narrow row that width is negative, hence the
    // bound of 0.
    p.drawText(QRectF(l.title.left(), l.title.top(), l.title.width() - amountW - 12, l.title.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(o->planName, Qt::ElideRight,
                                              std::max(0, int(l.title.width() - amountW - 12))));
    // The status badge: the status colour on itself at 15 %; the date at the end.
    const QColor back = ZentorraOrdersPage::statusBadgeColor(t, o->status);
    const QColor pen = ZentorraOrdersPage::statusTextColor(t, o->status);
    QPainterPath badge;
    badge.addRoundedRect(l.badge, 6, 6);
    p.fillPath(badge, back);
    p.setFont(orderBadgeFont(t));
    p.setPen(pen);
    p.drawText(l.badge, Qt::AlignCenter, o->statusText());
    auditText(p, l.badge, o->statusText(), pen, back);
    p.setFont(t.font(TextStyle::bodySmall));
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    p.drawText(l.info, Qt::AlignRight | Qt::AlignVCenter, ZentorraOrdersPage::dateText(o->placedAt));
    // Drawn with the font and pen that were set for the date.
    if (l.numbered) p.drawText(l.number, Qt::AlignLeft | Qt::AlignVCenter, tx.ztOrderNoWith(o->tradeNo));
    if (l.payable) {
        paintRowButton(p, l.pay, t, RowButtonKind::filled, tx.ztContinuePayment());
        paintRowButton(p, l.cancel, t, RowButtonKind::outlined, tx.ztCancelOrder());
    }
}

// Returns true only when the press hit a button of an unpaid order; a press elsewhere on the card
// is left unhandled. The list's own rectangle of the row must be passed, as the buttons are found
// by laying the row out again.
bool OrderRowPainter::press(const QModelIndex& index, const QRect& rect, QPoint pos) {
    const ZentorraOrder* o = recordOf<ZentorraOrder>(index);
    if (!o) return false;
    const Layout l = layout(*o, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1);
    if (!l.payable) return false;
    const bool pay = l.pay.contains(pos), cancel = l.cancel.contains(pos);
    if (!pay && !cancel) return false;
    // The queued call needs its own copy, because a reload may replace the model's record before
    // the call runs. The painter is the timer's context, so the call is dropped if the painter is
    // destroyed first.
    const ZentorraOrder order = *o;
    // After the press has been handled: the list may change under it.
    QTimer::singleShot(0, this, [this, order, pay] {
        const Act& act = pay ? onPay_ : onCancel_;
        if (act) act(order);
    });
    return true;
}

QRect OrderRowPainter::buttonRect(const QModelIndex& index, const QRect& rect, bool pay) const {
    const ZentorraOrder* o = recordOf<ZentorraOrder>(index);
    if (!o) return {};
    const Layout l = layout(*o, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1);
    if (!l.payable) return {};
    return (pay ? l.pay : l.cancel).toAlignedRect();
}

ZentorraOrdersPage::ZentorraOrdersPage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("orders"), parent) {
    setObjectName(QStringLiteral("zentorraOrdersPage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztMyOrders(); });
    // The painter's callbacks can be invoked from a queued press, so they check that the page
    // still exists.
    QPointer<ZentorraOrdersPage> self(this);
    model_ = new KeyedListModel<ZentorraOrder>(this);
    painter_ = new OrderRowPainter(
        ctx,
        [self](const ZentorraOrder& order) {
            if (self) runForView(self->continuePay(order), self, std::function<void()>{});
        },
        [self](const ZentorraOrder& order) {
            if (self) runForView(self->cancel(order), self, std::function<void()>{});
        });
    list_ = new RecordListView(ctx, model_, painter_);
    setContent(list_);
    // A theme can change the fonts and with them the row heights, so the rows are laid out again
    // and not just repainted.
    connect(&ctx.theme(), &Theme::changed, list_, [this] { list_->doItemsLayout(); });
    // The hints hold translated text and must be built again for a new language. While a load runs
    // this is left out, since the load calls render() as it ends.
    onRetranslate(ctx, this, [this] {
        if (!loading()) render();
        list_->doItemsLayout();
    });
    // Starts only after the model and the list exist, because the end of a load uses both.
    runForView(load(), this, std::function<void()>{});
}

QCoro::Task<void> ZentorraOrdersPage::load() {
    using Orders = QList<ZentorraOrder>;
    return LoadedListPage::load<Orders>(
        [this]() -> std::optional<QCoro::Task<Outcome<Orders>>> {
            ShopPort* shop = ctx_.ports().shop;
            // Without a session or a shop no request is made, and the second callback then gets an
            // empty result.
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !shop) return std::nullopt;
            return shop->loadOrders();
        },
        [this](std::optional<Outcome<Orders>> got) {
            // Each load shows what it got as it ends; a failure keeps the orders shown before, and so does
            // a load with nothing to call.
            if (got && got->ok()) {
                // A good load clears the failure of an earlier one. The order number is the
                // model's key for a record, and orders_ keeps the same list for render() and for
                // the row search in cancel().
                failure_.reset();
                orders_ = std::move(got->value());
                model_->setRecords(orders_, &ZentorraOrder::tradeNo);
            } else if (got) {
                failure_ = got->failure();
            }
            render();
        });
}

// Asks first, then cancels, then reloads. The order is taken by value because it must last through
// all the waits, and self is checked after the question and after the request, before any member
// is touched.
QCoro::Task<void> ZentorraOrdersPage::cancel(ZentorraOrder order) {
    QPointer<ZentorraOrdersPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztCancelOrder(), l.ztCancelOrderConfirm(order.planName), l.ztBack(),
                                  l.ztCancelOrder(), QStringLiteral("cancelOrderDialog"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    ShopPort* shop = ctx_.ports().shop;
    // Checked after the question and not before it, since the session may end while the dialog is
    // open.
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !shop) co_return;
    auto cancelling = shop->cancelOrder(order.tradeNo);
    const bool ok = co_await std::move(cancelling);
    if (!self) co_return;
    if (!ok) {
        zentorraToast(ctx_, ctx_.l10n().ztCancelFailedRetry());
        co_return;
    }
    // The message leaves the order's row in sight, whose status it tells of; the reload keeps the row in
    // its place.
    QRect row;
    // The row is looked up only now, because a reload during the request may have changed the
    // list. If the order is no longer in it, row stays empty.
    for (qsizetype i = 0; i < orders_.size(); ++i)
        if (orders_[i].tradeNo == order.tradeNo) row = list_->visualRect(model_->index(int(i), 0));
    zentorraToast(ctx_, ctx_.l10n().ztOrderCancelledToast(), zentorraClearOf(list_->viewport(), row));
    auto loading = load();
    co_await std::move(loading);
}

// The completion holds the page weakly: the payment runs on after the sheet has closed, and the
// page may be gone when it succeeds. In that case there is nothing to reload.
QCoro::Task<void> ZentorraOrdersPage::continuePay(ZentorraOrder order) {
    QPointer<ZentorraOrdersPage> self(this);
    ZentorraPayment::Completion reload = [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto loading = self->load();
        co_await std::move(loading);
    };
    auto presenting =
        ZentorraPayment::present(ctx_, this, reload, order.amountCents,
                                 order.planName + QStringLiteral("  ") + order.amountText(), order.tradeNo);
    co_await std::move(presenting);
}

QColor ZentorraOrdersPage::statusColor(const Theme& theme, int status) {
    switch (status) {
    case 0:
    case 1:
        return QColor(0xFFF59E0B);
    case 3:
        return QColor(0xFF16A34A);
    // Also takes any status not listed above, so an unknown value still gets a colour.
    default:
        return theme.color(SchemeRole::onSurfaceVariant);
    }
}

QColor ZentorraOrdersPage::statusBadgeColor(const Theme& theme, int status) {
    // The base must stay the colour that paintRow() fills the card with, or the badge no longer
    // looks like a tint of its card.
    return blendColors(theme.color(SchemeRole::surfaceContainerHighest), statusColor(theme, status), 0.15);
}

QColor ZentorraOrdersPage::statusTextColor(const Theme& theme, int status) {
    // The contrast is measured against the badge's fill, which is what lies behind the text, and
    // not against the card.
    return contrastingOn(statusColor(theme, status), statusBadgeColor(theme, status));
}

QString ZentorraOrdersPage::dateText(qint64 seconds) {
    // Zero means that there is no date; without this test it would show as a day around the start
    // of 1970. A value of 86400 gives 1970-01-02 00:00 where local time is UTC.
    if (seconds == 0) return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QRect ZentorraOrdersPage::buttonRect(int row, bool pay) const {
    const QModelIndex index = model_->index(row, 0);
    return painter_->buttonRect(index, list_->visualRect(index), pay);
}

void ZentorraOrdersPage::render() {
    const AppLocalizations& l = ctx_.l10n();
    // With no orders the hint tells a failed load, which can be tried again, from an account
    // without orders. With orders the list stays up after a failure, and the failure's text goes
    // along with it.
    if (orders_.isEmpty()) {
        if (failure_)
            showHint({QStringLiteral("ordersError"), l.ztLoadFailedPullToRetry(), kOrdersReceiptGlyph, true});
        else
            showHint({QStringLiteral("ordersEmpty"), l.ztNoOrders(), kOrdersReceiptGlyph, false});
        return;
    }
    showContent(failure_ ? std::optional<QString>(l.ztLoadFailedPullToRetry()) : std::nullopt);
}

} // namespace qv
