#pragma once

// The port of the backup page: whether a WebDAV server answers, a backup to the server or to a file the user
// saves, and a restore from either. Each operation runs under the backup busy flag with its title, reports
// a failure with the friendly texts and a success with its message, and gives whether it succeeded.
// ClientBackupPort implements it over BackupAction and DavClient; the client fills ViewPorts::backup with
// one.
//
// An account on plain http to another machine would send its password in clear: before the first request to
// such a host the user is warned and asked, once per host while the client runs. An account whose stored
// password has not come yet sends nothing: the ping answers false, a backup or restore says so. Without a
// password at all a backup or restore sends nothing either and says so; the ping still asks the server.

#include "base/state.h"
#include "enum/enum.h"
#include "models/config_parts.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

namespace qv {

struct ActionServices;

// True while the stored WebDAV password is still on its way from the credential store at start-up (which may
// wait on the user): the account in the settings holds none until then.
class DavPasswordPending : public AutoDisposeNotifierMixin<bool> {};
extern const NotifierProvider<DavPasswordPending> davPasswordPendingProvider;

class BackupPort {
public:
    virtual ~BackupPort() = default;
    // Whether the server answers OPTIONS with 200; false also when the password may not go out. Shows no
    // failure.
    virtual QCoro::Task<bool> ping(DAVProps props) = 0;
    // The user agreed to the warning: the password may go to host over plain http while the client runs.
    virtual void allowCleartext(QString host) = 0;
    virtual QCoro::Task<bool> backupToDav(DAVProps props) = 0;
    virtual QCoro::Task<bool> restoreFromDav(DAVProps props, RestoreOption option) = 0;
    // A cancelled save dialog gives false and shows nothing.
    virtual QCoro::Task<bool> backupToFile() = 0;
    // Asks for the archive first; a cancelled dialog gives false and shows nothing.
    virtual QCoro::Task<bool> restoreFromFile(RestoreOption option) = 0;
};

class ClientBackupPort final : public BackupPort {
public:
    explicit ClientBackupPort(StateContainer& container);

    QCoro::Task<bool> ping(DAVProps props) override;
    void allowCleartext(QString host) override;
    QCoro::Task<bool> backupToDav(DAVProps props) override;
    QCoro::Task<bool> restoreFromDav(DAVProps props, RestoreOption option) override;
    QCoro::Task<bool> backupToFile() override;
    QCoro::Task<bool> restoreFromFile(RestoreOption option) override;

private:
    ActionServices& services() const;
    // The account's password is still to come from the credential store.
    bool passwordToCome(const DAVProps& props) const;
    // An account without its password sends nothing: the user is told that it is still to come, or that
    // the store had none (a dismissed prompt, an account restored from an archive) and Edit takes it.
    bool refusedWithoutPassword(const DAVProps& props);

    StateContainer& container_;
    // The hosts the user let the password go to over plain http; shared with the clients' consent hooks.
    std::shared_ptr<QSet<QString>> cleartextHosts_;
};

} // namespace qv
