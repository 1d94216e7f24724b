// The home page with placeholder pages: the sidebar above 600 px, the bottom bar at or below; with and
// without the proxies item.

#include "models/profile.h"
#include "pages/home_page.h"
#include "providers/app_state.h"
#include "providers/database.h"
#include "widgets/screen_gallery.h"
#include "widgets/view_context.h"

#include <QWidget>

namespace home_gallery {

QWidget* build(qv::ScreenFrame& f, qv::PageLabel label) {
    auto& state = f.ctx.state();
    state.notifier(qv::viewSizeProvider)
        .setValue(qv::Size{double(f.window->width()), double(f.window->height())});
    state.notifier(qv::currentPageLabelProvider).setValue(label);
    return new qv::HomePage(f.ctx, &qv::placeholderPage, f.window);
}

qv::ScreenRegistration home(QStringLiteral("home"),
                            [](qv::ScreenFrame& f) { return build(f, qv::PageLabel::dashboard); });
qv::ScreenRegistration support(QStringLiteral("home_support"),
                               [](qv::ScreenFrame& f) { return build(f, qv::PageLabel::support); });

} // namespace home_gallery
