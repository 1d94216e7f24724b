#pragma once

// A stack of full pages. push() is the one way to open a page over the current one: it slides in sideways in
// the mobile layout and fades in over 200 ms otherwise; the page is popped with a result, which push gives.
// Each main page of the desktop layout has its own navigator, so a pushed page covers only the content area.

#include "base/completion.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ViewContext;

// A route that draws its own transition instead of the slide or fade: the navigator runs the progress
// linearly from 0 to 1 over the duration on push, and back towards 0 from where it is on pop, and hands every
// value to frame (forward is false while popping).
struct RouteTransition {
    int duration = 300;
    std::function<void(qreal progress, bool forward)> frame;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    // root: the first page, never popped.
    Navigator(ViewContext& ctx, QWidget* root, QWidget* parent = nullptr);
    // Pages still open are dismissed: their pushes give none, so no waiting task is left behind.
    ~Navigator() override;

    // Opens page over the current one (the navigator takes it). mobile picks the sliding route.
    QCoro::Task<std::optional<QVariant>> push(QWidget* page, bool mobile = false);
    // Opens page with a transition of its own.
    QCoro::Task<std::optional<QVariant>> push(QWidget* page, RouteTransition transition);
    template <typename T> QCoro::Task<std::optional<T>> pushFor(QWidget* page, bool mobile = false) {
        auto waiting = push(page, mobile);
        const std::optional<QVariant> v = co_await std::move(waiting);
        if constexpr (std::is_same_v<T, QVariant>) {
            co_return v; // as it came, whatever it holds
        } else {
            if (!v || !v->canConvert<T>()) co_return std::nullopt;
            co_return v->value<T>();
        }
    }

    // Pops the top page with result (the reverse transition runs); nothing at the root.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Closes every page above the root at once, each with none (choosing a main page again).
    void popToRoot();
    // A back request: asks the top page's guard, then pops; false when only the root is shown.
    bool back();
    bool canPop() const { return pages_.size() > 1; }
    int depth() const { return int(pages_.size()); }
    QWidget* current() const { return pages_.isEmpty() ? nullptr : pages_.last().page.data(); }
    QWidget* root() const { return pages_.isEmpty() ? nullptr : pages_.first().page.data(); }

    // A page's back guard: answers whether a back request may pop it (it may instead leave a mode). A guard
    // may also sit on a widget inside the page; inner guards are asked before outer ones.
    static void setBackGuard(QWidget* page, std::function<bool()> guard);
    // What a page does while a page with a transition of its own covers it: given that page's progress.
    static void setCoveredTransition(QWidget* page, std::function<void(qreal progress, bool forward)> frame);

    // The nearest navigator above w.
    static Navigator* of(const QWidget* w);

signals:
    void depthChanged(int depth);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        bool mobile = false;
        Completion<std::optional<QVariant>> done;
        RouteTransition transition;
    };
    QCoro::Task<std::optional<QVariant>> pushEntry(QWidget* page, bool mobile, RouteTransition transition);
    void place(qreal progress);
    void finishPop();
    void finishTransition();

    ViewContext& ctx_;
    QList<Entry> pages_;
    QVariantAnimation anim_;
    bool popping_ = false;
    std::optional<QVariant> popResult_;
};

// Closes the innermost page or sheet that w is in: a sheet's own pop callback when it has one, otherwise the
// nearest navigator's top page.
void safeNestedPop(QWidget* w, std::optional<QVariant> result = std::nullopt);
// The same, resuming once the overlay layer (sheet or dialog) that held w has played its exit and gone, so
// that what opens next never opens over it; at once when w lies in no layer.
QCoro::Task<void> safeNestedPopAndWait(QWidget* w, std::optional<QVariant> result = std::nullopt);

// What a sheet that hosts pages sets on its content so that safeNestedPop inside it reaches the sheet.
void setNestedPopCallback(QWidget* container, std::function<void(std::optional<QVariant>)> pop);

// Opens page (taking it) over the page or sheet that from is in: on from's navigator, or, for the content of
// a side or bottom sheet on the window's overlay host, over the whole window above the sheet, on a navigator
// of its own that goes with the page, so that the sheet waits under it. What the page is popped with; none
// when it is simply left.
QCoro::Task<std::optional<QVariant>> pushPage(ViewContext& ctx, const QWidget* from, QWidget* page);
// The same with the mobile view's push (its slide) or not, whatever the view.
QCoro::Task<std::optional<QVariant>> pushPage(ViewContext& ctx, const QWidget* from, QWidget* page,
                                              bool mobile);

using BaseNavigator = Navigator;

} // namespace qv
