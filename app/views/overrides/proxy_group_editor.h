#pragma once

// The editor of one custom proxy group: a working-copy sheet over the group (proxyGroupProvider), its first
// page with every field of the group, and the sub-pages (members, providers, icon) pushed onto its stack that
// edit the same copy. The stored groups change only on save or delete; leaving with changes asks whether to
// save them.

#include "base/state.h"
#include "models/clash_config.h"
#include "models/profile.h"
#include "views/overrides/working_copy_sheet.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;

namespace qv {

class AdaptiveSheetScaffold;
class DecorationListItem;
class InfoMessageButton;
class Switch;
class ViewContext;

// Opens the editor sheet of group (id -1: a new group) for the profile; nothing is awaited.
void openProxyGroupEditor(ViewContext& ctx, ProfileId profileId, ProxyGroup group, QObject* owner);

// Stores the working copy of ctx's scope: refused with a message (not awaited) when the name is empty or
// another group of the profile has it; a new group gets its id here. True when stored.
QCoro::Task<bool> saveProxyGroup(ViewContext& ctx, ProfileId profileId);

class AddOrEditProxyGroupNestedSheet : public WorkingCopySheet {
    Q_OBJECT
public:
    AddOrEditProxyGroupNestedSheet(ViewContext& ctx, ProfileId profileId, ProxyGroup group,
                                   QWidget* parent = nullptr);

    ProfileId profileId() const { return profileId_; }
    const ProxyGroup& working() const;
    const ProxyGroup& origin() const { return origin_; }
    class EditProxyGroupView* editPage() const {
        return edit_;
    }

    static AddOrEditProxyGroupNestedSheet* of(const QWidget* w);

protected:
    bool changed() const override { return !(working() == origin_); }
    QCoro::Task<bool> saveWorking() override;

private:
    ProfileId profileId_;
    ProxyGroup origin_;
    EditProxyGroupView* edit_ = nullptr;
};

// The sheet's first page: the fields of the working copy in four sections (General, Routes, Other and, for
// a stored group, Action with Delete), and save.
class EditProxyGroupView : public QWidget {
    Q_OBJECT
public:
    // storedName: the name the group had when the sheet opened (Delete uses it).
    EditProxyGroupView(ViewContext& ctx, ProfileId profileId, QString storedName, QWidget* parent = nullptr);
    ~EditProxyGroupView() override;

    AdaptiveSheetScaffold* scaffold() const { return scaffold_; }
    // A field's row by its label key ("name", "proxyType", "testInterval", ...; "delete").
    DecorationListItem* item(const QString& key) const { return items_.value(key); }
    QLineEdit* field(const QString& key) const { return fields_.value(key); }
    Switch* switchOf(const QString& key) const { return switches_.value(key); }
    // The state mark of the members or providers row: "invalid", "all" or the count.
    QString markOf(const QString& key) const;

    void save();
    void deleteGroup();
    void chooseType();
    void editIcon();
    void openMembers();
    void openProviders();

private:
    struct ListMark;
    void build();
    void apply(const ProxyGroup& g);
    void applyMarks();
    void update(const std::function<void(ProxyGroup&)>& change);
    DecorationListItem* makeItem(const QString& key, const QString& label, QWidget* trailing,
                                 std::function<void()> onTap);
    QLineEdit* textField(const QString& key, bool number);
    QWidget* switchControl(const QString& key, std::optional<bool> ProxyGroup::*field);
    QCoro::Task<void> askDelete();
    QCoro::Task<void> askIcon();
    QCoro::Task<void> askType();

    ViewContext& ctx_;
    ProfileId profileId_;
    QString storedName_;
    CustomOverwriteDate data_;
    AdaptiveSheetScaffold* scaffold_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* actionSection_ = nullptr;
    QHash<QString, DecorationListItem*> items_;
    QHash<QString, QLineEdit*> fields_;
    QHash<QString, Switch*> switches_;
    QLabel* typeLabel_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    std::unique_ptr<ListMark> proxiesMark_, providersMark_;
};

} // namespace qv
