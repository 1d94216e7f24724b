#pragma once

// The backup and restore page: the WebDAV account (bind, edit, the archive's file name and whether the
// server answers), backup and restore over WebDAV or with a local file, and the restore strategy. The work
// goes through the backup port; the page holds only the connectivity of the account it shows.

#include "models/config_parts.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

namespace qv {

class CommonScaffold;
class ListItem;
class ViewContext;

class BackupAndRestore : public QWidget {
    Q_OBJECT
public:
    enum class Connectivity { pending, reachable, unreachable };

    explicit BackupAndRestore(ViewContext& ctx, QWidget* parent = nullptr);

    Connectivity connectivity() const { return connectivity_; }
    // A row by its object name ("bindItem", "accountItem", "fileItem", "remoteBackupItem", ...).
    ListItem* row(const QString& name) const;

    // The rows' work.
    QCoro::Task<void> editAccount();
    QCoro::Task<void> backupOnWebDav();
    QCoro::Task<void> restoreOnWebDav();
    QCoro::Task<void> backupOnLocal();
    QCoro::Task<void> restoreOnLocal();

signals:
    void connectivityChanged();

private:
    void follow(const std::optional<DAVProps>& binding);
    void setConnectivity(Connectivity c);

    ViewContext& ctx_;
    CommonScaffold* scaffold_ = nullptr;
    // The binding the connectivity was last checked for, its file name blanked; none before the first.
    std::optional<std::optional<DAVProps>> checked_;
    // That check came while the stored password was still on its way: it asked nothing.
    bool checkedBeforePassword_ = false;
    Connectivity connectivity_ = Connectivity::pending;
    std::shared_ptr<int> pingRound_ = std::make_shared<int>(0);
};

} // namespace qv
