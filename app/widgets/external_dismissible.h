#pragma once

// A removal animation that the caller starts.

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class TransformEffect;
class ViewContext;

// Plays a removal animation (400 ms) when dismiss is set, then reports dismissed() if it still exists.
class ExternalDismissible : public QWidget {
    Q_OBJECT
public:
    enum class Effect { normal, resize };
    ExternalDismissible(ViewContext& ctx, QWidget* child, Effect effect = Effect::normal,
                        bool dismiss = false, QWidget* parent = nullptr);
    // Starts the animation when the flag turns true; a start while it runs is ignored.
    void setDismiss(bool dismiss);
    bool isDismissing() const { return anim_.state() == QAbstractAnimation::Running; }
    // While true, the list that holds it must keep it (scrolled out of view or not).
    bool keepAlive() const { return keepAlive_; }
    // The visible share of the child's height, 1 at rest.
    qreal heightFactor() const { return heightFactor_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dismissed();
    void keepAliveChanged(bool keep);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start();
    void applyProgress(qreal t);
    void placeChild();

    QWidget* child_;
    Effect effect_;
    bool dismiss_ = false;
    bool keepAlive_ = false;
    qreal heightFactor_ = 1, slide_ = 0;
    int fullHeight_ = -1; // the height when the animation started
    TransformEffect* fade_ = nullptr;
    QVariantAnimation anim_;
};

} // namespace qv
