#pragma once

// The update check as the screens reach it: the check by hand, done when its outcome has been shown.

#include "base/state.h"

#include <QCoroTask>

namespace qv {

class UpdatesPort {
public:
    virtual ~UpdatesPort() = default;
    virtual QCoro::Task<void> checkByHand() = 0;
};

// The check of the state's actions (CommonAction::manualCheckUpdate).
class ClientUpdatesPort final : public UpdatesPort {
public:
    explicit ClientUpdatesPort(StateContainer& state) : state_(state) {}
    QCoro::Task<void> checkByHand() override;

private:
    StateContainer& state_;
};

} // namespace qv
