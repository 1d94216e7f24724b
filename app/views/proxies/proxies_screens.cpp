// The proxies' screens.

#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

void registerProxiesScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::proxies, [](ViewContext& ctx, QWidget* parent) {
        const ViewPorts& ports = ctx.ports();
        auto* view = new ProxiesView(ctx, ports.delays, ports.proxies, parent);
        // The constructor takes only the delay and proxies ports, so the providers control and the
        // file picker are handed over here, before anyone can open the providers sheet that needs
        // them.
        view->setProvidersControl(ports.providers, ports.pickFile);
        return view;
    });
}

} // namespace qv
