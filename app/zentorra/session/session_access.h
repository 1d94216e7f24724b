#pragma once

// How the service's ports reach it: the client of the moment, the session's token, and the preference store
// that keeps what the service's screens remember. The token is read here and nowhere above: a screen asks a
// port, which signs its requests itself.

#include "base/state.h"
#include "models/outcome.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qv {

class PreferencesStore;
class ZentorraApi;

struct ZentorraAccess {
    std::function<std::shared_ptr<ZentorraApi>()> api;
    std::function<std::optional<QString>()> token;
    // The store of the state's actions; none without one (then nothing is remembered).
    std::function<PreferencesStore*()> store;
    // The package's "version+build" once known, for what the service is told of the client.
    std::function<std::optional<QString>()> packageVersion;

    // Over the state's client, session and actions (zentorraApiProvider, zentorraAuthProvider,
    // actionServicesProvider).
    static ZentorraAccess of(StateContainer& state);
    // The token when there is a non-empty one.
    std::optional<QString> signedInToken() const;

    // One request signed with the token, over the client of the moment, which it holds for its whole wait:
    // call(api, token) gives the request. Without a token none is made: request answers signedOut, and
    // requestOutcome (for a call that answers an Outcome) the failure of kind signedOut, whose words come
    // from its kind.
    template <typename T, typename Call> QCoro::Task<T> request(Call call, T signedOut) const {
        const std::optional<QString> t = signedInToken();
        if (!t) {
            T answer = std::move(signedOut);
            co_return answer;
        }
        const std::shared_ptr<ZentorraApi> client = api();
        auto asking = call(*client, *t);
        co_return co_await std::move(asking);
    }
    template <typename T, typename Call> QCoro::Task<Outcome<T>> requestOutcome(Call call) const {
        return request<Outcome<T>>(std::move(call), Outcome<T>(Failure{ErrorKind::signedOut, {}}));
    }
};

} // namespace qv
