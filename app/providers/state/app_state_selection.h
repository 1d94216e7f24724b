#pragma once

// The selections of the list editors: the set of items selected, and the one item selected.

#include "base/state.h"
#include "models/app_state.h"
#include "models/state_family.h"

#include <QVariant>

namespace qv {

// The items selected in a list editor, keyed by the editor.
class Items : public AutoDisposeNotifierMixin<OrderedSet<QString>> {
public:
    explicit Items(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};
// The one item selected in a list editor (an invalid QVariant: none).
class Item : public AutoDisposeNotifierMixin<QVariant> {
public:
    explicit Item(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};

extern const NotifierFamily<QString, Items> itemsProvider; // released when unwatched
extern const NotifierFamily<QString, Item> itemProvider;   // released when unwatched

} // namespace qv
