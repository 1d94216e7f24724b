// The logs screen.

#include "views/logs/logs_view.h"
#include "widgets/screen_registry.h"

namespace qv {

// Ties the logs label to a factory that makes a new LogsView per call.
void registerLogsScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::logs, [](ViewContext& ctx, QWidget* parent) { return new LogsView(ctx, parent); });
}

} // namespace qv
