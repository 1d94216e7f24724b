#pragma once

// Switchers that animate from an old child to a new one: cross-fade, fade-through and fade with a turn.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// A box that shows one child and animates (300 ms) from the previous child to the next when the child is
// replaced. Children are placed at the alignment (at their size hint, or filling the box in a direction
// where they expand). The old child is deleted when it is replaced.
class SwitchBox : public QWidget {
    Q_OBJECT
public:
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    bool isSwitching() const { return anim_.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    SwitchBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent);
    // Paints the outgoing and incoming pictures at progress t (0..1).
    virtual void paintSwitch(QPainter& p, double t) = 0;
    // Draws a picture at its place, scaled about its centre and turned (radians) with an opacity.
    void drawPicture(QPainter& p, const QPixmap& pix, const QRect& at, qreal opacity, qreal scale = 1,
                     qreal turn = 0) const;

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

    ViewContext& ctx_;
    QPixmap outgoing_, incoming_;
    QRect outgoingAt_, incomingAt_;

private:
    QRect placeFor(QWidget* w) const;
    void finish();

    Qt::Alignment alignment_;
    QPointer<QWidget> child_;
    QVariantAnimation anim_;
};

// Cross-fade: the incoming child on ease-out, the outgoing one on ease-in.
class FadeBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeBox(ViewContext& ctx, QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

// Fade-through: the outgoing child fades out in the first 30 %, then the incoming one fades in while it
// grows from 92 % to full size.
class FadeThroughBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeThroughBox(ViewContext& ctx, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                            QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

// The incoming child grows from nothing, fades in from 0.6 and turns its last fifth of a turn (ease-out-
// back); the outgoing one does the reverse (ease-in-back).
class FadeRotationScaleBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeRotationScaleBox(ViewContext& ctx, Qt::Alignment alignment = Qt::AlignCenter,
                                  QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

} // namespace qv
