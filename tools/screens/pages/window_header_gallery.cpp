// The window's own title bar over a page: normal, and pinned on top.

#include "manager/window_header.h"
#include "manager/window_manager.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

namespace window_header_gallery {

// Draws a plain page with a title and lays the window's title bar over its top edge. The builder
// makes the page first, then a window manager and a header that works through that manager, and
// returns the page as the screen. Both registrations use this builder and differ only in the
// pinned flag.
class Page : public QWidget {
public:
    explicit Page(qv::ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ctx_.theme().color(qv::SchemeRole::surface));
        p.setPen(ctx_.theme().color(qv::SchemeRole::onSurface));
        p.setFont(ctx_.theme().font(qv::TextStyle::titleLarge));
        // The title starts 16 below the header's height, so the bar doesn't cover it.
        p.drawText(QRect(24, qv::WindowHeader::kHeaderHeight + 16, width() - 48, 40), Qt::AlignLeft,
                   QStringLiteral("Dashboard"));
    }

private:
    qv::ViewContext& ctx_;
};

QWidget* build(qv::ScreenFrame& f, bool pinned) {
    auto* page = new Page(f.ctx, f.window);
    // Sized first, because the header takes its width from the page below.
    page->resize(f.window->size());
    auto* manager = new qv::WindowManager(f.ctx, f.window, {}, page);
    // Pinned before the header is created, so the header starts from that state.
    if (pinned) manager->setPinned(true);
    auto* header = new qv::WindowHeader(f.ctx, *manager, page);
    header->setGeometry(0, 0, page->width(), qv::WindowHeader::kHeaderHeight);
    return page;
}

qv::ScreenRegistration normal(QStringLiteral("window_header"),
                              [](qv::ScreenFrame& f) { return build(f, false); });
qv::ScreenRegistration pinned(QStringLiteral("window_header_pinned"),
                              [](qv::ScreenFrame& f) { return build(f, true); });

} // namespace window_header_gallery
