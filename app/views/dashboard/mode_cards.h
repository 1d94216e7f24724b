#pragma once

// The routing cards: smart routing or all traffic through one route, as rows or as two segments, with a
// notice on every switch into global mode.

#include "enum/enum.h"
#include "widgets/dashboard_card.h"

#include <QColor>

#include <memory>

namespace qv {

// The routing cards change the routing through the modes port of ctx.ports() (nothing without one).

// The dialog that explains global mode, through the window's message dialog (nothing without one).
void showGlobalModeNotice(ViewContext& ctx);
// Shows the global notice only on a switch into global mode from another mode. True when it showed.
bool showGlobalModeNoticeIfNeeded(ViewContext& ctx, Mode previous, Mode next);

class OutboundMode : public DashboardCard {
    Q_OBJECT
public:
    explicit OutboundMode(ViewContext& ctx, QWidget* parent = nullptr);
    Mode mode() const { return mode_; }
    // The row of a listed mode, in card coordinates.
    QRect rowRect(Mode m) const;
    // The lines of a row's label: two when it does not fit one.
    int rowLines(Mode m) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void choose(Mode next);
    Mode mode_ = Mode::rule;
    int hoverRow_ = -1;
};

class CommonTabBar;

// The colours of a mode's segment: the thumb and the selected label.
QColor modeThumbColor(const Theme& theme, Mode mode);
QColor modeLabelColor(const Theme& theme, Mode mode);

// The one-row routing card: a segment per listed mode over a strip in the current mode's colour.
class OutboundModeV2 : public DashboardCard {
    Q_OBJECT
public:
    explicit OutboundModeV2(ViewContext& ctx, QWidget* parent = nullptr);
    Mode mode() const { return mode_; }
    CommonTabBar* tabBar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply();
    void place();
    CommonTabBar* bar_;
    Mode mode_ = Mode::rule;
};

} // namespace qv
