#pragma once

// The update check as the screens reach it: the check by hand, done when its outcome has been shown, the
// download page for a download that failed, and the home the installer is downloaded under.

#include "base/state.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

namespace qv {

class UpdatesPort {
public:
    virtual ~UpdatesPort() = default;
    virtual QCoro::Task<void> checkByHand() = 0;
    // The service's download page: the remote configuration's, else the built-in one.
    virtual QUrl downloadPage() const = 0;
    // The client's home directory, where the update sheet keeps the installer it downloads.
    virtual QString homeDir() const = 0;
    // Opens it in the default browser: false when nothing could open it.
    virtual QCoro::Task<bool> openDownloadPage() = 0;
};

// The check of the state's actions (CommonAction::manualCheckUpdate).
class ClientUpdatesPort final : public UpdatesPort {
public:
    // opener opens an address in the default browser (the desktop's opener in the client).
    ClientUpdatesPort(StateContainer& state, std::function<QCoro::Task<bool>(QUrl)> opener)
        : state_(state), opener_(std::move(opener)) {}
    QCoro::Task<void> checkByHand() override;
    QUrl downloadPage() const override;
    // The home of the state's actions, else the process's.
    QString homeDir() const override;
    QCoro::Task<bool> openDownloadPage() override;

private:
    StateContainer& state_;
    std::function<QCoro::Task<bool>(QUrl)> opener_;
};

} // namespace qv
