/*
 * Shows and edits the hot-key bindings kept in the settings. The view makes a row per action that
 * repaints when its own entry, the theme or the language changes; a tap opens the recorder. While
 * open, the recorder filters the application's key events, turns each press into a key with its
 * modifiers and keeps the result in a shared object. When it closes, its number answer decides
 * whether the binding is removed, checked and stored, or left as it was. The free functions hold
 * the rules for texts, list changes and refusals, so the coroutine only joins them together.
 */
#include "views/tools/hotkey_view.h"

#include "base/keyboard_key.h"
#include "enum/enum_ops.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "widgets/buttons.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

// Added to a key's low part to give the key code used throughout this page: 0x70000 + 0xe2 is
// 0x700e2, the left Alt key.
constexpr quint32 kHotKeyPage = 0x70000;
// The answers the dialog closes with. A dialog dismissed without an action gives no answer at all,
// so neither number has to stand for that case.
constexpr int kHotKeyConfirm = 1, kHotKeyRemove = 2;

// The rows of the page follow this order.
const QList<HotAction>& hotKeyActions() {
    static const QList<HotAction> all = {HotAction::start, HotAction::view, HotAction::mode, HotAction::proxy,
                                         HotAction::tun};
    return all;
}

// The one order in which modifiers are shown and compared. A modifier left out here would be
// neither recorded nor displayed, since both walk this list.
const QList<KeyboardModifier>& hotKeyModifiers() {
    static const QList<KeyboardModifier> all = {KeyboardModifier::alt,     KeyboardModifier::capsLock,
                                                KeyboardModifier::control, KeyboardModifier::fn,
                                                KeyboardModifier::meta,    KeyboardModifier::shift};
    return all;
}

// The physical keys of a modifier, the left one first.
QList<quint32> hotKeyModifierKeys(KeyboardModifier m) {
    // Shift leaves the switch and is returned below it, so the list is never empty;
    // hotKeyModifierLabel() relies on that when it takes the first key.
    switch (m) {
    case KeyboardModifier::alt:
        return {kHotKeyPage + 0xe2, kHotKeyPage + 0xe6};
    case KeyboardModifier::capsLock:
        return {kHotKeyPage + 0x39};
    case KeyboardModifier::control:
        return {kHotKeyPage + 0xe0, kHotKeyPage + 0xe4};
    case KeyboardModifier::fn:
        return {0x12};
    case KeyboardModifier::meta:
        return {kHotKeyPage + 0xe3, kHotKeyPage + 0xe7};
    case KeyboardModifier::shift:
        break;
    }
    return {kHotKeyPage + 0xe1, kHotKeyPage + 0xe5};
}

// The flag the toolkit reports for a modifier while it is held; capsLock and fn have none.
Qt::KeyboardModifier hotKeyFlag(KeyboardModifier m) {
    switch (m) {
    case KeyboardModifier::alt:
        return Qt::AltModifier;
    case KeyboardModifier::control:
        return Qt::ControlModifier;
    case KeyboardModifier::meta:
        return Qt::MetaModifier;
    case KeyboardModifier::shift:
        return Qt::ShiftModifier;
    case KeyboardModifier::capsLock:
    case KeyboardModifier::fn:
        break;
    }
    return Qt::NoModifier;
}

QString hotKeyActionTitle(const AppLocalizations& l, HotAction a) {
    return l.forHotAction(QString::fromLatin1(enumName(a)));
}

// Walks the fixed order instead of the set's own, so that equal sets give equal lists however they
// were filled: {shift, alt} and {alt, shift} both come out as alt, shift. The conflict check
// compares these lists.
QList<KeyboardModifier> hotKeySorted(const OrderedSet<KeyboardModifier>& set) {
    QList<KeyboardModifier> out;
    for (KeyboardModifier m : hotKeyModifiers())
        if (set.contains(m)) out << m;
    return out;
}

// A key of the recorder: a filled rounded box with its label in a 16-point font.
class HotKeyBox : public QWidget {
public:
    HotKeyBox(ViewContext& ctx, QString text) : ctx_(ctx), text_(std::move(text)) {
        setObjectName(QStringLiteral("hotKeyBox"));
        // Clicks go through the box to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font16());
        // The label gets 12 pixels on either side and the box is at least 40 wide: a label of 10
        // pixels gives max(40, 34) = 40, one of 50 gives 74.
        return {std::max(40, fm.horizontalAdvance(text_) + 24), fm.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::secondaryContainer));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(t.color(SchemeRole::onSecondaryContainer));
        p.setFont(font16());
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QFont font16() const {
        QFont f = ctx_.theme().font(TextStyle::bodyLarge);
        f.setPointSizeF(16);
        return f;
    }
    ViewContext& ctx_;
    QString text_;
};

} // namespace

QString hotKeyModifierLabel(KeyboardModifier modifier) {
    return KeyboardKeyExt::label(hotKeyModifierKeys(modifier).first());
}

QString hotKeyText(const AppLocalizations& l, const HotKeyAction& binding) {
    // A removed binding keeps its entry but has no key, so this is also the text after a removal.
    if (!binding.key) return l.noHotKey();
    const QString key = KeyboardKeyExt::label(quint32(*binding.key));
    QStringList modifiers;
    for (KeyboardModifier m : hotKeySorted(binding.modifiers))
        modifiers << hotKeyModifierLabel(m);
    if (modifiers.isEmpty()) return key;
    return modifiers.join(u' ') + u'+' + key;
}

// Works on its own copy of the list and returns it; the caller's list stays as it is. The first
// entry of the action is replaced in its place, so storing twice for one action does not add a
// second entry.
QList<HotKeyAction> withHotKeyBinding(QList<HotKeyAction> list, const HotKeyAction& binding) {
    for (HotKeyAction& entry : list)
        if (entry.action == binding.action) {
            entry = binding;
            return list;
        }
    list.append(binding);
    return list;
}

std::optional<QString> hotKeyRefusal(const AppLocalizations& l, const QList<HotKeyAction>& list,
                                     const HotKeyAction& binding) {
    // Must come first: past this line the binding has a key, so the comparison below cannot match
    // an unbound entry, whose key is empty.
    if (!binding.key || binding.modifiers.isEmpty()) return l.inputCorrectHotkey();
    const QList<KeyboardModifier> mods = hotKeySorted(binding.modifiers);
    // Both key and modifiers must agree. With ALT+K stored, CTRL+K is accepted, while ALT+K is
    // refused whichever action holds it, so confirming an unchanged binding is refused too.
    for (const HotKeyAction& entry : list)
        if (entry.key == binding.key && hotKeySorted(entry.modifiers) == mods) return l.hotkeyConflict();
    return std::nullopt;
}

// ---- HotKeyRecorder ------------------------------------------------------------------------------------

HotKeyRecorder::HotKeyRecorder(ViewContext& ctx, HotKeyAction binding)
    : CommonDialog(ctx, hotKeyActionTitle(ctx.l10n(), binding.action), nullptr), ctx_(ctx),
      recorded_(std::make_shared<HotKeyAction>(std::move(binding))) {
    // The recorder starts from the binding it was given, so that one is shown, and confirmed,
    // until a key is pressed.
    setObjectName(QStringLiteral("hotKeyRecorder"));
    keys_ = new QWidget;
    keys_->setObjectName(QStringLiteral("hotKeyKeys"));
    auto* row = new QHBoxLayout(keys_);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    setChild(keys_);
    // Needs the key row and its layout, which are made just above.
    showRecorded();

    auto* removeButton = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().remove());
    removeButton->setObjectName(QStringLiteral("hotKeyRemove"));
    connect(removeButton, &QAbstractButton::clicked, this, [this] { remove(); });
    auto* confirmButton = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().confirm());
    confirmButton->setObjectName(QStringLiteral("hotKeyConfirm"));
    connect(confirmButton, &QAbstractButton::clicked, this, [this] { confirm(); });
    setActions({removeButton, confirmButton});
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    // Installed on the application, the filter sees a key before whichever widget has the focus,
    // so recording does not depend on the dialog keeping it.
    qApp->installEventFilter(this);
}

HotKeyRecorder::~HotKeyRecorder() {
    // Taken off before the members are destroyed, so that no key reaches a recorder that is half
    // gone.
    qApp->removeEventFilter(this);
}

void HotKeyRecorder::confirm() {
    // Once the dialog is closing, further clicks are ignored and the first answer stands.
    if (!isClosing()) close(QVariant(kHotKeyConfirm));
}

void HotKeyRecorder::remove() {
    if (!isClosing()) close(QVariant(kHotKeyRemove));
}

bool HotKeyRecorder::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // The window comparison comes after the widget test, as the cast is valid only for widgets;
    // events sent to other kinds of objects go on to the base class.
    case QEvent::ShortcutOverride: {
        // Keys aimed at this recorder's window only: another window (a second client window, the renderer's
        // other picture) keeps its own.
        if (isClosing() || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window())
            break;
        auto* k = static_cast<QKeyEvent*>(e);
        // Only a press records. Qt sends ShortcutOverride ahead of the press to ask whether a
        // shortcut should yield, so it is accepted here without being recorded; otherwise one key
        // would count twice.
        if (e->type() == QEvent::KeyRelease) {
            // Uses the same mapping as the press, so that the code put into the set is the one
            // taken out.
            held_.remove(KeyboardKeyExt::usageOfQtKey(k->key(), k->nativeScanCode()));
        } else if (e->type() == QEvent::KeyPress) {
            record(k->key(), k->nativeScanCode(), k->modifiers());
        }
        // Accepting marks the key as used, and returning true keeps it from the widget it was
        // meant for.
        e->accept();
        return true;
    }
    default:
        break;
    }
    return CommonDialog::eventFilter(watched, e);
}

// Turns one press into a complete binding, replacing the former one. Releases do not come here, so
// the combination stays on show after the keys are let go.
void HotKeyRecorder::record(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers flags) {
    const quint32 pressed = KeyboardKeyExt::usageOfQtKey(qtKey, nativeScanCode);
    // A key without a code of its own is ignored and leaves the last recording in place.
    if (pressed == 0) return;
    held_.insert(pressed);
    // A modifier counts when one of its keys is held (the toolkit's flags, or the keys seen going down for
    // those without a flag) and the pressed key is none of its own.
    OrderedSet<KeyboardModifier> modifiers;
    for (KeyboardModifier m : hotKeyModifiers()) {
        const QList<quint32> keys = hotKeyModifierKeys(m);
        // A modifier pressed by itself becomes the key, not its own modifier. Pressing Ctrl
        // records Ctrl alone, which confirming would refuse for lack of modifiers; K pressed while
        // Ctrl is held then records K with control.
        if (keys.contains(pressed)) continue;
        const Qt::KeyboardModifier flag = hotKeyFlag(m);
        // Either source is enough: the flag also covers a modifier that went down before the
        // recorder opened, and the held keys cover capsLock and fn. For those two, flag is
        // NoModifier and is not tested.
        bool down = flag != Qt::NoModifier && flags.testFlag(flag);
        for (quint32 key : keys)
            down = down || held_.contains(key);
        if (down) modifiers.insert(m);
    }
    // Written into the shared object, so whoever took recording() earlier sees the new binding
    // too.
    recorded_->key = qint64(pressed);
    recorded_->modifiers = modifiers;
    showRecorded();
}

// Rebuilds the whole row of boxes from the recorded binding, or shows the hint when there is no
// key yet.
void HotKeyRecorder::showRecorded() {
    auto* row = static_cast<QHBoxLayout*>(keys_->layout());
    // takeAt() hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!recorded_->key) {
        auto* hint = new QLabel(ctx_.l10n().pressKeyboard());
        hint->setObjectName(QStringLiteral("hotKeyHint"));
        hint->setFont(ctx_.theme().font(TextStyle::bodyLarge));
        row->addWidget(hint);
        row->addStretch(1);
        return;
    }
    const QStringList labels = shownKeys();
    for (const QString& label : labels) {
        if (label == QLatin1String("+")) {
            auto* plus = new QLabel(label);
            plus->setObjectName(QStringLiteral("hotKeyPlus"));
            plus->setFont(ctx_.theme().font(TextStyle::titleMedium));
            row->addWidget(plus);
        } else {
            row->addWidget(new HotKeyBox(ctx_, label));
        }
    }
    // Takes up the rest of the width and keeps the boxes at the start of the row.
    row->addStretch(1);
}

// Alt, Ctrl and K give "ALT", "CTRL", "+", "K". The "+" is added only if there are modifiers, so a
// key alone gives one label.
QStringList HotKeyRecorder::shownKeys() const {
    if (!recorded_->key) return {};
    QStringList out;
    for (KeyboardModifier m : hotKeySorted(recorded_->modifiers))
        out << hotKeyModifierLabel(m);
    if (!out.isEmpty()) out << QStringLiteral("+");
    out << KeyboardKeyExt::label(quint32(*recorded_->key));
    return out;
}

// The full course of one recording: read the binding, show the dialog, wait, then store. The list
// is written at most once, after the dialog has closed.
QCoro::Task<void> HotKeyRecorder::open(ViewContext& ctx, HotAction action) {
    const HotKeyAction current = ctx.state().read(getHotKeyActionProvider(action));
    auto* recorder = new HotKeyRecorder(ctx, current);
    // The binding as recorded when the dialog closed; it outlives the layer.
    const std::shared_ptr<const HotKeyAction> recorded = recorder->recording();
    auto shown = CommonDialog::show<int>(ctx, recorder);
    const std::optional<int> answer = co_await std::move(shown);
    // Dismissed without an action: whatever was recorded is dropped and the stored binding
    // remains.
    if (!answer) co_return;
    StateContainer& state = ctx.state();
    // Read after the wait, so changes made to the list while the dialog was open are kept.
    const QList<HotKeyAction> list = state.read(hotKeyActionsProvider);
    if (*answer == kHotKeyRemove) {
        // Removing stores an entry with the action but no key in place of the old one; the action
        // itself stays in the list.
        HotKeyAction unbound;
        unbound.action = action;
        state.notifier(hotKeyActionsProvider).setValue(withHotKeyBinding(list, unbound));
        co_return;
    }
    // A refused binding is not stored and the recorder does not open again; the user is told why
    // and starts over from the row.
    if (const std::optional<QString> refusal = hotKeyRefusal(ctx.l10n(), list, *recorded)) {
        if (GlobalServices* s = ctx.services()) {
            auto telling = s->showMessage(*refusal, MessageOptions{.title = ctx.l10n().tip()});
            co_await std::move(telling);
        }
        co_return;
    }
    state.notifier(hotKeyActionsProvider).setValue(withHotKeyBinding(list, *recorded));
}

// ---- HotKeyView ----------------------------------------------------------------------------------------

HotKeyView::HotKeyView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    // Each row is built with everything it needs to refresh itself, so the view keeps no pointers
    // to the rows.
    setObjectName(QStringLiteral("hotKeyView"));
    ViewContext* c = &ctx;
    QList<QWidget*> rows;
    for (HotAction action : hotKeyActions()) {
        auto* row = new ListItem(ctx);
        // row() builds the same name to find the row, so the two must change together.
        row->setObjectName(QStringLiteral("hotKey_") + QString::fromLatin1(enumName(action)));
        auto* binding = new QLabel;
        binding->setObjectName(QStringLiteral("hotKeyBinding"));
        // Key labels may contain characters such as "<"; plain text keeps Qt from reading them as
        // markup.
        binding->setTextFormat(Qt::PlainText);
        row->setSubtitleWidget(binding);
        // Fills the row from the current state each time, so one function serves a new language, a
        // new theme and a new binding.
        const auto show = [c, row, binding, action] {
            const Theme& t = c->theme();
            row->setTitle(hotKeyActionTitle(c->l10n(), action));
            const QString text = hotKeyText(c->l10n(), c->state().read(getHotKeyActionProvider(action)));
            row->setSubtitle(text);
            binding->setText(text);
            binding->setFont(t.font(TextStyle::bodyMedium));
            QPalette pal = binding->palette();
            pal.setColor(QPalette::WindowText, t.color(SchemeRole::primary));
            binding->setPalette(pal);
        };
        onRetranslate(ctx, row, show);
        // The row is the connection's context: Qt drops the connection when the row is deleted,
        // and with it the captured row pointer.
        connect(&ctx.theme(), &Theme::changed, row, show);
        // The row follows its own entry only.
        auto shown = std::make_shared<HotKeyAction>(ctx.state().read(getHotKeyActionProvider(action)));
        // The last binding shown is held in a shared object, so it survives from one call to the
        // next; an entry equal to it causes no repaint.
        bindState(ctx, getHotKeyActionProvider(action), row, [show, shown](const HotKeyAction& entry) {
            if (entry == *shown) return;
            *shown = entry;
            show();
        });
        // The tap does not wait for the recording; the coroutine goes on by itself and the row
        // learns the outcome through the state.
        row->setOnTap([c, action] { auto recording = HotKeyRecorder::open(*c, action); });
        rows << row;
    }
    QScrollArea* list = generateListView(generateSection(ctx, rows, true, true));
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().hotkeyManagement(), {}, list, this);
    onRetranslate(ctx, scaffold, [c, scaffold] { scaffold->setTitle(c->l10n().hotkeyManagement()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

ListItem* HotKeyView::row(HotAction action) const {
    return findChild<ListItem*>(QStringLiteral("hotKey_") + QString::fromLatin1(enumName(action)));
}

} // namespace qv
