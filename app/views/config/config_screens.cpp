// The core settings' screens: the basic settings, the advanced configuration and the pages it leads to.
// The tools hub opens them by route.

#include "views/config/advanced_config_view.h"
#include "views/config/config_view.h"
#include "views/config/dns_view.h"
#include "views/config/network_items.h"
#include "views/config/on_demand_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

// The added rules and scripts pages are other screens' own; their entries stay disabled until wired here.
AdvancedConfigPages advancedConfigPages() {
    return {};
}

void registerConfigScreens(ScreenRegistry& screens) {
    screens.add(QStringLiteral("config"),
                [](ViewContext& ctx, QWidget* parent) { return new ConfigView(ctx, parent); });
    screens.add(QStringLiteral("advanced-config"), [](ViewContext& ctx, QWidget* parent) {
        return new AdvancedConfigView(ctx, advancedConfigPages(), parent);
    });
    screens.add(QStringLiteral("network"), [](ViewContext& ctx, QWidget* parent) {
        QWidget* page = networkPage(ctx);
        page->setParent(parent);
        return page;
    });
    screens.add(QStringLiteral("dns"),
                [](ViewContext& ctx, QWidget* parent) { return new DnsView(ctx, parent); });
    screens.add(QStringLiteral("on-demand"),
                [](ViewContext& ctx, QWidget* parent) { return new OnDemandView(ctx, parent); });
}

} // namespace qv
