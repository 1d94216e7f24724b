#pragma once

// The "Application" page: nine switches over the client's own behaviour settings (closing the window, start
// at login, start hidden, connect at start, tab animation, the core's log stream, closing connections after a
// node change, which traffic is counted, the update check). Each row follows and writes its own field only;
// the parts of the client that read a field react to it.

#include <QWidget>

namespace qv {

class ListItem;
class SettingsPageBase;
class ViewContext;

class ApplicationSettingView : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationSettingView(ViewContext& ctx, QWidget* parent = nullptr);
    SettingsPageBase* page() const { return page_; }
    // A row by its field's name ("minimizeOnExit", "autoLaunch", ..., "autoCheckUpdate").
    ListItem* row(const QString& name) const;

private:
    SettingsPageBase* page_ = nullptr;
};

} // namespace qv
