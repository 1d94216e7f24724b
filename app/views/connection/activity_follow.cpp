/*
 * Holds one callback and runs it once, just after the page's next paint. A request asks for a
 * repaint, the event filter sees the paint, and a zero timer runs the callback when that event is
 * over. While the page is hidden or rendering is paused, the callback waits.
 */
#include "views/connection/activity_follow.h"

#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QTimer>

namespace qv {

AfterFrame::AfterFrame(ViewContext& ctx, QWidget* page) : QObject(page), ctx_(ctx), page_(page) {
    page->installEventFilter(this);
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (active && fn_) askForFrame();
    });
}

void AfterFrame::request(std::function<void()> fn) {
    // A newer request replaces one that has not run yet.
    fn_ = std::move(fn);
    askForFrame();
}

void AfterFrame::askForFrame() {
    // A hidden page draws nothing; showing it again or resuming rendering asks once more.
    if (page_->isVisible() && ctx_.render().active()) page_->update();
}

bool AfterFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_) {
        if (event->type() == QEvent::Show && fn_) {
            askForFrame();
        } else if (event->type() == QEvent::Paint && fn_ && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, this, [this] {
                posted_ = false;
                if (!page_->isVisible() || !ctx_.render().active()) return;
                // The slot is emptied before the call, so the callback can make a new request.
                if (auto fn = std::exchange(fn_, {})) fn();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
