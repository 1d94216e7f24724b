#pragma once

// A window with an overlay host and the context an element needs, for the element tests.

#include "base/state.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QWidget>

namespace qvtest {

struct ElementFrame {
    qv::StateContainer state;
    qv::BasicElementHost elements;
    qvtest::ViewHarness view;
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    qv::OverlayHost* overlay = nullptr;
    explicit ElementFrame(QSize size = {800, 600}, double textScale = 1.0)
        : view({.state = &state, .elements = &elements, .textScale = textScale}) {
        window.resize(size);
        overlay = new qv::OverlayHost(ctx, &window);
        window.show();
    }
};

} // namespace qvtest
