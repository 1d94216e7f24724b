#pragma once
// Layer: gui.

// The account's orders as the service lists them: an unpaid one can be paid (through the payment sheet) or
// cancelled. The page holds the list only while it is shown.

#include "zentorra/zentorra_records.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace qv {

class AppBar;
class CommonIconButton;
class Theme;
class ViewContext;

class ZentorraOrdersPage : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraOrdersPage(ViewContext& ctx, QWidget* parent = nullptr);
    // Pushes a new page over from's page.
    static void open(ViewContext& ctx, QWidget* from);

    bool loading() const { return loading_; }
    const QList<ZentorraOrder>& orders() const { return orders_; }
    CommonIconButton* refreshButton() const { return refresh_; }

    QCoro::Task<void> load();
    QCoro::Task<void> cancel(ZentorraOrder order);
    QCoro::Task<void> continuePay(ZentorraOrder order);

    // The badge colour of a status: amber for awaiting payment and activating, green for completed, the
    // muted text colour for the rest.
    static QColor statusColor(const Theme& theme, int status);
    // Local "yyyy-MM-dd HH:mm" of epoch seconds; empty for 0.
    static QString dateText(qint64 seconds);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void render();

    ViewContext& ctx_;
    bool loading_ = true;
    QList<ZentorraOrder> orders_;
    AppBar* bar_;
    CommonIconButton* refresh_;
    QWidget* body_;
    QVBoxLayout* bodyBox_;
};

} // namespace qv
