#pragma once

// The routing cards: smart routing or all traffic through one route, as rows or as two segments, with a
// notice on every switch into global mode.

#include "enum/enum.h"
#include "widgets/dashboard_card.h"

#include <QColor>

#include <memory>

namespace qv {

// How the cards change the routing: the outbound mode, the two transports and the exit-address check.
class ModeActions {
public:
    virtual ~ModeActions() = default;
    virtual void changeMode(Mode next) = 0;
    // The dialog that explains global mode.
    virtual void showGlobalNotice() = 0;
    // The transports the user switches: false, with a notice and nothing stored, when the change would
    // leave neither TUN nor the system proxy on.
    virtual bool setEnhancedByUser(bool on) = 0;
    virtual bool setSystemProxyByUser(bool on) = 0;
    // A new exit-address check when the last one ended without an address.
    virtual void tryCheckIp() = 0;
};

// The routing changes through the modes port of ctx.ports() (nothing without one); the notice through the
// window's message dialog.
std::shared_ptr<ModeActions> defaultModeActions(ViewContext& ctx);

// Shows the global notice only on a switch into global mode from another mode. True when it showed.
bool showGlobalModeNoticeIfNeeded(ModeActions& actions, Mode previous, Mode next);

class OutboundMode : public DashboardCard {
    Q_OBJECT
public:
    OutboundMode(ViewContext& ctx, std::shared_ptr<ModeActions> actions = {}, QWidget* parent = nullptr);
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
    std::shared_ptr<ModeActions> actions_;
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
    OutboundModeV2(ViewContext& ctx, std::shared_ptr<ModeActions> actions = {}, QWidget* parent = nullptr);
    Mode mode() const { return mode_; }
    CommonTabBar* tabBar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply();
    void place();
    std::shared_ptr<ModeActions> actions_;
    CommonTabBar* bar_;
    Mode mode_ = Mode::rule;
};

} // namespace qv
