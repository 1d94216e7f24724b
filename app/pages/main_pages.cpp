/*
 * Turns a page label into a new widget for that page, created under the given parent. The returned
 * builder keeps its own copy of the parts: the shared pointers stay alive with it, but the objects
 * behind the raw pointers must outlive the builder and the views that use them.
 */
#include "pages/main_pages.h"

#include "manager/picker.h"
#include "views/connection/connections_view.h"
#include "views/connection/requests_view.h"
#include "views/dashboard/dashboard_view.h"
#include "views/logs/logs_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"

namespace qv {

MainPageBuilder mainPageBuilder(MainPageParts parts) {
    return [parts](ViewContext& ctx, PageLabel label, QWidget* parent) -> QWidget* {
        switch (label) {
        case PageLabel::dashboard:
            return new DashboardView(ctx, parent, {parts.connect, parts.modes});
        case PageLabel::proxies: {
            auto* view = new ProxiesView(ctx, parts.delays, parts.proxies, parent);
            Picker* picker = parts.picker;
            // The picker pointer is captured by value, so the callback does not depend on the
            // builder's lifetime. No picker, no chosen file and a file without bytes all give
            // nullopt.
            view->setProvidersControl(parts.providers, [picker]() -> std::optional<QByteArray> {
                if (!picker) return std::nullopt;
                const std::optional<PickedLocalFile> picked = picker->pickerFile();
                return picked ? picked->bytes : std::nullopt;
            });
            return view;
        }
        case PageLabel::connections:
            return new ConnectionsView(ctx, {}, parent);
        case PageLabel::requests:
            return new RequestsView(ctx, parent);
        case PageLabel::logs:
            return new LogsView(ctx, parent);
        default:
            return placeholderPage(ctx, label, parent);
        }
    };
}

} // namespace qv
