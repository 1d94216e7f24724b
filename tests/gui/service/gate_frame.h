#pragma once

#include "base/clock.h"
#include "base/state.h"
#include "database/storage_notifiers.h"
#include "gui/service/recording_host.h"
#include "gui/service/shown_widgets.h"
#include "models/view_common.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/global_services.h"
#include "support/fake_zentorra_port.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <optional>

// A gibibyte in bytes and a day in milliseconds, as the account's figures count them.
inline constexpr qint64 kGiB = 1'073'741'824, kDay = 86'400'000;

// The gate's tests use the one fake of the service port.
using FakePort = qvtest::FakeZentorraPort;

// A window with a context on a fresh state container, a fake clock, the port and a recording host.
struct GateFrame {
    // Starts at the real time: profile ids come from one process-wide generator that refuses to go back.
    qvtest::FakeClock clock{QDateTime::currentMSecsSinceEpoch() * 1000};
    qv::StateContainer state{{qv::profilesProvider.seed(QList<qv::Profile>{})}};
    qv::GlobalServices services{state};
    RecordingHost host;
    qvtest::ViewHarness view{
        {.state = &state, .services = &services, .clock = &clock, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    std::shared_ptr<FakePort> port = view.installZentorraFake();
    QWidget window;
    qv::OverlayHost* overlay;
    GateFrame() {
        services.setShowHost(&host);
        window.resize(1040, 760);
        overlay = new qv::OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
        state.notifier(qv::viewSizeProvider).setValue(qv::Size{1040, 760});
    }
    ~GateFrame() {
        // Layers still open give their openers none, so no waiting task is left behind.
        overlay->closeAll();
        QCoreApplication::processEvents();
        services.setShowHost(nullptr);
    }
    qint64 now() const { return clock.nowMillis(); }
    qv::ZentorraUser userExpiringIn(qint64 ms) const {
        qv::ZentorraUser u;
        u.currentPlanId = 3;
        u.currentPlanName = QStringLiteral("Pro");
        u.expiresAt = (clock.nowMillis() + ms) / 1000;
        return u;
    }
};

// A window signed in as user (none: signed out) with a navigator over a root page, so that a pushed page has
// a route to pop.
struct NavFrame {
    GateFrame f;
    qv::Navigator* nav = nullptr;
    explicit NavFrame(const std::optional<qv::ZentorraUser>& user = qv::ZentorraUser{}) {
        if (user) f.port->setSession(qv::ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), *user);
        nav = new qv::Navigator(f.ctx, new QWidget, &f.window);
        nav->resize(f.window.size());
        f.window.show();
    }
    template <typename P> P* push() {
        auto* page = new P(f.ctx);
        auto pushing = nav->push(page);
        return page;
    }
};
