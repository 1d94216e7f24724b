/*
 * Feeds Qt's application states, palette events and pointer movements into rendering, the theme
 * and background checks. State changes pass through lifecycleOf into lifecycleChanged, while
 * events arrive in eventFilter. Both the constructor and a return to the foreground call
 * silentUpdateCheck, which stamps lastCheckMicros_ and starts appStateUpdateCheck. That coroutine
 * holds a pointer to the stamp and a shared alive flag, and it must test the flag after its wait
 * before touching the stamp.
 */
#include "manager/app_state_manager.h"

#include "models/print.h"
#include "models/record_json.h"
#include "providers/proxies/proxies_action.h"
#include "providers/shell/common_actions.h"
#include "providers/shell/permissions.h"
#include "providers/state/action_services.h"
#include "providers/state/connection_port.h"
#include "providers/state/proxies_state.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"
#include "zentorra/session/zentorra_auth.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <nlohmann/json.hpp>

namespace qv {

const NotifierProvider<ZentorraUpdateVersion> zentorraUpdateVersionProvider{"zentorraUpdateVersionProvider",
                                                                            Lifetime::wholeRun};

namespace {

// A value outside the four cases falls through to inactive, which lifecycleChanged answers by
// leaving rendering as it is. The detached state is never produced here.
AppLifecycle lifecycleOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycle::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycle::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycle::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycle::paused;
    }
    return AppLifecycle::inactive;
}

QString lifecycleName(AppLifecycle state) {
    switch (state) {
    case AppLifecycle::resumed:
        return QStringLiteral("resumed");
    case AppLifecycle::inactive:
        return QStringLiteral("inactive");
    case AppLifecycle::hidden:
        return QStringLiteral("hidden");
    case AppLifecycle::paused:
        return QStringLiteral("paused");
    case AppLifecycle::detached:
        return QStringLiteral("detached");
    }
    return {};
}

// The check itself, after the guard was set: the found tag goes to the update-version state; a failure or a
// network error clears the guard so that the next return checks again.
QCoro::Task<void> appStateUpdateCheck(StateContainer* state, std::shared_ptr<bool> alive,
                                      std::optional<qint64>* lastCheck) {
    // A shared pointer of its own keeps the services alive across the wait below. A missing
    // checker leaves the guard set, so the next attempt waits out the interval.
    const std::shared_ptr<ActionServices> services = state->read(actionServicesProvider);
    if (!services || !services->checkForUpdate) co_return;
    try {
        auto checking = services->checkForUpdate();
        const std::optional<Json> answer = co_await std::move(checking);
        // The flag comes first: lastCheck points into the manager, which may have been destroyed
        // during the wait. An empty answer or one that is not an object ends the check with the
        // guard still set.
        if (!*alive || !answer || !answer->is_object()) co_return;
        const auto net = answer->find("__net_error__");
        // The type is tested before get, because get<bool> on another JSON type throws.
        if (net != answer->end() && net->is_boolean() && net->get<bool>()) {
            lastCheck->reset();
            co_return;
        }
        const auto tag = answer->find("tag_name");
        if (tag == answer->end() || !tag->is_string()) co_return;
        const QString text = json::toQString(tag->get<std::string>());
        if (text.isEmpty()) co_return;
        state->notifier(zentorraUpdateVersionProvider).setValue(text);
    } catch (const std::exception& e) {
        // The exception may also arrive after the manager is gone, so the flag is tested here
        // again before lastCheck is written.
        if (!*alive) co_return;
        lastCheck->reset();
        commonPrint().log(QStringLiteral("update check failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
}

} // namespace

AppStateManager::AppStateManager(ViewContext& ctx, QWidget* window, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(window) {
    if (qApp) {
        // The desktop's palette and theme changes arrive at the application object, and every pointer
        // movement over the window at its native window before any widget, whatever their mouse tracking.
        qApp->installEventFilter(this);
        // With this as the context object, Qt drops the connection when the manager is destroyed.
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { lifecycleChanged(lifecycleOf(state)); });
    }
    // The interval is stamped now although the request goes out later, so a return to the
    // foreground within the delay does not add a second one.
    silentUpdateCheck(kStartUpdateDelayMs);
    StateContainer& state = ctx_.state();
    // The new value is ignored: any change it reports is reason enough to ask for a reload. The
    // lambda captures only the container, not the manager.
    groupsWatch_ = state.listen(needUpdateGroupsProvider, [&state](const VM3<bool, int, ProxiesSortType>&) {
        state.notifier(proxiesActionProvider).updateGroupsDebounce();
    });
}

AppStateManager::~AppStateManager() {
    *alive_ = false;
    // pendingClock_ needs no null test, since silentUpdateCheck sets it together with
    // pendingCheck_ and zero means that nothing is pending.
    if (pendingCheck_) pendingClock_->cancel(pendingCheck_);
}

void AppStateManager::lifecycleChanged(AppLifecycle lifecycle) {
    commonPrint().log(lifecycleName(lifecycle));
    StateContainer& state = ctx_.state();
    switch (lifecycle) {
    case AppLifecycle::resumed: {
        checkPermissions(state);
        Render(ctx_.render()).resume();
        const std::shared_ptr<bool> alive = alive_;
        // A zero timer runs this on a later pass of the event loop, after the current state change
        // has been handled. The context object stops it if the manager is destroyed first.
        QTimer::singleShot(0, this, [this, &state, alive] {
            if (!*alive) return;
            if (ModesPort* modes = ctx_.ports().modes) modes->tryCheckIp();
            // Both callbacks are empty, so neither outcome of the refresh leads to anything in
            // this class.
            runForView(
                state.notifier(zentorraAuthProvider).refreshUser(), this, [] {}, [](const QString&) {});
            // Zero skips the delay only; the interval still applies.
            silentUpdateCheck(0);
        });
        break;
    }
    case AppLifecycle::hidden:
    case AppLifecycle::paused:
        Render(ctx_.render()).pause();
        break;
    // Inactive and detached change nothing, so losing the focus alone does not pause rendering.
    default:
        break;
    }
}

void AppStateManager::brightnessChanged() {
    ctx_.state().notifier(themeActionProvider).updateBrightness();
}

void AppStateManager::silentUpdateCheck(qint64 delayMs) {
    const qint64 now = ctx_.clock().nowMicros();
    // After a check at 0 s, a call at 600 s returns here (600,000,000 is below 900,000,000), while
    // one at exactly 900 s goes on. An empty stamp, at the start or after a failure, lets the call
    // through.
    if (lastCheckMicros_ && now - *lastCheckMicros_ < kUpdateCheckIntervalMicros) return;
    // Set before the wait, so that the start's check and an early return send one request.
    lastCheckMicros_ = now;
    const auto check = [this] {
        runForView(
            appStateUpdateCheck(&ctx_.state(), alive_, &lastCheckMicros_), this, [] {},
            [](const QString&) {});
    };
    if (delayMs <= 0) {
        check();
        return;
    }
    // A timer of the manager's own, so that a manager gone before the delay leaves nothing waiting.
    if (pendingCheck_) pendingClock_->cancel(pendingCheck_);
    // The clock is remembered so that a later cancel goes to the one that issued the timer id.
    pendingClock_ = &ctx_.clock();
    pendingCheck_ = pendingClock_->schedule(delayMs, [this, check] {
        // Cleared before the check runs, so that the destructor does not cancel a timer that has
        // already fired.
        pendingCheck_ = 0;
        check();
    });
}

bool AppStateManager::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        // A filter on the application sees events for other objects too; only those addressed to
        // the application itself count.
        if (watched == qApp) brightnessChanged();
        break;
    case QEvent::MouseMove:
        // windowHandle() is null until the native window exists, and then nothing matches.
        // Movement with a button held, such as a drag, does not resume rendering.
        if (window_ && watched == window_->windowHandle() &&
            static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton)
            Render(ctx_.render()).resume();
        break;
    default:
        break;
    }
    // The base implementation returns false, so events are only observed here and still reach
    // their receivers.
    return QObject::eventFilter(watched, e);
}

} // namespace qv
