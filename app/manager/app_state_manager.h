#pragma once

// The application's lifecycle turned into background work: rendering pauses when the application is hidden
// and resumes when it comes back or the pointer moves over the window; on return the exit address is checked,
// the account refreshed and the silent update check runs (at most once per 900 s, the first 5 s after
// start); a change of the desktop's brightness reaches the theme; entering the proxies page or a new sort
// reloads the groups. The settings' save, the exit-address trigger and the Wi-Fi suspension are the global
// state's own listeners, which run without a window too.

#include "base/clock.h"
#include "base/state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace qv {

class ViewContext;

// The tag ("v" and the version) of a newer client version the silent check found; none while none is known.
class ZentorraUpdateVersion : public AutoDisposeNotifierMixin<std::optional<QString>> {};
extern const NotifierProvider<ZentorraUpdateVersion> zentorraUpdateVersionProvider;

enum class AppLifecycle { resumed, inactive, hidden, paused, detached };

class AppStateManager : public QObject {
public:
    static constexpr qint64 kUpdateCheckIntervalMicros = 900'000'000;
    static constexpr qint64 kStartUpdateDelayMs = 5000;

    // window: the one whose pointer movements resume rendering.
    AppStateManager(ViewContext& ctx, QWidget* window, QObject* parent = nullptr);
    ~AppStateManager() override;

    // What the application's state changes to (the toolkit's application state, mapped).
    void lifecycleChanged(AppLifecycle state);
    // The desktop's brightness may have changed.
    void brightnessChanged();
    // Checks for a newer version after delayMs unless one was checked less than 900 s ago; a failure is
    // never shown and lets the next call check again.
    void silentUpdateCheck(qint64 delayMs = kStartUpdateDelayMs);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ViewContext& ctx_;
    QPointer<QWidget> window_;
    std::optional<qint64> lastCheckMicros_;
    Clock* pendingClock_ = nullptr;
    Clock::TimerId pendingCheck_ = 0; // the start's delayed check
    Subscription groupsWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
