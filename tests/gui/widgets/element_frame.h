#pragma once

// A window with an overlay host and the context an element needs, for the element tests.

#include "base/state.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QWidget>

namespace qvtest {

struct ElementFrame {
    qv::StateContainer state;
    qv::Theme theme;
    qv::RenderGate render;
    qv::BasicElementHost elements;
    qv::ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    qv::OverlayHost* overlay = nullptr;
    explicit ElementFrame(QSize size = {800, 600}, double textScale = 1.0)
        : theme(qv::SchemeRoles::baseline(false), textScale) {
        window.resize(size);
        overlay = new qv::OverlayHost(ctx, &window);
        window.show();
    }
};

} // namespace qvtest
