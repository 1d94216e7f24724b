#pragma once
// Layer: gui.

// The one card of the interface and what shares its look: CommonCard (a pressable card in a filled or plain
// look, with selected and warning states, an optional header and an entrance motion), its header InfoHeader,
// the round check badge SelectIcon, the entrance FadeScaleEnterBox, the navigation row MoreActionButton and
// the two option cards of the style settings.

#include "enum/enum.h"

#include <QAbstractButton>
#include <QColor>
#include <QGraphicsEffect>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace qv {

class Clock;
class Theme;
class ViewContext;

// A fresh identifier: the time in microseconds followed by 8 random lower-case letters.
QString freshElementId(const Clock& clock);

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

class InfoHeader;

// Draws its widget faded and scaled about an origin (a fraction of its size) and shifted; entrance motion
// that covers the widget and all its children.
class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleFadeEffect(QObject* parent = nullptr);
    void set(qreal opacity, qreal scale, QPointF origin = {0.5, 0.5}, QPointF shift = {});

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1, scale_ = 1;
    QPointF origin_{0.5, 0.5}, shift_;
};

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

// The header row of a card: the info's icon and label (one line, cut with an ellipsis and then shown whole
// as a tooltip) at the start, the actions at the end.
class InfoHeader : public QWidget {
    Q_OBJECT
public:
    InfoHeader(ViewContext& ctx, Info info, QList<QWidget*> actions = {},
               std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    void setInfo(Info info);
    const Info& info() const { return info_; }
    // The padding in use: the given one or the shared card padding, 8 (mAp) less at top and bottom with
    // actions.
    QMargins effectivePadding() const;
    // Whether the label is cut at the current width.
    bool isLabelCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void relayout();
    QRect labelArea() const;
    int rowHeight() const;

    ViewContext& ctx_;
    Info info_;
    QList<QPointer<QWidget>> actions_;
    std::optional<QMargins> padding_;
    QWidget* actionBox_ = nullptr;
    QHBoxLayout* actionLayout_ = nullptr;
};

// A check mark in a circle of the inverse primary colour; a colour change of the theme fades over 200 ms.
class SelectIcon : public QWidget {
    Q_OBJECT
public:
    explicit SelectIcon(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    QColor fill_;
    QVariantAnimation anim_;
};

// The entrance of a card: over 300 ms its opacity rises over the first 30 % and its scale grows from 0.7 to
// 1.0 on the decelerating curve. Plays once, when the target is first shown; not at all while the window is
// not being drawn.
class FadeScaleEnterBox : public QObject {
    Q_OBJECT
public:
    FadeScaleEnterBox(ViewContext& ctx, QWidget* target);
    static qreal opacityAt(qreal t);
    static qreal scaleAt(qreal t);
    bool isRunning() const { return anim_.state() == QAbstractAnimation::Running; }
    bool hasPlayed() const { return played_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void start();
    void apply(qreal t);

    ViewContext& ctx_;
    QPointer<QWidget> target_;
    QPointer<QGraphicsEffect> effect_;
    QVariantAnimation anim_;
    bool played_ = false;
};

// A card-shaped navigation row: the label and a trailing icon (a forward arrow when none).
class MoreActionButton : public QWidget {
    Q_OBJECT
public:
    MoreActionButton(ViewContext& ctx, QString label, std::function<void()> onPressed,
                     QString trailingIcon = {}, QWidget* parent = nullptr);
    CommonCard* card() const { return card_; }
    void setLabel(const QString& label);

private:
    CommonCard* card_ = nullptr;
    class Row;
    Row* row_ = nullptr;
};

// The option cards of the style settings: a plain card showing an info (icon, label) or a text, with the
// selected look when selected.
class SettingInfoCard : public CommonCard {
    Q_OBJECT
public:
    SettingInfoCard(ViewContext& ctx, Info info, bool isSelected, std::function<void()> onPressed,
                    QWidget* parent = nullptr);
    void setInfo(Info info);
};

class SettingTextCard : public CommonCard {
    Q_OBJECT
public:
    SettingTextCard(ViewContext& ctx, QString text, bool isSelected, std::function<void()> onPressed,
                    QWidget* parent = nullptr);
    void setCardText(const QString& text);
};

// An icon glyph at a size, in the icon colour of the card it lies in (on-surface variant outside a card).
class CardIcon : public QWidget {
    Q_OBJECT
public:
    CardIcon(ViewContext& ctx, QString glyph, qreal size = 20, QWidget* parent = nullptr);
    void setGlyph(const QString& glyph);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    ViewContext& ctx_;
    QString glyph_;
    qreal size_;
};

} // namespace qv
