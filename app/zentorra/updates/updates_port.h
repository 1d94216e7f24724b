#pragma once

// The update check as the screens reach it: the check by hand, done when its outcome has been shown, and the
// download page for a download that failed.

#include "base/state.h"

#include <QCoroTask>
#include <QUrl>

namespace qv {

class UpdatesPort {
public:
    virtual ~UpdatesPort() = default;
    virtual QCoro::Task<void> checkByHand() = 0;
    // The service's download page: the remote configuration's, else the built-in one.
    virtual QUrl downloadPage() const = 0;
};

// The check of the state's actions (CommonAction::manualCheckUpdate).
class ClientUpdatesPort final : public UpdatesPort {
public:
    explicit ClientUpdatesPort(StateContainer& state) : state_(state) {}
    QCoro::Task<void> checkByHand() override;
    QUrl downloadPage() const override;

private:
    StateContainer& state_;
};

} // namespace qv
