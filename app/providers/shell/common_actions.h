#pragma once

// The small operation sets of the controller: the connection toggle, the outbound-mode cycle and the
// update-check result (CommonAction); the tray, exit, window and transport
// toggles (SystemAction); brightness and view size (ThemeAction). The settings save, the orphan clean-up and
// clearing all data are StoreAction's (run/store_action.h), backup and restore BackupAction's.

#include "providers/state/action_services.h"

#include <QCoroTask>

namespace qv {

class CommonAction : public ActionNotifier {
public:
    void updateStart();
    // rule -> global -> direct -> rule; another mode is left as it is.
    void updateMode();
    QCoro::Task<void> manualCheckUpdate();
    // result: the newer version ("tag_name", "body", "download_url", "sha256"), none when there is none, or a
    // map with "__net_error__" true when the check could not reach the service.
    QCoro::Task<void> checkUpdateResultHandle(std::optional<Json> result);
};

class SystemAction : public ActionNotifier {
public:
    static constexpr qint64 kExitBoundMs = 3'000;

    QCoro::Task<void> updateTray();
    // Ends the process after cleaning up, at the latest kExitBoundMs after it began.
    QCoro::Task<void> handleExit();
    QCoro::Task<void> handleBackOrExit();
    void updateAutoLaunch();
    void updateSystemProxy();
    void updateTun();
    QCoro::Task<void> updateLocalIp();
    QCoro::Task<void> updateVisible();
};

class ThemeAction : public ActionNotifier {
public:
    void updateBrightness();
    // After the next frame (at once without a window), so that the state does not change while the layout
    // that reports the size is built.
    void updateViewSize(Size size);
};

extern const NotifierProvider<CommonAction> commonActionProvider;
extern const NotifierProvider<SystemAction> systemActionProvider;
extern const NotifierProvider<ThemeAction> themeActionProvider;

// The change-log items of a release text: one per non-empty line, list marks removed.
QStringList parseReleaseBody(const QString& body);

} // namespace qv
