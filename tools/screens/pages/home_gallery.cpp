// The home page with placeholder pages: the sidebar above 600 px, the bottom bar at or below; and signed in
// with the proxies item (the core's groups of the service's profile), a newer version found and a notice
// unread (the update link names the version, the announcements link and the bottom bar's tools icon carry a
// dot).

#include "database/storage_notifiers.h"
#include "manager/app_state_manager.h"
#include "models/profile.h"
#include "pages/home_page.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "views/support/zentorra_notice.h"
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
qv::ScreenRegistration badges(QStringLiteral("home_update_unread"), [](qv::ScreenFrame& f) {
    auto& state = f.ctx.state();
    state.notifier(qv::zentorraUpdateVersionProvider).setValue(QStringLiteral("v1.5.0"));
    state.notifier(qv::zentorraNoticeUnreadProvider).setValue(true);
    // A signed-in user's: the service's profile gives the core's groups, and with them the proxies item.
    QList<qv::Group> groups(1);
    groups[0].name = QStringLiteral("Auto Select");
    state.notifier(qv::groupsProvider).setValue(groups);
    return build(f, qv::PageLabel::detection);
});

} // namespace home_gallery
