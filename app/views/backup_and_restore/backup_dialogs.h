#pragma once

// The backup page's two dialogs: the WebDAV account's form (bind, edit, delete) and the question of what a
// restore brings back.

#include "enum/enum.h"
#include "models/config_parts.h"
#include "widgets/dialog.h"

#include <QCoroTask>

#include <optional>

namespace qv {

class BackupPort;
class InputField;
class ZentorraTextField;

// The address must be https; plain http only to a loopback address, or to another host once the user has
// agreed that the password would travel in clear (asked on save). Saving stores the three texts as typed
// with the file name "backup.zip", replacing the binding whole; Delete (only for a given binding) removes
// it. The fields are filled once, when the dialog opens.
class WebDAVFormDialog : public CommonDialog {
    Q_OBJECT
public:
    WebDAVFormDialog(ViewContext& ctx, std::optional<DAVProps> props, BackupPort* port);

    InputField* address() const { return address_; }
    InputField* account() const { return account_; }
    ZentorraTextField* password() const { return password_; }
    // Checks the fields and, when they hold (and a clear-text address was agreed to), stores and closes.
    QCoro::Task<void> submit();

    // Shows the dialog until it closes.
    static QCoro::Task<void> open(ViewContext& ctx, std::optional<DAVProps> props, BackupPort* port);

private:
    ViewContext& ctx_;
    BackupPort* port_;
    InputField* address_ = nullptr;
    InputField* account_ = nullptr;
    ZentorraTextField* password_ = nullptr;
    bool submitting_ = false;
};

// The address check of the form: the message, none when the address is a URL the form takes (https, or http
// with a host).
std::optional<QString> webDavAddressProblem(const AppLocalizations& l10n, const QString& text);

// The question of what a restore brings back: "Restore configuration files only" or "Restore all data".
class RestoreOptionsDialog : public CommonDialog {
    Q_OBJECT
public:
    explicit RestoreOptionsDialog(ViewContext& ctx);

    // The option chosen; none when dismissed.
    static QCoro::Task<std::optional<RestoreOption>> open(ViewContext& ctx);
};

} // namespace qv
