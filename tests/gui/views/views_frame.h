#pragma once

#include "app_element_host.h"
#include "base/state.h"
#include "base/throttle.h"
#include "support/test_support.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QWidget>

// A window context for the activity pages, on a fake clock.
struct ViewsFrame {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qvtest::FakeClock clock;
    qv::AppElementHost elements{state};
    qv::ViewContext ctx{{&state, &theme, &render, nullptr, &clock, &elements}};
    // The throttler is process-wide: no window of one test reaches into the next.
    ~ViewsFrame() {
        qv::throttler().cancel(qv::FunctionTag::requests);
        qv::throttler().cancel(qv::FunctionTag::logs);
    }
};
