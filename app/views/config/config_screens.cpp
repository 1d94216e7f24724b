// The core settings' screens: the basic settings, the advanced configuration and the pages it leads to.
// The tools hub opens them by route.

#include "views/config/advanced_config_view.h"
#include "views/config/config_view.h"
#include "views/config/dns_view.h"
#include "views/config/network_items.h"
#include "views/config/on_demand_view.h"
#include "views/config/scripts_view.h"
#include "views/overrides/standard_content.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

AdvancedConfigPages advancedConfigPages() {
    AdvancedConfigPages pages;
    pages.addedRules = [](ViewContext& ctx) -> QWidget* { return new AddedRulesView(ctx); };
    pages.scripts = [](ViewContext& ctx) -> QWidget* { return new ScriptsView(ctx); };
    return pages;
}

void registerConfigScreens(ScreenRegistry& screens) {
    screens.add(routes::kConfig,
                [](ViewContext& ctx, QWidget* parent) { return new ConfigView(ctx, parent); });
    screens.add(routes::kAdvancedConfig, [](ViewContext& ctx, QWidget* parent) {
        return new AdvancedConfigView(ctx, advancedConfigPages(), parent);
    });
    screens.add(routes::kNetwork, [](ViewContext& ctx, QWidget* parent) {
        QWidget* page = networkPage(ctx);
        page->setParent(parent);
        return page;
    });
    screens.add(routes::kDns, [](ViewContext& ctx, QWidget* parent) { return new DnsView(ctx, parent); });
    screens.add(routes::kOnDemand,
                [](ViewContext& ctx, QWidget* parent) { return new OnDemandView(ctx, parent); });
    // The stored override scripts; a profile's script override leads here too.
    screens.add(routes::kScripts,
                [](ViewContext& ctx, QWidget* parent) { return new ScriptsView(ctx, parent); });
}

} // namespace qv
