#pragma once

// What the service's tests over the stand-in service share: serving it as the client's origins, the API
// client with short time-outs, the demo account's sign-in and the screens' window over the client's ports.

#include "base/state.h"
#include "gui/service/browsing_port.h"
#include "providers/action_fakes.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "support/view_harness.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>

namespace qvtest {

// Starts the service and makes its origins the client's; false (the reason in its error()) when it did not
// come up.
[[nodiscard]] inline bool serveStandIn(StandInService& service) {
    if (!service.start()) return false;
    service.applyClientEnv();
    qv::reloadZentorraBuiltInOrigins();
    return true;
}

// Ends a suite's service: its environment goes with it, and the built-in origins are read again.
inline void endStandIn(StandInService*& service) {
    delete service;
    service = nullptr;
    qv::reloadZentorraBuiltInOrigins();
}

// The state's API client, with time-outs short enough that a test's faults end soon.
inline void useStandInApi(qv::StateContainer& state) {
    qv::ZentorraApiSettings settings;
    settings.connectTimeoutMs = 3'000;
    settings.receiveTimeoutMs = 5'000;
    state.notifier(qv::zentorraApiProvider).setValue(std::make_shared<qv::ZentorraApi>(settings));
}

// Reads the stored session, then signs the service's demo account in; whether the sign-in went through.
[[nodiscard]] inline bool signInToStandIn(qv::StateContainer& state, StandInService& service) {
    auto& auth = state.notifier(qv::zentorraAuthProvider);
    run(auth.restored());
    return run(auth.login(service.email(), service.password()));
}

// The service's screens over the home's client in a 1040 x 760 window: a view context with the client's ports
// of `port`, a navigator over a root page and an overlay host. Open layers close before the window goes.
struct StandInScreens {
    ViewHarness view;
    QWidget window;
    qv::Navigator* nav = nullptr;
    StandInScreens(ActionHome& h, BrowsingPort& port)
        : view({.state = h.container.get(), .services = h.global.get(), .kind = ElementsKind::app}) {
        port.install(view.ctx);
        window.resize(1040, 760);
        nav = new qv::Navigator(view.ctx, new QWidget, &window);
        nav->resize(window.size());
        new qv::OverlayHost(view.ctx, &window);
        window.show();
    }
    ~StandInScreens() {
        if (qv::OverlayHost* host = qv::OverlayHost::of(nav)) host->closeAll();
        QCoreApplication::processEvents();
    }
    StandInScreens(const StandInScreens&) = delete;
    StandInScreens& operator=(const StandInScreens&) = delete;
};

} // namespace qvtest
