#pragma once

// The storefront of the service: the balance, the way to the orders, and the plans the account can buy with
// their billing periods. Choosing a period places the order (with the recovery from an active plan or an
// unpaid order) and hands it to the payment; after a payment the account and its subscription are read
// again and the shop reloads.

#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace qv {

class AppBar;
class CommonIconButton;
class ShopPort;
class ViewContext;
class ZentorraLabel;

// The first two plain lines of a plan description given as HTML or Markdown; none when nothing is left.
std::optional<QString> zentorraPlanSubtitle(const std::optional<QString>& content);

// The plan cards in one column below 760 pixels of width, in two from 760 up, 14 pixels apart.
class ZentorraPlanGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 14, kTwoColumnsFrom = 760;
    explicit ZentorraPlanGrid(QWidget* parent = nullptr);
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return cards_; }
    static int columnsFor(int width) { return width >= kTwoColumnsFrom ? 2 : 1; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget*> cards_;
};

// A wrapping row of pills; the first item may be plain bold text (a plan's name before its badges).
class ZentorraChipRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { title, recommended, badge, tag };
    struct Item {
        QString text;
        Kind kind;
        bool operator==(const Item&) const = default;
    };
    ZentorraChipRow(ViewContext& ctx, QList<Item> items, QWidget* parent = nullptr);
    const QList<Item>& items() const { return items_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout(w).second; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont fontOf(Kind kind) const;
    std::pair<QList<QRectF>, int> layout(int width) const;
    ViewContext& ctx_;
    QList<Item> items_;
};

class ZentorraShopPage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraShopPage(ViewContext& ctx, QWidget* parent = nullptr);
    // The account's balance through the shop's port: none while signed out, without a port, or when it could
    // not be read.
    static QCoro::Task<std::optional<qint64>> readBalance(ViewContext& ctx);

    const std::optional<QString>& error() const { return error_; }
    const QList<ZentorraPlan>& plans() const { return plans_; }
    // The balance last read, none while it never was.
    std::optional<qint64> balanceCents() const { return balanceCents_; }
    ZentorraPlanGrid* grid() const { return grid_; }
    // The period sheet that is open, if any.
    QWidget* periodSheet() const { return periodSheet_; }

    QCoro::Task<void> load();
    void openPlanSheet(const ZentorraPlan& plan);
    QCoro::Task<void> placeOrder(ZentorraPlan plan, ZentorraPlanPeriod period);

private:
    // What one load read: the plans, and the balance (none when it could not be read).
    // The plans and the balance, each as it was read; the read of both fails only where a call raised.
    struct Read {
        Outcome<QList<ZentorraPlan>> plans;
        std::optional<qint64> balance;
    };
    static QCoro::Task<Outcome<Read>> read(ViewContext& ctx, ShopPort* shop);
    enum class PendingChoice { none, payOld, cancelledOld };
    QCoro::Task<std::optional<QString>> createOrderWithRecovery(ZentorraPlan plan, ZentorraPlanPeriod period);
    QCoro::Task<bool> confirmReplace(QString message);
    QCoro::Task<PendingChoice> resolvePendingOrder(ZentorraOrder old);
    QCoro::Task<void> afterPaid();
    void toast(const QString& text);
    void render();
    QWidget* planCard(const ZentorraPlan& plan);
    QWidget* periodCard(const ZentorraPlan& plan, const ZentorraPlanPeriod& period);

    std::optional<QString> error_;
    bool failed_ = false; // the last load failed (error_ says how)
    QList<ZentorraPlan> plans_;
    std::optional<qint64> balanceCents_;
    ZentorraLabel* balance_;
    ZentorraLabel* heading_;
    QWidget* area_;
    QVBoxLayout* areaBox_;
    ZentorraPlanGrid* grid_ = nullptr;
    QPointer<QWidget> periodSheet_;
};

} // namespace qv
