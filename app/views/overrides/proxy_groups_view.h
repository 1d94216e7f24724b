#pragma once

// The custom proxy groups of one profile's custom override: a reorderable list (icon, name, type, the mark
// of a group that names what the profile lacks, the drag handle), Add, and a tap that opens the group in the
// editor sheet. The list follows the stored groups; the sheet saves and deletes.

#include "models/clash_config.h"
#include "models/profile.h"

#include <QWidget>

class QStackedLayout;

namespace qv {

class CommonButton;
class GroupEntryListView;
class ViewContext;

// The type's name as a group row and the type dialog show it.
QString groupTypeName(GroupType type);
// Whether every member and provider of the group is known to the profile (a missing list counts as empty).
bool proxyGroupIsValid(const CustomOverwriteDate& data, const ProxyGroup& group);

class CustomProxyGroupsView : public QWidget {
    Q_OBJECT
public:
    CustomProxyGroupsView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);

    ProfileId profileId() const { return profileId_; }
    GroupEntryListView* list() const { return list_; }
    CommonButton* addButton() const { return add_; }
    bool showsEmptyState() const;
    const QList<ProxyGroup>& groups() const { return data_.proxyGroups; }

    // Opens the editor sheet with a new group, or with a stored one.
    void add();
    void edit(const ProxyGroup& group);
    // newIndex counts positions before the row is taken out.
    void reorder(int oldIndex, int newIndex);

private:
    void apply(const CustomOverwriteDate& data);

    ViewContext& ctx_;
    ProfileId profileId_;
    CustomOverwriteDate data_;
    GroupEntryListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    CommonButton* add_ = nullptr;
};

} // namespace qv
