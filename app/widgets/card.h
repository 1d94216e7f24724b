#pragma once

// The one card of the interface: CommonCard (a pressable card in a filled or plain look, with selected and
// warning states, an optional header and an entrance motion), the info of its header and its look.

#include "enum/enum.h"

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qv {

class Theme;
class ViewContext;
class InfoHeader;

// A card header's label and icon glyph (empty: no icon).
struct Info {
    QString label;
    QString icon;
    bool operator==(const Info&) const = default;
};

// The shared padding of card headers and card contents.
QMargins baseInfoEdgeInsets(const Theme& theme);

// A rounded superellipse: corners that ease into the straight edges instead of meeting them as circle arcs.
QPainterPath squirclePath(const QRectF& rect, qreal radius);

// How a card of a type and state is drawn. Pure, so that every combination can be checked.
struct CardLook {
    QColor background;
    QColor foreground;
    QColor icon;
    std::optional<QColor> border; // width 1
};
CardLook cardLook(const Theme& theme, CommonCardType type, bool selected, bool warning, bool active);
// The outline of one row in a painted group of rows: the group's outer corners round `radius`, the inner
// square.
QPainterPath groupRowPath(const QRectF& r, qreal radius, bool first, bool last);
// One row's card in a painted group of rows (the lists of the input pages and of rules): the group's outer
// corners round 24, the inner ones square; the face of its look, the hover veil, the look's border and, when
// a row follows, the divider below it. The painter must be antialiased.
void paintGroupRowCard(QPainter& p, const Theme& theme, const QRect& card, const CardLook& look, bool hovered,
                       bool first, bool last);
// The round check box at the end of a selectable row of such a group.
void paintGroupRowCheck(QPainter& p, const Theme& theme, const QRectF& box, bool selected);
class InfoHeader;
class CommonCard : public QAbstractButton {
    Q_OBJECT
public:
    using Shape = std::function<QPainterPath(const QRectF&)>;

    explicit CommonCard(ViewContext& ctx, QWidget* parent = nullptr);
    CommonCard(ViewContext& ctx, CommonCardType type, QWidget* parent = nullptr);

    void setType(CommonCardType type);
    CommonCardType type() const { return type_; }
    // The content; the card takes it and drops the one it had.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    // Without an action the card does not react to presses (nor take focus).
    void setOnPressed(std::function<void()> onPressed);
    bool isPressable() const { return bool(onPressed_); }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setWarning(bool warning);
    bool isWarning() const { return warning_; }
    // Drawn over the whole card while it is selected; the card takes it.
    void setSelectOverlay(QWidget* overlay);
    QWidget* selectOverlay() const { return overlay_; }
    // A header above the content; none removes it.
    void setInfo(std::optional<Info> info);
    InfoHeader* header() const { return header_; }
    void setPadding(QMargins padding);
    void setRadius(qreal radius);
    // The outline; none gives a rounded superellipse of the radius.
    void setShape(Shape shape);
    // Plays the entrance once, when the card is first shown.
    void setEnterAnimation(bool enter);

    // Hovered, focused or pressed.
    bool isActive() const;
    // The look of the current state.
    CardLook look() const;
    QPainterPath outline() const;

    // The card that w lies in (w itself when it is one), or none.
    static CommonCard* enclosing(const QWidget* w);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void applyLook();
    void placeOverlay();

    ViewContext& ctx_;
    CommonCardType type_ = CommonCardType::filled;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> child_;
    QPointer<QWidget> overlay_;
    InfoHeader* header_ = nullptr;
    std::function<void()> onPressed_;
    bool selected_ = false;
    bool warning_ = false;
    bool hovered_ = false;
    qreal radius_ = 14;
    Shape shape_;
    QMargins padding_;
};

} // namespace qv
