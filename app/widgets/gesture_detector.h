#pragma once

// Press feedback: a child that shrinks while a long press is held.

#include <QObject>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class TransformEffect;
class ViewContext;

// Shrinks its child to 95 % while a long press is held (200 ms, ease-out) and reports the long press.
class EffectGestureDetector : public QWidget {
    Q_OBJECT
public:
    EffectGestureDetector(ViewContext& ctx, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    qreal scale() const;
    QSize sizeHint() const override;

signals:
    void longPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void animateTo(qreal scale);

    QWidget* child_;
    TransformEffect* effect_;
    QVariantAnimation anim_;
    QTimer hold_;
    bool held_ = false;
};

} // namespace qv
