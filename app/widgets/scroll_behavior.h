#pragma once

// The scroll behaviour of long lists: besides the wheel, any pointer can drag the list, and a drag let go
// with speed flings it on, slowing down. The position clamps at both ends: nothing scrolls past the first
// or the last row, so a list dragged beyond its end shows its end at once. A press that does not move
// reaches the list as a plain click.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantAnimation>

namespace qv {

class ClampingScroll : public QObject {
    Q_OBJECT
public:
    // How far a press must move before it drags.
    static constexpr int kDragThreshold = 8;
    // Installs the behaviour on the area (it lives as long as the area).
    static ClampingScroll* attach(QAbstractScrollArea* area);
    static ClampingScroll* of(const QAbstractScrollArea* area);
    bool isFlinging() const { return fling_.state() == QAbstractAnimation::Running; }
    bool isDragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit ClampingScroll(QAbstractScrollArea* area);
    void scrollTo(qreal value);
    void startFling(qreal velocity); // pixels per second, along the scroll direction

    QAbstractScrollArea* area_; // the parent: it outlives the behaviour
    QObject* areaObject_;       // the same, for events that come while the area is torn down
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_, last_;
    qreal startValue_ = 0;
    qreal velocity_ = 0;
    QElapsedTimer sinceMove_;
    QVariantAnimation fling_;
};

} // namespace qv
