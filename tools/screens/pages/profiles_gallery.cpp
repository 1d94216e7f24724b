// The profiles page over a few seeded profiles (subscriptions with and without a quota, a file, a blank
// label, one downloading, the current one), in developer mode, and its add and edit sheets and a card's
// menu, and the code editor that the edit sheet's file chip opens over it.

#include "checks/screen_checks.h"
#include "database/storage_notifiers.h"
#include "providers/ports/profiles_port.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"
#include "providers/state/proxies_state.h"
#include "providers/state/shell_state.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace profiles_gallery {

using namespace qv;

// Shows the profiles page over five fixed profiles, alone or with a sheet, a card's menu or the
// file editor open. The constructor seeds a child state container, gives the view context a port
// whose actions do nothing, marks one profile as updating and mounts the page under a navigator. A
// zero-delay timer then carries out the scene's action, through the page's methods or through
// mouse events. Update times are counted back from the current time, so the ages stay the same
// whenever the gallery runs.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// In microseconds, the unit of DateTime::micros: 3,600 seconds times 1,000,000.
constexpr qint64 kHourUs = 3'600'000'000LL;

// Answers the file questions of the edit sheet; every action does nothing.
class GalleryPort final : public ProfilesPort {
public:
    void selectProfile(ProfileId) override {}
    bool isServiceProfile(const Profile&) const override { return false; }
    QCoro::Task<void> syncProfile(Profile) override { co_return; }
    QCoro::Task<void> updateProfiles() override { co_return; }
    QCoro::Task<void> updateProfile(Profile) override { co_return; }
    QCoro::Task<void> putProfile(Profile) override { co_return; }
    QCoro::Task<void> deleteProfile(ProfileId) override { co_return; }
    QCoro::Task<void> addProfileFromUrl(QString) override { co_return; }
    QCoro::Task<void> addProfileFromFile() override { co_return; }
    QCoro::Task<void> addProfileFromQrCode() override { co_return; }
    QCoro::Task<bool> exportProfile(Profile) override { co_return false; }
    QCoro::Task<FileInfo> profileFileInfo(Profile) override {
        // The time is worked out at each call, so it is three hours back whenever the sheet asks.
        co_return FileInfo{48'213, DateTime::fromMicros(DateTime::now().micros - 3 * kHourUs)};
    }
    QCoro::Task<QString> readProfileText(Profile) override {
        // The text begins with mixed-port, which the constructor declares as sample data, so the
        // two have to change together.
        co_return QStringLiteral("mixed-port: 7890\nmode: rule\nproxies:\n  - name: HK 01\n    type: ss\n"
                                 "    server: hk01.example.net\n    port: 8388\nrules:\n  - MATCH,DIRECT\n");
    }
    // An empty optional means that no file was picked.
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<void> saveProfileWithFile(Profile, QByteArray) override { co_return; }
    QCoro::Task<std::optional<QString>> validateConfigText(QString) override { co_return QString(); }
    void autoApplyProfile() override {}
};

// The url may be empty, as it is for home-router.yaml. An hoursAgo of 30 puts the last update
// 108,000,000,000 microseconds before now, and 0 puts it at the present moment.
Profile profile(const QString& label, const QString& url, qint64 hoursAgo,
                std::optional<SubscriptionInfo> quota = {}) {
    Profile p = Profile::normal(label, url);
    p.lastUpdateDate = DateTime::fromMicros(DateTime::now().micros - hoursAgo * kHourUs);
    p.subscriptionInfo = quota;
    return p;
}

enum class Scene { page, add, edit, editFile, menu };

class ProfilesGallery : public QWidget {
public:
    // The scene is used only in the timer at the end, so the scenes share the same seeded page up
    // to that point.
    ProfilesGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // The profiles' names and their text are the user's.
        declareSampleData(f.window,
                          {QStringLiteral("Airport Subscription"), QStringLiteral("Backup lines"),
                           QStringLiteral("A subscription whose name is much too long for its card"),
                           QStringLiteral("mixed-port")});
        // Index 0 is the current profile and the one that the edit and menu scenes act on; index 1
        // is the one shown as downloading. Reordering the list changes those scenes. The ages run
        // from 0 to 24 * 40 = 960 hours.
        const QList<Profile> profiles = {
            profile(QStringLiteral("Airport Subscription"),
                    QStringLiteral("https://sub.example.net/api/v1/client"), 2,
                    SubscriptionInfo{12 * kGiB, 61 * kGiB, 200 * kGiB, 1'790'000'000}),
            profile(QStringLiteral("Backup lines"), QStringLiteral("https://backup.example.org/sub"), 30),
            profile(QStringLiteral("home-router.yaml"), QString(), 24 * 9),
            profile(QStringLiteral("   "), QStringLiteral("https://relay.example.com/s/abc"), 0,
                    SubscriptionInfo{180 * kGiB, 12 * kGiB, 200 * kGiB, 0}),
            profile(QStringLiteral("A subscription whose name is much too long for its card"),
                    QStringLiteral("https://long.example.com/sub"), 24 * 40),
        };
        // The same list goes into the profile list and the page's state, so the two agree from the
        // start. The last value is how many widths of 280 fit the content: a width of 900 gives 3,
        // and 200 gives 0, which std::max raises to 1.
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{profilesProvider.seed(profiles),
                             currentProfileIdProvider.seed(std::optional<qint64>(profiles[0].id.value())),
                             // The page's state in this scope, over the seeded profiles.
                             profilesStateProvider.seed(ProfilesState{
                                 profiles, profiles[0].id,
                                 std::max(1, int(f.ctx.state().read(contentWidthProvider) / 280))})});
        // The lambda changes a copy of the current settings and returns it, so the other settings
        // keep their values.
        state_->notifier(appSettingProvider).update([](AppSettingProps s) {
            s.developerMode = true;
            return s;
        });
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), nullptr, nullptr, &f.ctx.elements()}, this);
        ctx_->setOverlay(f.ctx.overlay());
        ViewPorts ports;
        // Outlives the page: the edit sheet reaches it while it is torn down.
        static GalleryPort port;
        // The port has no data members, so one object can serve every gallery widget built in the
        // process.
        ports.profiles = &port;
        ctx_->setPorts(ports);
        // The second card downloads (held, so that the flag is not released unwatched).
        hold_ = state_->listen(isUpdatingProvider(profiles[1].updatingKey()), [](bool) {});
        // Watching and setting go through the same updatingKey(), so both reach one flag.
        state_->notifier(isUpdatingProvider(profiles[1].updatingKey())).setValue(true);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = qobject_cast<ProfilesView*>(f.screen(routes::kProfiles, ctx_));
        column->addWidget(new Navigator(*ctx_, page, this));
        // A copy, because profiles is local to the constructor and the lambda runs after the
        // constructor has returned.
        const Profile first = profiles[0];
        // Deferred to the event loop, so the scene's action comes after the page has been put
        // under its navigator. The call is dropped if the page is deleted before then.
        QTimer::singleShot(0, page, [page, scene, first] {
            switch (scene) {
            case Scene::page:
                break;
            case Scene::add:
                page->openAddProfile();
                break;
            case Scene::edit:
                page->openEditProfile(first);
                break;
            case Scene::editFile:
                page->openEditProfile(first);
                // The sheet is looked up in the same turn in which it was opened. If none is
                // found, the code editor is not opened.
                if (auto* sheet = page->window()->findChild<EditProfileView*>()) sheet->editFile();
                break;
            case Scene::menu: {
                ProfilesGrid* grid = page->grid();
                // The menu button is reached through its rectangle on card 0, and a click is put
                // together from mouse events at its centre. Without a rectangle nothing is sent
                // and the menu stays closed.
                const auto button = grid->partRect(0, ProfilesGrid::Part::menu);
                if (button) {
                    const QPoint at = button->center();
                    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    // The left button causes this event but is no longer held, hence NoButton as
                    // the set of pressed buttons.
                    QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                    // sendEvent delivers before it returns, so events on the stack are enough.
                    // They go to the viewport because their position was mapped from its
                    // coordinates.
                    QCoreApplication::sendEvent(grid->viewport(), &press);
                    QCoreApplication::sendEvent(grid->viewport(), &release);
                }
                break;
            }
            }
        });
    }

private:
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
    // Declared after state_, so the subscription ends before the container is destroyed.
    Subscription hold_;
};

// The registrations below share this route and differ in their name and in the Scene value they
// pass.
ScreenRegistration page(QStringLiteral("profiles"), routes::kProfiles,
                        [](ScreenFrame& f) { return new ProfilesGallery(f, Scene::page); });
ScreenRegistration add(QStringLiteral("profiles_add"), routes::kProfiles,
                       [](ScreenFrame& f) { return new ProfilesGallery(f, Scene::add); });
ScreenRegistration edit(QStringLiteral("profiles_edit"), routes::kProfiles,
                        [](ScreenFrame& f) { return new ProfilesGallery(f, Scene::edit); });
ScreenRegistration editFile(QStringLiteral("profiles_edit_file"), routes::kProfiles,
                            [](ScreenFrame& f) { return new ProfilesGallery(f, Scene::editFile); });
ScreenRegistration menu(QStringLiteral("profiles_menu"), routes::kProfiles,
                        [](ScreenFrame& f) { return new ProfilesGallery(f, Scene::menu); });

} // namespace profiles_gallery
