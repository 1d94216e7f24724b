/*
 * Builds the connection's actions and hands them to one another. C++ initialises members in the
 * order the header declares them, so each action must be declared after those its constructor
 * takes.
 */
#include "providers/setup/setup_actions.h"

#include "providers/state/global_services.h"

namespace qv {

SetupActions::SetupActions(StateContainer& state, ActionServices& services, SetupServices& setupServices)
    : context{state, services, setupServices}, requests(state, setupServices,
                                                        [&services](const QString& text) {
                                                            // Looked up at each call, so a global set later is
                                                            // used; without one the text is dropped.
                                                            if (GlobalServices* global = services.global)
                                                                global->showNotifier(text);
                                                        }),
      core(context), transport(context, session, restarts), apply(context, transport),
      supervision(context, session, requests, transport, restarts),
      setup(context, session, requests, restarts, core, transport, apply, supervision) {}

} // namespace qv
