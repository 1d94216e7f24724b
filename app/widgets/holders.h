#pragma once

// Values that a container tells the widgets below it (a radio group, a row's place in its group) live as a
// QObject child of the container; a widget finds the nearest one above it.

#include <QObject>
#include <QString>
#include <QWidget>

namespace qv {

template <typename H> H* directHolder(const QObject* o) {
    return o->findChild<H*>(QString(), Qt::FindDirectChildrenOnly);
}
template <typename H> H* nearestHolder(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (H* h = directHolder<H>(p)) return h;
    return nullptr;
}

} // namespace qv
