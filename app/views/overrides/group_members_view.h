#pragma once

// The pages of the group editor's sheet that edit a group's members (its proxies) or its providers (its
// use list), and the pages that add to them. A click only marks a name in the page's pending set and the
// row leaves at once; the working copy changes when the set has been quiet for 450 ms (removing) or 350 ms
// (adding, each section of the add page by itself), all marked names in one update. What is still pending
// when a page goes is applied then, so that a row that has vanished never comes back.

#include "base/collection.h"
#include "models/clash_config.h"
#include "models/profile.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace qv {

class CommonButton;
class GroupEntryListView;
class Switch;
class ViewContext;

// The names one page has marked, applied together after the quiet time under the debouncer's tag, or at
// once by flush() (which the page's end runs).
class PendingNames : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const QList<QString>& names)>;
    PendingNames(QString tag, qint64 quietMs, Apply apply, QObject* parent = nullptr);
    ~PendingNames() override;
    void add(const QString& name);
    bool contains(const QString& name) const { return names_.contains(name); }
    bool isEmpty() const { return names_.isEmpty(); }
    void flush();

signals:
    void changed();

private:
    QString tag_;
    qint64 quietMs_;
    Apply apply_;
    OrderedSet<QString> names_;
};

enum class GroupListKind { proxies, providers };

// The chosen members (or providers) in order, removed and reordered here, and the switch that includes
// all of them.
class GroupListEditView : public QWidget {
    Q_OBJECT
public:
    GroupListEditView(ViewContext& ctx, ProfileId profileId, GroupListKind kind, QWidget* parent = nullptr);
    ~GroupListEditView() override;

    GroupEntryListView* list() const { return list_; }
    Switch* includeAllSwitch() const { return switch_; }
    CommonButton* addButton() const { return add_; }
    bool showsEmptyState() const;
    PendingNames* pending() const { return pending_; }

    // Marks the row's entry for removal (key: the row's key).
    void remove(const QString& key);
    // newIndex counts positions before the row is taken out.
    void reorder(int oldIndex, int newIndex);
    void toggleIncludeAll();
    void openAdd();

private:
    QList<QString> namesOf(const ProxyGroup& g) const;
    void refresh();

    ViewContext& ctx_;
    ProfileId profileId_;
    GroupListKind kind_;
    CustomOverwriteDate data_;
    OrderedMap<QString, QString> types_;
    GroupEntryListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    Switch* switch_ = nullptr;
    CommonButton* add_ = nullptr;
    PendingNames* pending_ = nullptr;
    bool built_ = false; // the rows are made once the constructor has read every source
};

class EditProxiesView : public GroupListEditView {
    Q_OBJECT
public:
    EditProxiesView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr)
        : GroupListEditView(ctx, profileId, GroupListKind::proxies, parent) {}
};

class EditProxyProvidersView : public GroupListEditView {
    Q_OBJECT
public:
    EditProxyProvidersView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr)
        : GroupListEditView(ctx, profileId, GroupListKind::providers, parent) {}
};

// What may still be added: for members DIRECT and REJECT, the profile's other custom groups and the
// configuration's proxies, each a section of its own; for providers the configuration's providers. The
// group's own name is never offered.
class GroupListAddView : public QWidget {
    Q_OBJECT
public:
    GroupListAddView(ViewContext& ctx, ProfileId profileId, GroupListKind kind, QWidget* parent = nullptr);
    ~GroupListAddView() override;

    // The section's list ("targets", "groups", "proxies"; "providers"), none when the section is not shown.
    GroupEntryListView* section(const QString& name) const;
    bool showsEmptyState() const;
    PendingNames* pending(const QString& name) const { return pending_.value(name); }
    void add(const QString& section, const QString& name);

private:
    void refresh();

    ViewContext& ctx_;
    ProfileId profileId_;
    GroupListKind kind_;
    CustomOverwriteDate data_;
    QStringList sectionNames_;
    QHash<QString, GroupEntryListView*> lists_;
    QHash<QString, QWidget*> blocks_;
    QHash<QString, PendingNames*> pending_;
    QWidget* empty_ = nullptr;
    QWidget* content_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    bool built_ = false; // the rows are made once the constructor has read every source
};

} // namespace qv
