#pragma once

// The add-profile sheet of developer mode: three rows that hand over to the profile actions (a QR code in a
// picture, a file, or a URL asked for in a dialog). The actions close the sheet once the user has chosen.

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace qv {

class ListItem;
class ProfilesPort;
class ViewContext;

class AddProfileView : public QWidget {
    Q_OBJECT
public:
    AddProfileView(ViewContext& ctx, ProfilesPort* port, QWidget* parent = nullptr);
    ListItem* qrCodeRow() const { return qrCode_; }
    ListItem* fileRow() const { return file_; }
    ListItem* urlRow() const { return url_; }
    // The URL dialog, then the download of the URL it gives.
    void addFromUrl();

private:
    QCoro::Task<void> askUrl();
    ViewContext& ctx_;
    ProfilesPort* port_;
    ListItem* qrCode_;
    ListItem* file_;
    ListItem* url_;
};

// The URL dialog's check: "cannot be empty", "must be a url", none for a URL (http, https or ftp with a
// host).
std::optional<QString> addProfileUrlError(const std::optional<QString>& text,
                                          const class AppLocalizations& l10n);

// The sheet titled "Add Profile" around the view.
QWidget* buildAddProfileSheet(ViewContext& ctx, ProfilesPort* port);

} // namespace qv
