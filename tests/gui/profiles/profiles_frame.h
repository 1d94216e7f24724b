#pragma once

#include "corelink/request.h"
#include "database/storage_notifiers.h"
#include "providers/action_fakes.h"
#include "providers/ports/profiles_port.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "support/answering_host.h"
#include "support/loopback_http.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QWidget>

// The port over the real actions; the setup action's re-apply is only counted.
struct CountingPorts final : qv::ClientProfilesPort {
    using qv::ClientProfilesPort::ClientProfilesPort;
    int applies = 0;
    void autoApplyProfile() override { ++applies; }
};

// The profiles screens over a real database and the profile actions, subscriptions downloaded for real from
// a loopback server, in a 1040 x 760 window with an overlay host.
struct ProfilesFrame {
    qvtest::ActionHome h;
    qvtest::AnsweringHost host;
    qvtest::ViewHarness view{
        {.state = h.container.get(), .services = h.global.get(), .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    CountingPorts port{*h.container, nullptr};
    // Each path answers its own body; "/fail..." answers 500.
    qvtest::LoopbackHttp server{[](const qvtest::HttpRequestSeen& r) {
        if (r.path.startsWith("/fail")) return qvtest::HttpAnswer{500, {}, "down"};
        return qvtest::HttpAnswer{200, {}, "proxies: [] # " + r.path + "\n"};
    }};
    qv::Subscription keep = h.container->listen(qv::profilesProvider, [](const QList<qv::Profile>&) {});
    QWidget window;
    qv::OverlayHost* overlay = nullptr;

    ProfilesFrame() {
        h.global->setShowHost(&host);
        h.container->notifier(qv::viewSizeProvider).setValue({1040, 760});
        ctx.setPorts([this] {
            qv::ViewPorts ports;
            ports.profiles = &port;
            return ports;
        }());
        window.resize(1040, 760);
        overlay = new qv::OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
    }
    ~ProfilesFrame() {
        overlay->closeAll();
        delete overlay;
    }

    qv::Profile put(const QString& label, const QString& path) {
        qv::Profile p = qv::Profile::normal(label, path.isEmpty() ? QString() : server.url() + path);
        p.autoUpdate = false;
        h.await(h.container->notifier(qv::profilesActionProvider).putProfile(p));
        return p;
    }
    QList<qv::Profile> profiles() const { return h.container->read(qv::profilesProvider); }
    // Whether the list shown is the stored one: a put shows its profile at once, and the stored list takes
    // its place once the write has been read back.
    bool showsStored() const {
        const QList<qv::Profile>* stored = h.container->read(qv::profilesStreamProvider).valueOrNull();
        return stored && *stored == profiles();
    }
    std::optional<qint64> current() const { return h.container->read(qv::currentProfileIdProvider); }
    int requestsTo(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path;
        return n;
    }
};
