#pragma once

// The entrance of a card: fading in and growing, as an effect and the box that plays it once.

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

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

} // namespace qv
