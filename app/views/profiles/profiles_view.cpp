#include "views/profiles/profiles_view.h"

#include "l10n/app_localizations.h"
#include "providers/ports/profiles_port.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/service/zentorra_sign_out.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr QChar kGlyphProfilesSync(0xe627);
constexpr QChar kGlyphProfilesLogout(0xe9ba);
constexpr QChar kGlyphProfilesAdd(0xe145);
constexpr QChar kGlyphProfilesEdit(0xe3c9);
constexpr QChar kGlyphProfilesPreview(0xe8f4);
constexpr QChar kGlyphProfilesMore(0xe5d3);
constexpr QChar kGlyphProfilesOverride(0xe429);
constexpr QChar kGlyphProfilesLink(0xe157);
constexpr QChar kGlyphProfilesExport(0xf09b);
constexpr QChar kGlyphProfilesDelete(0xe872);
} // namespace

ProfilesView::ProfilesView(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(port), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("profilesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new CommonScaffold(ctx, this);
    column->addWidget(scaffold_);

    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    grid_ = new ProfilesGrid(
        ctx,
        ProfilesGrid::Callbacks{[this](const Profile& p) {
                                    if (port_) port_->selectProfile(p.id);
                                },
                                [this](const Profile& p) { syncProfile(p); },
                                [this](const Profile& p, QRect button) { openMenu(p, button); }},
        body);
    grid_->setMenuShown(menuShown());
    empty_ = new NullStatus(ctx, QString(), new ProfileEmptyIllustration(ctx), body);
    stack_->addWidget(grid_);
    stack_->addWidget(empty_);
    scaffold_->setBody(body);
    scaffold_->watchScrollArea(grid_);
    keepScrollPosition(ctx.elements(), QStringLiteral("profiles"), grid_->verticalScrollBar(), this);

    onRetranslate(ctx, this, [this] {
        scaffold_->setTitle(ctx_.l10n().ztMySubscription());
        empty_->setLabel(ctx_.l10n().nullProfileDesc());
        actionsBuilt_ = false;
        rebuildActions();
        if (auto* fab = qobject_cast<CommonFloatingActionButton*>(add_.data()))
            fab->setLabel(ctx_.l10n().addProfile());
    });
    bindState(ctx, loadingProvider(LoadingTag::profiles), this,
              [this](bool on) { scaffold_->setLoading(on); });
    bindState(ctx, profilesStateProvider, this, [this](const ProfilesState& s) { apply(s); });
    bindState(ctx, appSettingProvider, this,
              [this](const AppSettingProps& settings) { showDeveloperMode(settings.developerMode); });
}

bool ProfilesView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void ProfilesView::apply(const ProfilesState& state) {
    grid_->setColumns(state.columns);
    grid_->setProfiles(state.profiles);
    grid_->setCurrent(state.currentProfileId);
    stack_->setCurrentWidget(state.profiles.isEmpty() ? static_cast<QWidget*>(empty_) : grid_);
    const bool has = !state.profiles.isEmpty();
    if (has != hasProfiles_ || !actionsBuilt_) {
        hasProfiles_ = has;
        actionsBuilt_ = false;
        rebuildActions();
    }
}

void ProfilesView::rebuildActions() {
    if (actionsBuilt_) return;
    actionsBuilt_ = true;
    QList<QWidget*> actions;
    updateAll_ = nullptr;
    if (hasProfiles_) {
        auto* sync =
            new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(kGlyphProfilesSync));
        sync->setObjectName(QStringLiteral("profilesUpdateAll"));
        sync->setToolTip(ctx_.l10n().ztUpdateSubscription());
        connect(sync, &QAbstractButton::clicked, this, [this] { updateAllProfiles(); });
        updateAll_ = sync;
        actions.append(sync);
    }
    auto* out = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(kGlyphProfilesLogout));
    out->setObjectName(QStringLiteral("profilesSignOut"));
    out->setToolTip(ctx_.l10n().ztSignOutAccount());
    connect(out, &QAbstractButton::clicked, this, [this] { signOut(); });
    signOut_ = out;
    actions.append(out);
    scaffold_->setActions(actions);
}

std::function<bool(const Profile&)> ProfilesView::menuShown() {
    return [this](const Profile& p) {
        // Read once per card: the service's own profile has no menu outside developer mode.
        return !(port_ && port_->isServiceProfile(p)) || ctx_.state().read(appSettingProvider).developerMode;
    };
}

void ProfilesView::showDeveloperMode(bool on) {
    if (developerModeKnown_ && on == developerMode_) return;
    // The cards there are decide their menus again: the service's card has one only in developer mode.
    if (developerModeKnown_) grid_->setMenuShown(menuShown());
    developerModeKnown_ = true;
    developerMode_ = on;
    if (!on) {
        scaffold_->setFloatingActionButton(nullptr);
        add_ = nullptr;
        return;
    }
    auto* fab = new CommonFloatingActionButton(ctx_, QString(kGlyphProfilesAdd), ctx_.l10n().addProfile());
    fab->setObjectName(QStringLiteral("profilesAdd"));
    connect(fab, &QAbstractButton::clicked, this, [this] { openAddProfile(); });
    add_ = fab;
    scaffold_->setFloatingActionButton(fab);
}

void ProfilesView::updateAllProfiles() {
    // One batch at a time: a second press while one runs does nothing.
    if (updatingAll_ || !port_) return;
    updatingAll_ = true;
    QPointer<ProfilesView> self(this);
    runForView(
        port_->updateProfiles(), this, [self] { self->updatingAll_ = false; },
        [self](const QString&) { self->updatingAll_ = false; });
}

void ProfilesView::syncProfile(const Profile& profile) {
    if (port_ && !profile.url.isEmpty()) runForView(port_->syncProfile(profile), this, [] {});
}

QCoro::Task<void> ProfilesView::confirmSignOut() {
    GlobalServices* services = ctx_.services();
    if (!services) co_return;
    QPointer<ProfilesView> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking =
        services->showMessage(l.ztSignOutAccountConfirm(), MessageOptions{.title = l.ztSignOutAccount()});
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true) co_return;
    // The service's panels go, then its profiles one by one, then the session.
    auto leaving = zentorraSignOut(ctx_);
    co_await std::move(leaving);
}

void ProfilesView::signOut() {
    runForView(confirmSignOut(), this, [] {});
}

QCoro::Task<void> ProfilesView::confirmDelete(Profile profile) {
    GlobalServices* services = ctx_.services();
    if (!services || !port_) co_return;
    QPointer<ProfilesView> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = services->showMessage(l.deleteTip(l.profile()));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true) co_return;
    // A refused delete brings the card back: the user who confirmed it is told why.
    ProfilesPort* port = port_;
    const ProfileId id = profile.id;
    std::function<QCoro::Task<void>()> remove = [port, id] { return port->deleteProfile(id); };
    SafeRunOptions options;
    options.silence = false;
    options.title = l.delete_();
    auto deleting = services->safeRunVoid(std::move(remove), std::move(options));
    co_await std::move(deleting);
}

void ProfilesView::deleteProfile(const Profile& profile) {
    runForView(confirmDelete(profile), this, [] {});
}

void ProfilesView::exportProfile(const Profile& profile) {
    if (!port_) return;
    QPointer<ProfilesView> self(this);
    runForView<bool>(port_->exportProfile(profile), this, [self](bool saved) {
        if (saved && self && self->ctx_.services())
            self->ctx_.services()->showNotifier(self->ctx_.l10n().exportSuccess());
    });
}

void ProfilesView::copyLink(const Profile& profile) {
    QGuiApplication::clipboard()->setText(profile.url);
    if (isVisible() && ctx_.services()) ctx_.services()->showNotifier(ctx_.l10n().copySuccess());
}

void ProfilesView::openAddProfile() {
    ViewContext* ctx = &ctx_;
    ProfilesPort* port = port_;
    runForView<std::optional<QVariant>>(
        showExtend(ctx_, this, [ctx, port] { return buildAddProfileSheet(*ctx, port); }), this,
        [](std::optional<QVariant>) {});
}

void ProfilesView::openEditProfile(const Profile& profile) {
    ViewContext* ctx = &ctx_;
    ProfilesPort* port = port_;
    ProfileEditorHooks hooks = hooks_;
    runForView<std::optional<QVariant>>(
        showExtend(ctx_, this,
                   [ctx, port, hooks, profile] { return buildEditProfileSheet(*ctx, port, hooks, profile); }),
        this, [](std::optional<QVariant>) {});
}

QList<PopupMenuItemData> ProfilesView::menuItems(const Profile& profile) {
    const AppLocalizations& l = ctx_.l10n();
    const bool isUrl = !profile.url.isEmpty();
    QPointer<ProfilesView> self(this);
    // Each entry acts on the profile as it was when the menu opened.
    const auto act = [self, profile](void (ProfilesView::*fn)(const Profile&)) {
        return [self, profile, fn] {
            if (self) (self->*fn)(profile);
        };
    };
    QList<PopupMenuItemData> items;
    items.append({l.edit(), act(&ProfilesView::openEditProfile), QString(kGlyphProfilesEdit), false, {}});
    items.append({l.preview(),
                  [self, profile] {
                      if (self && self->hooks_.preview) self->hooks_.preview(self->ctx_, self, profile);
                  },
                  QString(kGlyphProfilesPreview),
                  false,
                  {}});
    if (isUrl)
        items.append({l.updateSubscription(),
                      act(&ProfilesView::syncProfile),
                      QString(kGlyphProfilesSync),
                      false,
                      {}});
    QList<PopupMenuItemData> more;
    more.append({l.override(),
                 [self, id = profile.id] {
                     if (self)
                         appScreens().open(routes::kOverride, self->ctx_, self,
                                           {.arg = id.value(), .fadeOnly = true});
                 },
                 QString(kGlyphProfilesOverride),
                 false,
                 {}});
    if (isUrl)
        more.append({l.copyLink(), act(&ProfilesView::copyLink), QString(kGlyphProfilesLink), false, {}});
    more.append(
        {l.exportFile(), act(&ProfilesView::exportProfile), QString(kGlyphProfilesExport), false, {}});
    items.append({l.more(), {}, QString(kGlyphProfilesMore), false, more});
    items.append({l.delete_(), act(&ProfilesView::deleteProfile), QString(kGlyphProfilesDelete), true, {}});
    return items;
}

void ProfilesView::openMenu(const Profile& profile, QRect button) {
    OverlayHost* host = ctx_.overlay() ? ctx_.overlay() : OverlayHost::of(this);
    if (!host) return;
    auto* menu = new CommonPopupMenu(ctx_, menuItems(profile));
    QPointer<ProfilesGrid> grid(grid_);
    QPointer<OverlayHost> over(host);
    const ProfileId id = profile.id;
    const QPoint fallback = host->mapFromGlobal(grid_->viewport()->mapToGlobal(button.topLeft()));
    // The anchor follows the card's menu button while the window changes.
    auto* route = new CommonPopupRoute(ctx_, menu, [grid, over, id, fallback]() -> QPoint {
        if (!grid || !over) return fallback;
        const std::optional<QRect> at = grid->partRect(grid->rowOf(id), ProfilesGrid::Part::menu);
        if (!at) return fallback;
        return over->mapFromGlobal(grid->viewport()->mapToGlobal(at->topLeft()));
    });
    runForView<std::optional<QVariant>>(host->open(route), this, [](std::optional<QVariant>) {});
}

} // namespace qv
