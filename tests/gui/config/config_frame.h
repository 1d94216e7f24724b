/*
 * Sets up the state, the services and the ports that a settings page needs and shows the page in a
 * real window, so a test can click it and read what it stored. The constructor hands the setup
 * services, the ports and the overlay to the state and the view context before any page exists. A
 * page is then shown on a navigator below the overlay, where its dialogs open. The test and the
 * page work on the same state container, so a change made by either is seen by the other.
 */
#pragma once

#include "providers/action_fakes.h"
#include "providers/setup/controller_secret.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/state/config_state.h"
#include "support/answering_host.h"
#include "support/view_harness.h"
#include "widgets/list_item.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

// The core-settings pages over the real settings state, the real setup action's transport rule (its ports),
// the controller secret kept in a memory credential store, in a 1040 x 760 window with an overlay host.
struct ConfigFrame {
    // The members below refer to earlier ones, so their order counts: this one owns the container
    // and is built first and destroyed last.
    qvtest::ActionHome h;
    qvtest::AnsweringHost host;
    qvtest::ViewHarness view{
        {.state = h.container.get(), .services = h.global.get(), .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    std::shared_ptr<qv::SetupServices> setup = std::make_shared<qv::SetupServices>();
    qv::SetupActions actions{*h.container, *h.services, *setup};
    qv::ClientConnectionPort modes{actions};
    // Goes up by one each time the secret port below calls its callback.
    int resends = 0;
    qv::ClientControllerSecretPort secret{h.credentials, QStringLiteral("first-secret"),
                                          [this] { ++resends; }};
    QWidget window;
    qv::OverlayHost* overlay = nullptr;

    ConfigFrame() {
        h.global->setShowHost(&host);
        h.container->notifier(qv::setupServicesProvider).setValue(setup);
        ctx.setPorts([this] {
            qv::ViewPorts ports;
            ports.modes = &modes;
            ports.controllerSecret = &secret;
            return ports;
        }());
        window.resize(1040, 760);
        overlay = new qv::OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
        window.show();
    }
    ~ConfigFrame() {
        // The overlay goes while the context and the state are still alive. As a child it also
        // leaves the window's list when deleted, so the window does not delete it again.
        overlay->closeAll();
        delete overlay;
    }

    // Puts page on a navigator in the window, under the overlay.
    template <typename W> W* show(W* page) {
        // The window owns the navigator. A widget added later lies above its siblings, so the
        // overlay is raised again afterwards.
        auto* nav = new qv::Navigator(ctx, page, &window);
        nav->setGeometry(window.rect());
        nav->show();
        overlay->raise();
        QCoreApplication::processEvents();
        return page;
    }
    qv::StateContainer& state() { return *h.container; }
    const qv::PatchClashConfig& core() { return h.container->read(qv::patchClashConfigProvider); }
    // Changes a copy and stores it whole, so listeners get one change however many fields were
    // set.
    void setCore(std::function<void(qv::PatchClashConfig&)> change) {
        h.container->notifier(qv::patchClashConfigProvider).update([&](const qv::PatchClashConfig& old) {
            qv::PatchClashConfig next = old;
            change(next);
            return next;
        });
    }
    // The top layer of the overlay, once it has come.
    template <typename T> T* layer() {
        // Layers still closing are passed over, and of several open ones the last found wins. The
        // result is null after two seconds without a layer, so callers must check it.
        T* found = nullptr;
        qvtest::waitUntil(
            [&] {
                const auto all = overlay->findChildren<T*>();
                for (T* t : all)
                    if (!t->isClosing()) found = t;
                return found != nullptr;
            },
            2000);
        return found;
    }
    // Waits until no layer is open.
    bool closed() {
        return qvtest::waitUntil([&] { return overlay->depth() == 0; }, 2000);
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};
