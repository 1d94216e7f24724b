#include "providers/setup/setup_actions.h"

#include "providers/state/global_services.h"

#include <stdexcept>

namespace qv {

const NotifierProvider<SetupActionsHolder> setupActionsProvider{"setupActionsProvider", Lifetime::wholeRun};

SetupActions::SetupActions(StateContainer& state, ActionServices& services, SetupServices& setupServices)
    : context{state, services, setupServices}, requests(state, setupServices,
                                                        [&services](const QString& text) {
                                                            if (GlobalServices* global = services.global)
                                                                global->showNotifier(text);
                                                        }),
      core(context), transport(context, session, requests, *this), apply(context, transport),
      supervision(context, session, requests, transport, *this),
      setup(context, session, requests, core, transport, apply, supervision) {
    state.notifier(setupActionsProvider).setValue(this);
}

SetupActions::~SetupActions() {
    auto& held = context.state.notifier(setupActionsProvider);
    if (held.value() == this) held.setValue(nullptr);
}

QCoro::Task<void> SetupActions::restartConnection(bool start) {
    return setup.restartConnection(start);
}

SetupActions& setupActionsOf(StateContainer& state) {
    SetupActions* actions = state.read(setupActionsProvider);
    if (!actions) throw std::logic_error("the connection's actions are not built");
    return *actions;
}

} // namespace qv
