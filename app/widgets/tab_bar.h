#pragma once

// A sliding segmented control: equal-width segments with a rounded thumb under the selected one that glides
// on a spring. The owner keeps the selected value: a tap only reports the value picked (the thumb moves when
// the owner passes it back), while a drag that started on the thumb moves it at once, segment by segment.

#include "widgets/motion.h"

#include <QColor>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qv {

class ViewContext;

// The width of every segment for n segments between a minimum and a maximum width; separators take 1 each.
double tabSegmentWidth(double minWidth, double maxWidth, int n, double widestLabel);
// The segment under x for segments of a width with 1-wide separators: the first whose right edge is at or
// beyond x, the last beyond the end; mirrored for right-to-left.
int tabSegmentAt(double x, double segmentWidth, int n, bool rightToLeft);

class CommonTabBar : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QVariant value;
        QString label;
    };
    explicit CommonTabBar(ViewContext& ctx, QWidget* parent = nullptr);
    ~CommonTabBar() override;

    void setChoices(const QList<Choice>& choices);
    // The owner's selected value; the thumb slides to it unless a drag on the thumb is in progress.
    void setSelected(const std::optional<QVariant>& value);
    void setThumbColor(const QColor& c);
    // The owner's label look: a font in place of the default one, the selected segment's label colour, and
    // a segment height in place of the font's.
    void setLabelFont(const std::optional<QFont>& font);
    void setSelectedLabelColor(const std::optional<QColor>& c);
    void setSegmentHeight(std::optional<int> height);
    std::function<void(const QVariant&)> onChanged;

    int highlightedIndex() const { return highlighted_; }
    int pressedIndex() const { return pressed_; }
    // The thumb as it is painted now (before the press scale).
    QRectF thumbRect() const;
    bool animating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Segment;
    int indexOf(const std::optional<QVariant>& v) const;
    QFont labelFont(int weight) const;
    double widestLabel() const;
    int controlHeight() const;
    double segmentWidth() const;
    QRectF segmentRect(int index) const;
    int segmentAt(double x) const;
    QRectF targetThumb() const;
    void setHighlighted(int index);
    void setPressed(int index);
    void playThumbScale(bool shrink);
    void refreshSegments();
    void settle();

    // Gesture handlers, named as the recognizers call them.
    void onDown(QPointF pos);
    void onUpdate(QPointF pos);
    void onEnd();
    void onCancel();
    void onTapUp(QPointF pos);

    ViewContext& ctx_;
    QList<Choice> choices_;
    std::optional<QVariant> selected_;
    int highlighted_ = -1;
    int pressed_ = -1;
    bool startedOnSelected_ = false;
    std::optional<QColor> thumbColor_; // none: the scheme's surface, as it is now
    std::optional<QFont> labelFont_;
    std::optional<QColor> selectedLabelColor_;
    std::optional<int> segmentHeight_;

    // The thumb: the slide runs 0..1 on the spring; its rectangle goes from `from` to the target over the
    // part of the run after `fromAt`.
    SpringAnimation* thumbController_;
    std::optional<QRectF> thumbFrom_;
    QRectF thumbTo_;
    double thumbFromAt_ = 0;
    QRectF lastThumb_;
    SpringAnimation* thumbScaleController_;
    double thumbScaleFrom_ = 1, thumbScaleTo_ = 1, thumbScale_ = 1;

    QList<Segment*> segments_;

    // The pointer gesture: down, then either a tap (released before moving past the slop) or a drag.
    bool down_ = false, dragging_ = false;
    QPointF downPos_;
};

} // namespace qv
