#pragma once

// What the home page's account links do. The operations are the service's: the screen that stands around the
// home page (the sign-in gate) fills them, the home page only starts them.

#include <QCoroTask>

#include <functional>
#include <optional>

namespace qv {

// Each may be left empty.
struct HomeActions {
    // Updates the service subscription (importing it when no profile is the service's): true when it was
    // updated, false when it failed, none when the user was guided to buy a plan instead.
    std::function<QCoro::Task<std::optional<bool>>()> updateSubscription;
    // Ends the session (the confirmation has been given).
    std::function<QCoro::Task<void>()> signOut;
    // Looks for a new version and says what it found.
    std::function<void()> checkUpdate;
};

} // namespace qv
