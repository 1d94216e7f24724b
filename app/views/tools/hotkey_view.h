#pragma once

// The "Hotkey Management" page: one row per hot-key action with its binding, and the recorder dialog that
// records a new combination or removes it. The bindings are the settings' hot-key list, which the hot-key
// manager registers with the system.

#include "models/config_parts.h"
#include "widgets/dialog.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <memory>

namespace qv {

class AppLocalizations;
class ListItem;
class ViewContext;

// A binding as the page shows it: "No HotKey" without a key, else the modifiers' labels (in the
// modifiers' order, by a blank), "+" and the key's label ("ALT CTRL+K"), the key alone without modifiers.
QString hotKeyText(const AppLocalizations& l10n, const HotKeyAction& binding);
// A modifier's label: that of its first physical key.
QString hotKeyModifierLabel(KeyboardModifier modifier);

// The list with the binding stored in place of its action's entry, or appended when the action has none.
QList<HotKeyAction> withHotKeyBinding(QList<HotKeyAction> list, const HotKeyAction& binding);

// "Please enter the correct hotkey" for a binding without key or modifiers, "Hotkey conflict" for one equal
// to a stored binding (its own action's included); none when it may be stored.
std::optional<QString> hotKeyRefusal(const AppLocalizations& l10n, const QList<HotKeyAction>& list,
                                     const HotKeyAction& binding);

// Records while open: every key event of the application is seen and reported as handled, so that no key
// acts on the dialog or on what lies behind it (Esc included); it closes through its actions or a tap
// outside.
class HotKeyRecorder : public CommonDialog {
    Q_OBJECT
public:
    HotKeyRecorder(ViewContext& ctx, HotKeyAction binding);
    ~HotKeyRecorder() override;
    const HotKeyAction& recorded() const { return *recorded_; }
    std::shared_ptr<const HotKeyAction> recording() const { return recorded_; }
    // The labels of the key boxes shown, "+" included.
    QStringList shownKeys() const;

    // The actions: both close the dialog, then store (confirm after the checks) or unbind.
    void confirm();
    void remove();

    // Opens the recorder for action's binding and stores its outcome.
    static QCoro::Task<void> open(ViewContext& ctx, HotAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void record(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers flags);
    void showRecorded();

    ViewContext& ctx_;
    std::shared_ptr<HotKeyAction> recorded_;
    QSet<quint32> held_;
    QWidget* keys_ = nullptr;
};

class HotKeyView : public QWidget {
    Q_OBJECT
public:
    explicit HotKeyView(ViewContext& ctx, QWidget* parent = nullptr);
    // The row of an action.
    ListItem* row(HotAction action) const;
};

} // namespace qv
