/*
 * Builds the page that lists an account's orders, with the cards and badges it is made of. load()
 * marks the page busy, awaits the port's answer and stores it, and render() rebuilds the body from
 * loading_ and orders_ alone, so state has to be set before render() runs. A card with status 0
 * has two buttons that call back into the page: continuePay() hands the order to the payment
 * sheet, and cancel() asks first, then cancels and reloads. Work that resumes after a wait checks
 * a QPointer before it touches the page.
 */
#include "zentorra/ui/zentorra_orders.h"

#include "l10n/app_localizations.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_overlay.h"
#include "zentorra/ui/zentorra_payment.h"
#include "zentorra/ui/zentorra_port.h"
#include "zentorra/ui/zentorra_shop_parts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kOrdersReceiptGlyph = 0xe8b0;

// The rounded status badge: the status colour on itself at 15 %.
class OrderBadge : public QWidget {
public:
    OrderBadge(ViewContext& ctx, int status, QWidget* parent = nullptr)
        : QWidget(parent), ctx_(ctx), status_(status) {
        setObjectName(QStringLiteral("orderBadge"));
        // sizeHint() depends on the theme's font, so a theme change needs a new layout pass as
        // well as a repaint.
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    // The wording belongs to ZentorraOrder::statusText(), so a throwaway order carrying just the
    // status is built to ask for it.
    QString text() const {
        ZentorraOrder o;
        o.status = status_;
        return o.statusText();
    }
    QSize sizeHint() const override {
        // Fractional text metrics are rounded up so that no edge is clipped, then 8 px are added
        // left and right and 3 px above and below. Text of 41.3 by 14.2 gives 58 by 21.
        const QFontMetricsF m(badgeFont());
        return {int(std::ceil(m.horizontalAdvance(text()))) + 16, int(std::ceil(m.height())) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = ZentorraOrdersPage::statusColor(ctx_.theme(), status_);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 6, 6);
        QColor back = c;
        back.setAlphaF(0.15);
        p.fillPath(box, back);
        p.setFont(badgeFont());
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Shared by sizeHint() and paintEvent(): measuring in one font and drawing in another would
    // clip the text.
    QFont badgeFont() const {
        QFont f = ctx_.theme().font(TextStyle::labelSmall);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    ViewContext& ctx_;
    int status_;
};

// One order on its flat card.
class OrderCard : public QWidget {
public:
    OrderCard(ViewContext& ctx, const ZentorraOrder& order, ZentorraOrdersPage* page) : ctx_(ctx) {
        setObjectName(QStringLiteral("orderCard"));
        // All cards have the same object name; this property tells them apart.
        setProperty("tradeNo", order.tradeNo);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(8);
        auto* top = new QHBoxLayout;
        auto* name = new ZentorraLabel(ctx, TextStyle::titleSmall, SchemeRole::onSurface, order.planName);
        name->setObjectName(QStringLiteral("orderPlan"));
        name->setWeight(QFont::DemiBold);
        top->addWidget(name, 1);
        auto* amount =
            new ZentorraLabel(ctx, TextStyle::titleSmall, SchemeRole::onSurface, order.amountText());
        amount->setObjectName(QStringLiteral("orderAmount"));
        amount->setWeight(QFont::DemiBold);
        top->addWidget(amount);
        col->addLayout(top);
        auto* mid = new QHBoxLayout;
        mid->addWidget(new OrderBadge(ctx, order.status));
        mid->addStretch(1);
        auto* date = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                       ZentorraOrdersPage::dateText(order.placedAt));
        date->setObjectName(QStringLiteral("orderDate"));
        mid->addWidget(date);
        col->addLayout(mid);
        // An order without a number gets no line at all instead of a label with a blank in it.
        if (!order.tradeNo.isEmpty()) {
            auto* no = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                         ctx.l10n().ztOrderNoWith(order.tradeNo));
            no->setObjectName(QStringLiteral("orderNo"));
            no->setTextInteractionFlags(Qt::TextSelectableByMouse);
            col->addWidget(no);
        }
        // Status 0 is the one status with actions; cards of any other status end above this row.
        if (order.status == 0) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* pay = new CommonButton(ctx, CommonButton::Kind::filled, ctx.l10n().ztContinuePayment());
            pay->setObjectName(QStringLiteral("orderPay"));
            pay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto* cancel = new CommonButton(ctx, CommonButton::Kind::outlined, ctx.l10n().ztCancelOrder());
            cancel->setObjectName(QStringLiteral("orderCancel"));
            QPointer<ZentorraOrdersPage> p(page);
            // The order is captured by value because load() replaces the page's list, and a
            // reference into it would dangle. The page is held weakly, and a click after its end
            // does nothing.
            connect(pay, &QAbstractButton::clicked, this, [p, order] {
                if (p) runForView(p->continuePay(order), p, std::function<void()>{});
            });
            connect(cancel, &QAbstractButton::clicked, this, [p, order] {
                if (p) runForView(p->cancel(order), p, std::function<void()>{});
            });
            row->addWidget(pay, 1);
            row->addWidget(cancel);
            col->addLayout(row);
        }
        // paintEvent() reads the colour afresh, so a repaint is enough here. qOverload picks the
        // update() without arguments.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(box, ctx_.theme().color(SchemeRole::surfaceContainerHighest));
    }

private:
    ViewContext& ctx_;
};

// A centred icon over a centred line: the empty and the signed-out face of a list.
QWidget* ordersHint(ViewContext& ctx, char16_t glyph, const QString& text, const QString& name) {
    // Created without a parent: the layout the caller adds it to takes it over. The equal
    // stretches at both ends keep icon and text in the middle.
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    auto* icon =
        new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, QString(QChar(glyph)));
    icon->setIconSize(48);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* line = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, text);
    line->setObjectName(QStringLiteral("hintText"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    col->addWidget(line);
    col->addStretch(1);
    return w;
}

} // namespace

ZentorraOrdersPage::ZentorraOrdersPage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraOrdersPage"));
    const ZoxLoadingPage frame = zoxLoadingPage(
        ctx, this, QStringLiteral("ordersRefresh"), [this] { return ctx_.l10n().ztMyOrders(); },
        [this] { runForView(load(), this, std::function<void()>{}); });
    // render() uses refresh_ and bodyBox_, so these must be set before the retranslate hook and
    // the first load below.
    bar_ = frame.bar;
    refresh_ = frame.refresh;
    body_ = frame.body;
    bodyBox_ = frame.bodyBox;
    // Cards and hints take their texts when they are built, so a language change means building
    // them again.
    onRetranslate(ctx, this, [this] { render(); });
    runForView(load(), this, std::function<void()>{});
}

void ZentorraOrdersPage::open(ViewContext& ctx, QWidget* from) {
    auto pushing = pushPage(ctx, from, new ZentorraOrdersPage(ctx));
    Q_UNUSED(pushing);
}

// Ends with loading_ false on each path where the page survives; otherwise the ring would stay and
// the refresh button would remain disabled.
QCoro::Task<void> ZentorraOrdersPage::load() {
    QPointer<ZentorraOrdersPage> self(this);
    loading_ = true;
    render();
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (!token || !port) {
        loading_ = false;
        render();
        co_return;
    }
    auto listing = port->fetchOrders(*token);
    QList<ZentorraOrder> list = co_await std::move(listing);
    // The page may have been closed during the request, and then not even loading_ may be written.
    if (!self) co_return;
    orders_ = std::move(list);
    loading_ = false;
    render();
}

// The order comes by value, so it lives in the coroutine's frame and survives the waits even when
// load() replaces orders_.
QCoro::Task<void> ZentorraOrdersPage::cancel(ZentorraOrder order) {
    QPointer<ZentorraOrdersPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztCancelOrder(), l.ztCancelOrderConfirm(order.planName), l.ztBack(),
                                  l.ztCancelOrder(), QStringLiteral("cancelOrderDialog"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    // Read after the dialog, not before it, since the session can change while the question is
    // open.
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (!token || !port) co_return;
    auto cancelling = port->cancelOrder(*token, order.tradeNo);
    const bool ok = co_await std::move(cancelling);
    if (!self) co_return;
    zentorraToast(ctx_, ok ? ctx_.l10n().ztOrderCancelledToast() : ctx_.l10n().ztCancelFailedRetry());
    // After a failure the list is left alone, so the card keeps its buttons for another try.
    if (ok) {
        auto loading = load();
        co_await std::move(loading);
    }
}

QCoro::Task<void> ZentorraOrdersPage::continuePay(ZentorraOrder order) {
    QPointer<ZentorraOrdersPage> self(this);
    // Run by the payment part, perhaps after this page has gone, hence the weak pointer in the
    // capture. The capture is read only before the co_await, so nothing depends on the lambda
    // object once the coroutine is suspended.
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

// The two fixed colours are the same in every theme. QColor ignores the leading FF of such a value
// and makes the colour opaque; OrderBadge sets its own alpha for the fill.
QColor ZentorraOrdersPage::statusColor(const Theme& theme, int status) {
    switch (status) {
    case 0:
    case 1:
        return QColor(0xFFF59E0B);
    case 3:
        return QColor(0xFF16A34A);
    default:
        return theme.color(SchemeRole::onSurfaceVariant);
    }
}

// Qt counts in milliseconds, hence the factor. 1700000000 gives "2023-11-14 22:13" where local
// time is UTC; without the first test 0 would show a date around the start of 1970.
QString ZentorraOrdersPage::dateText(qint64 seconds) {
    if (seconds == 0) return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void ZentorraOrdersPage::render() {
    refresh_->setEnabled(!loading_);
    // takeAt() hands over the layout item but not its widget, so both are disposed of here; a
    // stretch has no widget. deleteLater() lets a widget whose handler is still running finish
    // first.
    while (QLayoutItem* item = bodyBox_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (loading_) {
        auto* ring = new CommonCircleLoading(ctx_);
        ring->setObjectName(QStringLiteral("ordersLoading"));
        ring->setFixedSize(32, 32);
        bodyBox_->addStretch(1);
        bodyBox_->addWidget(ring, 0, Qt::AlignCenter);
        bodyBox_->addStretch(1);
        return;
    }
    if (orders_.isEmpty()) {
        bodyBox_->addWidget(
            ordersHint(ctx_, kOrdersReceiptGlyph, ctx_.l10n().ztNoOrders(), QStringLiteral("ordersEmpty")));
        return;
    }
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(16, 12, 16, 16);
    cards->setSpacing(10);
    for (const ZentorraOrder& o : orders_)
        cards->addWidget(new OrderCard(ctx_, o, this));
    // Takes the spare height, so a few cards stay at the top instead of spreading out.
    cards->addStretch(1);
    auto* scroll = new ZentorraFitScroll(list);
    scroll->setObjectName(QStringLiteral("ordersList"));
    bodyBox_->addWidget(scroll);
}

void ZentorraOrdersPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
