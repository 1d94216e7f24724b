#pragma once

// The update check as the screens reach it: the check by hand, done when its outcome has been shown, the
// download page for a download that failed, the home the installer is downloaded under, and the version the
// user set aside with the update banner's "Later".

#include "base/state.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <optional>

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
    // The version set aside, for this run only: its banner stays hidden while the check finds that one.
    virtual std::optional<QString> updateSetAside() const = 0;
    virtual void setUpdateAside(const QString& tag) = 0;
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
    // Kept in the state for the whole run.
    std::optional<QString> updateSetAside() const override;
    void setUpdateAside(const QString& tag) override;

private:
    StateContainer& state_;
    std::function<QCoro::Task<bool>(QUrl)> opener_;
};

} // namespace qv
