#pragma once

// The view context of a GUI test, made in one place: a theme, a rendering gate and the context over the
// state container, services, clock, element host and ports that the test names (each may be none). The
// service's fake ports come from here as well (`installZentorraFake`), so that a change of that fake is made
// once. Header-only: only the GUI test programs include it.

#include "app_element_host.h"
#include "base/state.h"
#include "support/fake_zentorra_port.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <memory>
#include <optional>

namespace qvtest {

// Which element host the context gets when the test names none: the plain values of a `BasicElementHost`
// (the element tests set and read them) or the application's, over the state (the view tests).
enum class ElementsKind { basic, app };

struct ViewParts {
    qv::StateContainer* state = nullptr;    // a fresh container of the harness's own when none
    qv::GlobalServices* services = nullptr; // none in element tests
    qv::Clock* clock = nullptr;             // the process clock when none
    qv::ElementHost* elements = nullptr;    // the test's own host; else one of `kind`
    ElementsKind kind = ElementsKind::basic;
    qv::ViewPorts ports;
    double textScale = 1.0;
    bool dark = false;
};

class ViewHarness {
public:
    explicit ViewHarness(ViewParts parts = {})
        : ownState_(parts.state ? nullptr : std::make_unique<qv::StateContainer>()),
          state_(parts.state ? *parts.state : *ownState_), clock_(parts.clock),
          theme(qv::SchemeRoles::baseline(parts.dark), parts.textScale),
          ownElements_(parts.elements                    ? nullptr
                       : parts.kind == ElementsKind::app ? makeAppElements(state_, parts.services)
                                                         : std::make_unique<qv::BasicElementHost>()),
          elements(parts.elements ? *parts.elements : *ownElements_),
          ctx({&state_, &theme, &render, parts.services, parts.clock, &elements, std::move(parts.ports)}) {}
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    qv::StateContainer& state() const { return state_; }

    // The one fake of the service's ports (or a test's own kind of it), answering over this context's state
    // and clock, installed as the ports the service's screens reach. The harness keeps it as long as the
    // context that points at it.
    template <typename Port = FakeZentorraPort> std::shared_ptr<Port> installZentorraFake() {
        auto port = std::make_shared<Port>();
        port->state = &state_;
        port->clock = clock_;
        port->install(ctx);
        zentorraFake_ = port;
        return port;
    }

private:
    static std::unique_ptr<qv::ElementHost> makeAppElements(qv::StateContainer& state,
                                                            qv::GlobalServices* services) {
        return std::make_unique<qv::AppElementHost>(state, services);
    }

    std::unique_ptr<qv::StateContainer> ownState_;
    qv::StateContainer& state_;
    qv::Clock* clock_;

public:
    qv::Theme theme;
    qv::RenderGate render;

private:
    std::unique_ptr<qv::ElementHost> ownElements_;

public:
    qv::ElementHost& elements;
    qv::ViewContext ctx;

private:
    std::shared_ptr<FakeZentorraPort> zentorraFake_;
};

} // namespace qvtest
