#pragma once

// A sheet with a page stack of its own: its first page and the pages pushed on from inside it, which stay
// alive while covered, each change fading and sliding over 400 ms. Every back request that reaches the sheet
// (Esc, the window's back) pops the open sub-page, or with none asks the owner's exit check; a press outside
// the sheet asks first whether to leave an open sub-page, then the exit check. The exit check closes the
// sheet with close() when it passes.

#include "widgets/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class OverlayLayer;
class ViewContext;

// The page transition inside nested sheets: CommonPageTransition (widgets/page_transition.h), the page
// fading in as it enters and out while a further page covers it.
RouteTransition fadeAndSlideTransition(QWidget* page, int durationMs = 400);

class NestedSheet : public QWidget {
    Q_OBJECT
public:
    explicit NestedSheet(ViewContext& ctx, QWidget* parent = nullptr);
    ~NestedSheet() override;

    // The first page; set once, before the sheet is shown.
    void setFirstPage(QWidget* page);
    Navigator* navigator() const { return navigator_; }
    // Whether a page other than the first is open.
    bool canPop() const { return navigator_ && navigator_->canPop(); }
    // Pushes page onto the sheet's stack; what it is popped with.
    QCoro::Task<std::optional<QVariant>> push(QWidget* page);

    // The change check on leaving; none closes at once.
    std::function<void()> onExit;

    // A back request: pops the sub-page, or runs the exit check.
    void handlePop();
    // A press outside: with a sub-page open, asks whether to leave first.
    void handleClose();
    // Closes the whole sheet (its layer) with result.
    void close(std::optional<QVariant> result = std::nullopt);

    // A bottom sheet takes 85 % of the window's height; a side sheet the height it is given.
    QSize sizeHint() const override;

    // The nested sheet that w is in, none outside one.
    static NestedSheet* of(const QWidget* w);

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCoro::Task<void> closeAfterAsking();
    void exit();

    ViewContext& ctx_;
    Navigator* navigator_ = nullptr;
    QPointer<OverlayLayer> layer_;
    bool asking_ = false;
};

} // namespace qv
