// The diagnostics' screens.

#include "views/diagnostics/zentorra_detection_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

// Registers a builder rather than a finished view, so the view takes whatever context and parent
// that builder is called with.
void registerDiagnosticsScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::detection,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraDetectionView(ctx, parent); });
}

} // namespace qv
