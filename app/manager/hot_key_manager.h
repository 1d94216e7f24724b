#pragma once

// The hot keys of the client: Ctrl+W inside the window closes it the way the header's close button does, and
// the bindings of the settings are registered system-wide, kept in step with the stored list: every change
// releases all of them and registers the whole list again. Where the platform cannot grab keys, the
// registrations are kept and reported as not registered.

#include "base/state.h"
#include "models/config_parts.h"

#include <QObject>
#include <QString>

#include <functional>

class QShortcut;
class QWidget;

namespace qv {

class HotKeyPlatform;

// What a hot key does: the operations of the action objects (connect or disconnect, show or hide the window,
// next outbound mode, system proxy, TUN). Started, not awaited.
class HotKeyActionRunner {
public:
    virtual ~HotKeyActionRunner() = default;
    virtual void run(HotAction action) = 0;
};

// The runner over the container's action objects: start and mode of CommonAction, view (hide when visible or
// unknown, else show), system proxy and TUN of SystemAction.
class StateHotKeyActions final : public HotKeyActionRunner {
public:
    explicit StateHotKeyActions(StateContainer& state) : state_(state) {}
    void run(HotAction action) override;

private:
    StateContainer& state_;
};

class HotKeyManager : public QObject {
public:
    struct Registration {
        HotKeyAction binding;
        QString identity;
        bool registered = false;
        QString reason; // why the system did not take it
    };

    HotKeyManager(StateContainer& state, HotKeyPlatform& platform, HotKeyActionRunner& actions,
                  QObject* parent = nullptr);
    ~HotKeyManager() override;

    // Ctrl+W on window runs close (the back-or-exit operation); the shortcut lives with the window.
    static QShortcut* installWindowShortcut(QWidget* window, std::function<void()> close);

    const QList<Registration>& registrations() const { return registrations_; }
    bool isAvailable() const;
    QString unavailableReason() const;

    // Called after each new registration of the list.
    void setOnRegistrationsChanged(std::function<void()> fn) { onChanged_ = std::move(fn); }

private:
    void apply(const QList<HotKeyAction>& bindings);

    HotKeyPlatform& platform_;
    HotKeyActionRunner& actions_;
    Subscription subscription_;
    QList<Registration> registrations_;
    std::function<void()> onChanged_;
};

} // namespace qv
