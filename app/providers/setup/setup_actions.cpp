#include "providers/setup/setup_actions.h"

#include "providers/state/global_services.h"

namespace qv {

SetupActions::SetupActions(StateContainer& state, ActionServices& services, SetupServices& setupServices)
    : context{state, services, setupServices}, requests(state, setupServices,
                                                        [&services](const QString& text) {
                                                            if (GlobalServices* global = services.global)
                                                                global->showNotifier(text);
                                                        }),
      core(context), transport(context, session, requests, *this), apply(context, transport),
      supervision(context, session, requests, transport, *this),
      setup(context, session, requests, core, transport, apply, supervision) {}

QCoro::Task<void> SetupActions::restartConnection(bool start) {
    return setup.restartConnection(start);
}

} // namespace qv
