#pragma once

// The one window of the client, top to bottom: the message layer (StatusManager, over everything), the
// overlay host for dialogs, sheets and pop-ups, an optional header, and the application navigator whose first
// page is the home page (or what the root builder puts around it). It is the controller's show host.

#include "pages/home_page.h"
#include "providers/shell/home_actions.h"
#include "providers/state/show_host.h"
#include "widgets/view_context.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qv {

class Navigator;
class OverlayHost;
class StatusManager;

// What the application navigator shows first, given the home page (which it takes) and the actions of the
// home page's account links to fill; none: the home page, whose links do nothing.
using RootBuilder = std::function<QWidget*(ViewContext& ctx, QWidget* home, HomeActions& homeActions)>;

class MainWindow : public QWidget, public ShowHost {
    Q_OBJECT
public:
    MainWindow(ViewContext& ctx, MainPageBuilder pages, QWidget* parent = nullptr, RootBuilder root = {});
    ~MainWindow() override;

    StatusManager* status() const { return status_; }
    Navigator* navigator() const { return navigator_; }
    HomePage* home() const { return home_; }
    OverlayHost* overlay() const { return overlay_; }
    // Where the window header goes: it is laid above the navigator, which keeps the rest.
    void setHeader(QWidget* header);

    // A back request: the top layer, then the application navigator, then the current main page's own
    // navigator; false when nothing was there to close (the caller hides or exits).
    bool back();

    void showNotifier(const QString& text, const std::optional<MessageAction>& action) override;
    void showNotifierClearOf(const QString& text, const MessageClearance& clear) override;
    QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest request) override;

signals:
    // The user asked to close the window (the system's close request); the root decides.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutStage();

    ViewContext& ctx_;
    StatusManager* status_ = nullptr;
    QWidget* stage_ = nullptr; // header and navigator; the overlay host covers it
    QPointer<QWidget> header_;
    Navigator* navigator_ = nullptr;
    HomePage* home_ = nullptr;
    OverlayHost* overlay_ = nullptr;
};

} // namespace qv
