#pragma once

// Two transitions. OpenContainer: a tappable element that opens a page by growing a snapshot of itself into
// the page while the page's content fades in over it; closing shrinks the page back into the element, whose
// on-closed callback then gets the page's result. AnimatedCrossSlide: switches between two children with a
// fade and a sideways slide and eases its height to the child shown.

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qv {

class Navigator;
class ViewContext;

enum class ContainerTransitionType { fade };

// One frame of the container transform at plain progress t (0 closed, 1 open).
struct ContainerFrame {
    QRectF rect;         // the container, in the navigator
    qreal openOpacity;   // of the page's content
    qreal closedOpacity; // of the closed element's snapshot
};
// forward: opening; interrupted: the running direction was turned around, so the curve runs backwards
// instead of its flipped form and the sequences keep their order.
ContainerFrame containerTransitionFrame(qreal t, bool forward, bool interrupted, const QRectF& begin,
                                        const QRectF& end);

class OpenContainer : public QWidget {
    Q_OBJECT
public:
    using OpenAction = std::function<void()>;
    using CloseAction = std::function<void(std::optional<QVariant> returnValue)>;
    OpenContainer(ViewContext& ctx, std::function<QWidget*(OpenAction open)> closedBuilder,
                  std::function<QWidget*(CloseAction close)> openBuilder, QWidget* parent = nullptr);
    ~OpenContainer() override;

    // Called after the page has closed, with the value it was closed with (none when closed without one).
    std::function<void(std::optional<QVariant>)> onClosed;
    int transitionDuration() const { return 300; }
    ContainerTransitionType transitionType() const { return ContainerTransitionType::fade; }

    // Pushes the page on the nearest navigator; nothing when there is none or a page is already open.
    void open();
    QWidget* closedContent() const { return closed_; }
    // False while the page covers the element (the element keeps its state and its place).
    bool closedVisible() const { return visible_; }
    bool isOpen() const { return open_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    friend class ContainerRoute;
    void mousePressEvent(QMouseEvent* e) override;
    void setClosedVisible(bool visible);
    static QCoro::Task<void> runRoute(QPointer<OpenContainer> self, Navigator* nav, QWidget* route);

    ViewContext& ctx_;
    std::function<QWidget*(CloseAction)> openBuilder_;
    QWidget* closed_;
    bool visible_ = true;
    bool open_ = false;
};

enum class CrossSlideState { showFirst, showSecond };

class AnimatedCrossSlide : public QWidget {
    Q_OBJECT
public:
    AnimatedCrossSlide(ViewContext& ctx, QWidget* first, QWidget* second,
                       CrossSlideState state = CrossSlideState::showFirst, QWidget* parent = nullptr);
    void setState(CrossSlideState state);
    CrossSlideState state() const { return state_; }
    // The controller's value: 0 shows the first child, 1 the second.
    qreal progress() const { return value_; }
    bool animating() const;
    QWidget* first() const { return first_; }
    QWidget* second() const { return second_; }
    // Puts another second child in place (a motion under way goes on with it); the previous one is deleted.
    void setSecond(QWidget* second);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void apply();
    void settle();
    ViewContext& ctx_;
    QWidget* first_;
    QWidget* second_;
    CrossSlideState state_;
    QVariantAnimation* controller_;
    QVariantAnimation* sizeAnim_;
    qreal value_ = 0;
    bool forward_ = true; // direction of the last run
    QSize sizeFrom_;
    qreal sizeT_ = 1;
};

} // namespace qv
