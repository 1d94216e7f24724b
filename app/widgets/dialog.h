#pragma once

// The frame of every dialog, the back guard of pages, the application-wide back blocker and the box that
// keeps a growing list at its end.

#include "widgets/overlay_host.h"
#include "widgets/view_context.h"

#include <QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QVariantAnimation>

#include <any>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QScrollArea;
class QHBoxLayout;

namespace qv {

// The rounded raised surface that a dialog's content stands on.
class DialogSurface : public QWidget {
public:
    explicit DialogSurface(ViewContext& ctx, qreal radius = 28, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    qreal radius_;
};

// A dialog on the window's overlay host: a title, the child in a box that scrolls when the child is taller,
// and the action buttons at the end (one above the other when the window is too narrow for a row). The box is
// the window width less 40 but at most 300 wide, and at most the window height less 40 but at most 500 high;
// it follows the window while open. The dialog closes with close(value); a press on the barrier or Esc closes
// it with none.
class CommonDialog : public OverlayLayer {
    Q_OBJECT
public:
    // The barrier and motion of dialogs: a blurred, dimmed page and a 200 ms fade.
    static Options dialogOptions();

    CommonDialog(ViewContext& ctx, QString title, QWidget* child, QList<QWidget*> actions = {},
                 std::optional<QMargins> padding = std::nullopt, Options options = dialogOptions());

    void setTitle(const QString& title);
    QString title() const;
    // Replaces the action buttons (the dialog takes them).
    void setActions(QList<QWidget*> actions);
    // A control at the start of the action row, before the space that pushes the actions to the end; set
    // once (the dialog takes it).
    void setLeadingAction(QWidget* leading);
    // Replaces the content (the dialog takes it).
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    // The box around the child.
    QScrollArea* contentBox() const { return box_; }

    // The limits of the content box in a window of the given size: its width and its greatest height.
    static QSize contentLimits(const QSize& window);

    // Opens the dialog on the context's overlay host; its result, none when dismissed.
    template <typename T> static QCoro::Task<std::optional<T>> show(ViewContext& ctx, CommonDialog* dialog);

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyLimits();
    // Lays the actions in a row, or in a column when the row is wider than room.
    void placeActions(int room);
    void restyle();

    QWidget* frame_ = nullptr;
    QLabel* title_ = nullptr;
    QScrollArea* box_ = nullptr;
    QPointer<QWidget> child_;
    QWidget* actionRow_ = nullptr;
    QHBoxLayout* actionLayout_ = nullptr;
    QWidget* leading_ = nullptr;
    QMargins padding_;
};

template <typename T>
QCoro::Task<std::optional<T>> CommonDialog::show(ViewContext& ctx, CommonDialog* dialog) {
    OverlayHost* host = ctx.overlay();
    if (!host) {
        dialog->deleteLater();
        co_return std::nullopt;
    }
    auto opened = host->openFor<T>(dialog);
    std::optional<T> result = co_await std::move(opened);
    co_return result;
}

// Guards a page against back requests: the page never pops by itself; onPop is awaited on each request and,
// when it answers true while the page is still the top of its navigator, the navigator pops once. An answer
// of false keeps the page (it may have left a mode, or closed itself with a result).
class CommonPopScope : public QObject {
    Q_OBJECT
public:
    using OnPop = std::function<QCoro::Task<bool>()>;
    CommonPopScope(QWidget* page, OnPop onPop);
    ~CommonPopScope() override;

    // What a back request does: the same as the navigator's back on the page. Pages with their own back
    // button call this.
    void requestPop();

private:
    QCoro::Task<void> handle();

    QPointer<QWidget> page_;
    OnPop onPop_;
    std::shared_ptr<bool> alive_;
};

// While it lives, closing the window, the close hot key and the home page's back at its root do nothing.
// Blockers are counted: the flag clears when the last one goes. It takes effect from the next turn of the
// event loop after it is made and ends when it is destroyed.
class SystemBackBlock : public QObject {
    Q_OBJECT
public:
    SystemBackBlock(ViewContext& ctx, QObject* owner);
    ~SystemBackBlock() override;
    bool isBlocking() const { return blocked_; }

private:
    ViewContext& ctx_;
    bool blocked_ = false;
    bool gone_ = false;
};

// Keeps a growing list at its newest entry while following is on: a change of the list scrolls to the end
// (200 ms, ease-out), turning following on jumps there, and a scroll by the user (wheel, keys, the scroll
// bar) calls onCancelToEnd, except during the jump that turning following on started. The end is the
// bottom, or the top for a list drawn newest first. A box made following (enabled) starts there without a
// move.
class ScrollToEndBox : public QObject {
    Q_OBJECT
public:
    enum class End { bottom, top };
    ScrollToEndBox(ViewContext& ctx, QAbstractScrollArea* view, std::function<void()> onCancelToEnd,
                   End end = End::bottom, bool enabled = false);

    void setEnable(bool enable);
    bool isEnabled() const { return enable_; }
    // The list's current items; an element-wise equal list changes nothing.
    template <typename T> void setDataSource(const QList<T>& items) {
        const auto* previous = std::any_cast<QList<T>>(&items_);
        const bool same = previous && *previous == items;
        items_ = items;
        if (!same) dataChanged();
    }
    bool isMoving() const { return anim_.state() == QAbstractAnimation::Running; }
    int movesStarted() const { return moves_; }

signals:
    // A move to the end finished (or found nothing to move).
    void movedToEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void dataChanged();
    void moveToEnd(bool flagged);
    void userScrolled();

    ViewContext& ctx_;
    QPointer<QAbstractScrollArea> view_;
    const QObject* viewObject_ = nullptr;
    const QObject* viewportObject_ = nullptr;
    std::function<void()> onCancelToEnd_;
    End end_;
    std::any items_;
    bool enable_ = false;
    bool movingFromEnable_ = false;
    int moves_ = 0;
    QVariantAnimation anim_;
};

} // namespace qv
