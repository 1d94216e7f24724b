#pragma once

// What assistive technology reads of a widget, for the GUI tests that check a painted control through its
// accessible interface rather than through getters of its own. Header-only: only the GUI tests include it.

#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace qvtest {

struct AccessibleRead {
    QString name, description, value;
    QAccessible::State state;
    QRect rect; // in the widget's own coordinates

    // The description's lines, empty ones left out.
    QStringList lines() const { return description.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline AccessibleRead readAccessible(QWidget* widget) {
    AccessibleRead out;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) return out;
    out.name = face->text(QAccessible::Name);
    out.description = face->text(QAccessible::Description);
    out.value = face->text(QAccessible::Value);
    out.state = face->state();
    const QRect global = face->rect();
    out.rect = QRect(widget->mapFromGlobal(global.topLeft()), global.size());
    return out;
}

// Runs the interface's action of that name (QAccessibleActionInterface::pressAction(), ...).
inline void doAccessibleAction(QWidget* widget, const QString& action) {
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget))
        if (QAccessibleActionInterface* actions = face->actionInterface()) actions->doAction(action);
}

} // namespace qvtest
