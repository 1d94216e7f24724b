#pragma once

// The profiles page ("My subscription"): every stored profile as a card of a grid, chosen with one tap; the
// refresh of one or of every subscription, the card's menu (edit, preview, update, override, copy link,
// export, delete), the sign-out and, in developer mode, the add button.

#include "models/view_proxies.h"
#include "views/profiles/profile_editor_hooks.h"
#include "widgets/buttons.h"
#include "widgets/popup_menu.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace qv {

class CommonScaffold;
class NullStatus;
class ProfilesGrid;
class ProfilesPort;
class ViewContext;

class ProfilesView : public QWidget {
    Q_OBJECT
public:
    ProfilesView(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks, QWidget* parent = nullptr);

    CommonScaffold* scaffold() const { return scaffold_; }
    ProfilesGrid* grid() const { return grid_; }
    NullStatus* emptyState() const { return empty_; }
    bool showsEmptyState() const;
    // The app bar's update-all button (none while there are no profiles) and sign-out button.
    CommonIconButton* updateAllButton() const { return updateAll_; }
    CommonIconButton* signOutButton() const { return signOut_; }
    // The add button, none outside developer mode.
    QWidget* addButton() const { return add_; }
    bool isUpdatingAll() const { return updatingAll_; }

    // The entries of a card's menu.
    QList<PopupMenuItemData> menuItems(const Profile& profile);
    void updateAllProfiles();
    void signOut();
    void openAddProfile();
    void openEditProfile(const Profile& profile);
    void syncProfile(const Profile& profile);
    void exportProfile(const Profile& profile);
    void copyLink(const Profile& profile);
    void deleteProfile(const Profile& profile);

private:
    void apply(const ProfilesState& state);
    void rebuildActions();
    std::function<bool(const Profile&)> menuShown();
    void showDeveloperMode(bool on);
    void openMenu(const Profile& profile, QRect button);
    QCoro::Task<void> confirmSignOut();
    QCoro::Task<void> confirmDelete(Profile profile);

    ViewContext& ctx_;
    ProfilesPort* port_;
    ProfileEditorHooks hooks_;
    CommonScaffold* scaffold_;
    QStackedLayout* stack_;
    ProfilesGrid* grid_;
    NullStatus* empty_;
    QPointer<CommonIconButton> updateAll_;
    QPointer<CommonIconButton> signOut_;
    QPointer<QWidget> add_;
    bool hasProfiles_ = false;
    bool actionsBuilt_ = false;
    bool developerMode_ = false;
    bool developerModeKnown_ = false;
    bool updatingAll_ = false;
};

} // namespace qv
