/*
 * Keeps system-wide hot keys equal to the stored list of bindings and runs the bound action when
 * one fires. The listener passes a changed list to apply, which releases the old registrations,
 * registers the new list and then calls onChanged_. A fired key goes to the HotKeyActionRunner,
 * whose state-backed form turns the action into one call on a notifier. The shortcut of
 * installWindowShortcut takes no part in this: it belongs to its window.
 */
#include "manager/hot_key_manager.h"

#include "models/print.h"
#include "packages/hot_key.h"
#include "providers/shell/common_actions.h"
#include "providers/state/config_state.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QUuid>
#include <QWidget>

namespace qv {

void StateHotKeyActions::run(HotAction action) {
    switch (action) {
    case HotAction::start:
        state_.notifier(commonActionProvider).updateStart();
        break;
    case HotAction::view:
        runForView(
            state_.notifier(systemActionProvider).updateVisible(), qApp, [] {}, [](const QString&) {});
        break;
    case HotAction::mode:
        state_.notifier(commonActionProvider).updateMode();
        break;
    case HotAction::proxy:
        state_.notifier(systemActionProvider).updateSystemProxy();
        break;
    case HotAction::tun:
        state_.notifier(systemActionProvider).updateTun();
        break;
    }
}

HotKeyManager::HotKeyManager(StateContainer& state, HotKeyPlatform& platform, HotKeyActionRunner& actions,
                             QObject* parent)
    : QObject(parent), platform_(platform), actions_(actions) {
    subscription_ = state.listen(
        hotKeyActionsProvider, [this](const QList<HotKeyAction>& previous, const QList<HotKeyAction>& next) {
            if (previous != next) apply(next);
        });
    // Registers the list as it stands now. No callback can be set yet, so this first pass notifies
    // nobody and its outcome is read through registrations().
    apply(state.read(hotKeyActionsProvider));
}

HotKeyManager::~HotKeyManager() {
    // The subscription goes first, so that no state change can register keys again after
    // unregisterAll.
    subscription_.reset();
    platform_.unregisterAll();
}

QShortcut* HotKeyManager::installWindowShortcut(QWidget* window, std::function<void()> close) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [close = std::move(close)] {
        if (close) close();
    });
    return shortcut;
}

bool HotKeyManager::isAvailable() const {
    return platform_.isAvailable();
}

QString HotKeyManager::unavailableReason() const {
    return platform_.unavailableReason();
}

void HotKeyManager::apply(const QList<HotKeyAction>& bindings) {
    platform_.unregisterAll();
    registrations_.clear();
    for (const HotKeyAction& binding : bindings) {
        // A binding skipped here gets no entry in registrations_, and the key is dereferenced just
        // below.
        if (!binding.isRegistrable()) continue;
        Registration r{binding, QUuid::createUuid().toString(QUuid::WithoutBraces), false, {}};
        const HotKeyBinding key{quint32(*binding.key), binding.modifiers, r.identity};
        const HotAction action = binding.action;
        // The callback copies the action rather than referring to r, which is moved into the list
        // afterwards.
        r.registered = platform_.registerHotKey(
            key, [this, action] { actions_.run(action); }, &r.reason);
        if (!r.registered)
            commonPrint().log(QStringLiteral("hot key not registered: ") + r.reason, LogLevel::warning);
        registrations_.append(std::move(r));
    }
    if (onChanged_) onChanged_();
}

} // namespace qv
