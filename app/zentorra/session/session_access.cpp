#include "zentorra/session/session_access.h"

#include "l10n/app_localizations.h"
#include "models/error.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/session/zentorra_auth.h"

namespace qv {

ZentorraAccess ZentorraAccess::of(StateContainer& state) {
    StateContainer* s = &state;
    return {[s] { return s->read(zentorraApiProvider); },
            [s] { return s->read(zentorraAuthProvider).token; }};
}

std::optional<QString> ZentorraAccess::signedInToken() const {
    std::optional<QString> t = token ? token() : std::nullopt;
    if (t && t->isEmpty()) t.reset();
    return t;
}

void ZentorraAccess::raiseNotSignedIn() {
    throw AppError(ErrorKind::refused, currentAppLocalizations().ztNotSignedIn());
}

} // namespace qv
