/*
 * Hands out functions that read the session's API client, token, preference store and package
 * version from the state whenever they are called, so a holder does not work with old copies. They
 * keep a bare pointer to the state, which must therefore outlive them.
 */
#include "zentorra/session/session_access.h"

#include "providers/state/action_services.h"
#include "storage/preferences.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/session/zentorra_auth.h"

namespace qv {

ZentorraAccess ZentorraAccess::of(StateContainer& state) {
    StateContainer* s = &state;
    return {[s] { return s->read(zentorraApiProvider); }, [s] { return s->read(zentorraAuthProvider).token; },
            [s]() -> PreferencesStore* {
                const auto& services = s->read(actionServicesProvider);
                return services && services->preferences ? services->preferences->store() : nullptr;
            },
            [s]() -> std::optional<QString> {
                const auto& services = s->read(actionServicesProvider);
                return services && services->packageVersion ? services->packageVersion() : std::nullopt;
            }};
}

std::optional<QString> ZentorraAccess::signedInToken() const {
    std::optional<QString> t = token ? token() : std::nullopt;
    // An empty token counts as signed out, so callers need only test for a value.
    if (t && t->isEmpty()) t.reset();
    return t;
}

} // namespace qv
