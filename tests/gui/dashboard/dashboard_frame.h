#pragma once

#include "base/state.h"
#include "database/storage_notifiers.h"
#include "models/view_common.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/global_services.h"
#include "providers/state/show_host.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/dashboard/mode_cards.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QDateTime>
#include <QWidget>

// The dialogs a frame with window services shows.
struct DialogRecorder final : qv::ShowHost {
    QList<qv::DialogRequest> dialogs;
    void showNotifier(const QString&, const std::optional<qv::MessageAction>&) override {}
    QCoro::Task<std::optional<QVariant>> showDialog(qv::DialogRequest request) override {
        dialogs << request;
        co_return std::nullopt;
    }
};

// A window with a context on a fresh state container and a fake clock; with windowServices, the window's
// message dialogs go to host.
struct DashFrame {
    // Profiles start empty instead of being read from storage.
    qv::StateContainer state{{qv::profilesProvider.seed(QList<qv::Profile>{})}};
    // Starts at the real time, as the gate's frame does: profile ids come from one process-wide generator
    // that refuses to go back.
    qvtest::FakeClock clock{QDateTime::currentMSecsSinceEpoch() * 1000};
    DialogRecorder host;
    qv::GlobalServices services{state};
    qvtest::ViewHarness view;
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    explicit DashFrame(bool windowServices = false)
        : view({.state = &state,
                .services = windowServices ? &services : nullptr,
                .clock = &clock,
                .kind = qvtest::ElementsKind::app}) {
        services.setShowHost(&host);
        window.resize(800, 600);
        new qv::OverlayHost(ctx, &window);
    }
    ~DashFrame() { services.setShowHost(nullptr); }
    // The global-mode notices shown so far.
    int globalNotices() const {
        int n = 0;
        for (const qv::DialogRequest& d : host.dialogs)
            n += d.title == ctx.l10n().ztSwitchedToGlobal();
        return n;
    }
    void setContentWidth(double w) {
        state.notifier(qv::sideWidthProvider).setValue(0);
        state.notifier(qv::viewSizeProvider).setValue(qv::Size{w, 800});
    }
};

// The routing changes as the connection road makes them: the mode is stored; a transport switch that would
// leave neither TUN nor the system proxy on is refused with a notice and stores nothing.
struct FakeModes : qv::ModesPort {
    qv::StateContainer* state = nullptr;
    QList<qv::Mode> changes;
    int refusals = 0, checks = 0;
    explicit FakeModes(qv::StateContainer* s = nullptr) : state(s) {}
    // Puts the fake into ctx's ports, keeping the others.
    void install(qv::ViewContext& ctx) {
        qv::ViewPorts ports = ctx.ports();
        ports.modes = this;
        ctx.setPorts(std::move(ports));
    }
    void changeMode(qv::Mode next) override {
        changes.append(next);
        state->notifier(qv::patchClashConfigProvider).update([next](qv::PatchClashConfig c) {
            c.mode = next;
            return c;
        });
    }
    bool setEnhancedByUser(bool on) override {
        if (!on && !state->read(qv::networkSettingProvider).systemProxy) return refuse();
        state->notifier(qv::patchClashConfigProvider).update([on](qv::PatchClashConfig c) {
            c.tun.enable = on;
            return c;
        });
        return true;
    }
    bool setSystemProxyByUser(bool on) override {
        if (!on && !state->read(qv::patchClashConfigProvider).tun.enable) return refuse();
        state->notifier(qv::networkSettingProvider).update([on](qv::NetworkProps n) {
            n.systemProxy = on;
            return n;
        });
        return true;
    }
    void tryCheckIp() override { ++checks; }

private:
    bool refuse() {
        ++refusals;
        return false;
    }
};
