#pragma once

// The account's orders as the service lists them: an unpaid one can be paid (through the payment sheet) or
// cancelled. The page holds the list only while it is shown.

#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

namespace qv {

class Theme;

// One order painted on its flat card: plan and amount, the status badge and the date, the order number when
// there is one, and for an unpaid order the buttons that pay it and cancel it.
class OrderRowPainter : public RowPainter {
    Q_OBJECT
public:
    using Act = std::function<void(const ZentorraOrder&)>;
    OrderRowPainter(ViewContext& ctx, Act onPay, Act onCancel)
        : ctx_(ctx), onPay_(std::move(onPay)), onCancel_(std::move(onCancel)) {}
    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const override;
    bool press(const QModelIndex& index, const QRect& rect, QPoint pos) override;
    // The pay or cancel button of the row in rect; empty when the order has none.
    QRect buttonRect(const QModelIndex& index, const QRect& rect, bool pay) const;

private:
    struct Layout;
    Layout layout(const ZentorraOrder& o, const QRect& row, bool first, bool last) const;
    ViewContext& ctx_;
    Act onPay_, onCancel_;
};

class ZentorraOrdersPage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraOrdersPage(ViewContext& ctx, QWidget* parent = nullptr);

    const QList<ZentorraOrder>& orders() const { return orders_; }
    // The last load's failure, none after one that worked.
    const std::optional<Failure>& failure() const { return failure_; }
    RecordListView* list() const { return list_; }
    // The pay or cancel button of a row, in the list's viewport; empty when the order has none.
    QRect buttonRect(int row, bool pay) const;

    QCoro::Task<void> load();
    QCoro::Task<void> cancel(ZentorraOrder order);
    QCoro::Task<void> continuePay(ZentorraOrder order);

    // The badge colour of a status: amber for awaiting payment and activating, green for completed, the
    // muted text colour for the rest.
    static QColor statusColor(const Theme& theme, int status);
    // The status badge: its colour at 15 % over the card, and its text, the status colour darkened or
    // lightened as far as the contrast of small text asks.
    static QColor statusBadgeColor(const Theme& theme, int status);
    static QColor statusTextColor(const Theme& theme, int status);
    // Local "yyyy-MM-dd HH:mm" of epoch seconds; empty for 0.
    static QString dateText(qint64 seconds);

private:
    void render();

    std::optional<Failure> failure_;
    QList<ZentorraOrder> orders_;
    KeyedListModel<ZentorraOrder>* model_;
    OrderRowPainter* painter_;
    RecordListView* list_;
};

} // namespace qv
