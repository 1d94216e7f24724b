#pragma once

// Anchored overflow menus: CommonPopupBox owns the anchor and opens the pop-up on the window's overlay host,
// CommonPopupRoute places it beside its anchor (following the anchor while the window changes) and animates
// it, and CommonPopupMenu is the menu card with its rows, danger rows and one-level-at-a-time sub-menus.

#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace qv {

class AnimatedCrossSlide;
class ViewContext;

struct PopupMenuItemData {
    QString label;
    std::function<void()> onPressed;
    QString icon; // a glyph of the icon font; empty for none
    bool danger = false;
    QList<PopupMenuItemData> subItems;
    // A row can be pressed when it opens a sub-menu or has an action.
    bool enabled() const { return !subItems.isEmpty() || bool(onPressed); }
};

// Where a pop-up of size popup goes in an area: its right edge 48 right of the anchor and its top 8 above
// it, kept 16 inside the right and bottom edges; one larger than the area starts at the area's start.
QPoint placePopup(QPoint anchor, QSize popup, QSize area);

class PopupMenuRow : public QAbstractButton {
    Q_OBJECT
public:
    PopupMenuRow(ViewContext& ctx, PopupMenuItemData item, QWidget* parent = nullptr);
    const PopupMenuItemData& item() const { return item_; }
    QColor foreground() const;
    QColor background() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    PopupMenuItemData item_;
};

// One list of rows and, over it, the sub-menu of the row last opened (with a back button and its title).
class PopupMenuItems : public QWidget {
    Q_OBJECT
public:
    PopupMenuItems(ViewContext& ctx, QList<PopupMenuItemData> items, QWidget* parent = nullptr);
    bool isShowingSubMenu() const { return showing_; }
    PopupMenuItems* subMenu() const { return sub_; }
    QList<PopupMenuRow*> rows() const { return rows_; }
    // Back from the sub-menu to this list.
    void back();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A row without sub-items was pressed: the pop-up closes, then the action runs.
    void chosen(const PopupMenuItemData& item);
    void sizeChanging();

protected:
    void resizeEvent(QResizeEvent* e) override;

    bool event(QEvent* e) override;

private:
    void openSub(const PopupMenuItemData& item);
    // Takes the size the cross slide wants now.
    void fit();

    ViewContext& ctx_;
    QWidget* main_ = nullptr;
    PopupMenuItems* sub_ = nullptr;
    AnimatedCrossSlide* slide_ = nullptr;
    QList<PopupMenuRow*> rows_;
    bool showing_ = false;
};

// The menu card: the rows on the surface-container colour, a squircle of radius 14 with a shadow.
class CommonPopupMenu : public QWidget {
    Q_OBJECT
public:
    CommonPopupMenu(ViewContext& ctx, QList<PopupMenuItemData> items, QWidget* parent = nullptr);
    PopupMenuItems* items() const { return items_; }
    QSize sizeHint() const override;

signals:
    void chosen(const PopupMenuItemData& item);
    void sizeChanging();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ViewContext& ctx_;
    PopupMenuItems* items_ = nullptr;
};

// The layer of one opened pop-up: transparent, closed by a press outside, Esc, or a chosen row; it fades,
// scales from its top-right corner and slides down 2 % of its height over 250 ms, both ways.
class CommonPopupRoute : public OverlayLayer {
    Q_OBJECT
public:
    // anchor: where the pop-up hangs, in the coordinates of the host, computed again by anchorFn whenever
    // the window or the anchor moves.
    CommonPopupRoute(ViewContext& ctx, QWidget* popup, std::function<QPoint()> anchorFn);
    QString id() const { return id_; }
    QWidget* popup() const { return popup_; }
    // Closes with the reverse motion.
    void closeAnimated(std::optional<QVariant> result = std::nullopt);
    // Places the pop-up again for the current anchor.
    void follow();
    qreal motion() const { return value_; }
    bool isLeaving() const { return leaving_ || isClosing(); }

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply(qreal v);

    QString id_;
    QWidget* frame_ = nullptr;
    QPointer<QWidget> popup_;
    std::function<QPoint()> anchorFn_;
    QVariantAnimation anim_;
    qreal value_ = 0;
    bool leaving_ = false;
};

// The anchor of a pop-up. targetBuilder gets the open operation (taking an offset added to the anchor) and
// makes the anchor element; popupBuilder makes the pop-up afresh at each opening.
class CommonPopupBox : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(QPoint offset)>;
    CommonPopupBox(ViewContext& ctx, std::function<QWidget*(Open open)> targetBuilder,
                   std::function<QWidget*()> popupBuilder, QWidget* parent = nullptr);
    ~CommonPopupBox() override;

    void open(QPoint offset = {});
    bool isOpen() const { return open_; }
    // The anchor in the coordinates of the overlay host: the box's top-left plus the tap offset.
    QPoint anchor() const;
    CommonPopupRoute* route() const { return route_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QCoro::Task<void> run(CommonPopupRoute* route);
    void watchAncestors();

    ViewContext& ctx_;
    std::function<QWidget*()> popupBuilder_;
    QWidget* target_ = nullptr;
    QPoint offset_;
    bool open_ = false;
    QPointer<CommonPopupRoute> route_;
    QList<QPointer<QWidget>> watched_;
};

} // namespace qv
