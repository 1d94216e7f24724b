#pragma once

// The update check as the screens reach it: the check by hand, done when its outcome has been shown, the
// download page for a download that failed, and the home the installer is downloaded under.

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
    // The client's home directory, where the update sheet keeps the installer it downloads.
    virtual QString homeDir() const = 0;
};

// The check of the state's actions (CommonAction::manualCheckUpdate).
class ClientUpdatesPort final : public UpdatesPort {
public:
    explicit ClientUpdatesPort(StateContainer& state) : state_(state) {}
    QCoro::Task<void> checkByHand() override;
    QUrl downloadPage() const override;
    // The home of the state's actions, else the process's.
    QString homeDir() const override;

private:
    StateContainer& state_;
};

} // namespace qv
