/*
 * Gives assistive technology a reading of the connect button that follows its current state. The
 * adapter stores nothing of its own: the overrides go through the live widget, so name, countdown
 * and flags are those the button has at the moment of the query. A press request travels the other
 * way, into the button's own tap(). The factory at the end decides which objects get such an
 * adapter.
 */
#include "views/dashboard/connect_button_accessible.h"

#include "views/dashboard/connect_button.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace qv {

// The painted face as assistive technology (and the tests) read it.
class ConnectButtonAccessible final : public QAccessibleWidget {
public:
    explicit ConnectButtonAccessible(ConnectButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        const ConnectButton& b = button();
        switch (t) {
        case QAccessible::Name:
            return b.label();
        case QAccessible::Description: {
            QStringList lines;
            // Either line may be empty; skipping it keeps a stray line break out of the
            // description.
            for (const QString& line : {b.modeLine(), b.statusLine()})
                if (!line.isEmpty()) lines << line;
            return lines.join(QLatin1Char('\n'));
        }
        case QAccessible::Value:
            return b.countingDown_ ? QString::number(b.countdown_) : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        const ConnectButton& b = button();
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = b.isStart_;
        // Counting down, waiting for the start, or loading the subscription.
        s.busy = b.countingDown_ || b.awaitingStart() || b.loading();
        // The halo breathes or the spinner turns.
        s.animated = b.ticking();
        return s;
    }
    QRect rect() const override {
        const ConnectButton& b = button();
        // The touch area, not the whole widget, is reported. Only its corner is mapped to the
        // screen; the size carries over unchanged.
        const QRect face = b.touchArea();
        return QRect(b.mapToGlobal(face.topLeft()), face.size());
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) static_cast<ConnectButton*>(widget())->tap();
    }

private:
    const ConnectButton& button() const { return *static_cast<const ConnectButton*>(widget()); }
};

QAccessibleInterface* connectButtonAccessible(const QString& key, QObject* object) {
    // Qt tries the object's own class name, then those of its base classes, so a null answer lets
    // the search go on.
    if (key != QLatin1String(ConnectButton::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<ConnectButton*>(object);
    return button ? new ConnectButtonAccessible(button) : nullptr;
}

} // namespace qv
