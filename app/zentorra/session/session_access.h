#pragma once

// How the service's ports reach it: the client of the moment and the session's token. The token is read
// here and nowhere above: a screen asks a port, which signs its requests itself.

#include "base/state.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ZentorraApi;

struct ZentorraAccess {
    std::function<std::shared_ptr<ZentorraApi>()> api;
    std::function<std::optional<QString>()> token;

    // Over the state's client and session (zentorraApiProvider, zentorraAuthProvider).
    static ZentorraAccess of(StateContainer& state);
    // The token when there is a non-empty one.
    std::optional<QString> signedInToken() const;
};

} // namespace qv
