// The proxies' screens.

#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/screen_registry.h"

namespace qv {

void registerProxiesScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::proxies, [](ViewContext& ctx, const ScreenParts& parts, QWidget* parent) {
        auto* view = new ProxiesView(ctx, parts.delays, parts.proxies, parent);
        view->setProvidersControl(parts.providers, parts.pickFile);
        return view;
    });
}

} // namespace qv
