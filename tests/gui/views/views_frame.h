#pragma once

#include "base/state.h"
#include "base/throttle.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QWidget>

// A window context for the activity pages, on a fake clock.
struct ViewsFrame {
    qv::StateContainer state;
    qvtest::FakeClock clock;
    qvtest::ViewHarness view{{.state = &state, .clock = &clock, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    // The throttler is process-wide: no window of one test reaches into the next.
    ~ViewsFrame() {
        qv::throttler().cancel(qv::FunctionTag::requests);
        qv::throttler().cancel(qv::FunctionTag::logs);
    }
};
