// The custom proxy groups of a seeded profile over a database of its own: the list (a valid group, one that
// names an unknown member) and the editor sheet of a stored group.

#include "base/snowflake.h"
#include "checks/screen_checks.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "gallery_tasks.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/config_state.h"
#include "views/overrides/proxy_groups_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace proxy_groups_gallery {

using namespace qv;
using screen_gallery_tasks::finishGalleryTask;

// Shows the custom proxy groups page over a temporary database, either as the plain list or with
// the editor open on one group. The constructor swaps the database in first, then creates the
// state scope, the port and the subscriptions, stores the profile and its groups, and builds the
// page last. The destructor takes this down in a fixed order and puts the former database back.
// The scene value only decides whether the editor is opened at the end.
enum class Scene { list, editor };

// The client's port with two calls emptied, so that storing the sample groups does not go on to
// reapply rules or the profile through them.
class GalleryGroupOverrides final : public ClientOverridesPort {
public:
    using ClientOverridesPort::ClientOverridesPort;
    void reapplyRulesSoon() override {}
    void autoApplyProfile() override {}
};

// Draws a new snowflake id on each call, so groups stay distinct whatever their names.
ProxyGroup galleryGroup(const QString& name, GroupType type, QList<QString> proxies) {
    ProxyGroup g;
    g.id = snowflake().next<ProxyGroupIdTag>();
    g.name = name;
    g.type = type;
    g.proxies = std::move(proxies);
    return g;
}

class ProxyGroupsGallery : public QWidget {
public:
    ProxyGroupsGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // The groups' names are the user's configuration.
        declareSampleData(f.window, {QStringLiteral("Auto Select"),
                                     QStringLiteral("Streaming with a name much too long for its row"),
                                     QStringLiteral("Fallback")});
        // Must come before the profile and the groups are stored, so that they land in the
        // temporary file. The former database is kept for the destructor to restore.
        previous_ =
            db::replaceDatabase(std::make_unique<db::Database>(QDir(dir_.path()).filePath("groups.sqlite")));
        Profile profile = Profile::normal(QStringLiteral("Airport Subscription"),
                                          QStringLiteral("https://sub.example.net/api/v1/client"));
        profile.overwriteType = OverwriteType::custom;
        // The second group names Gone Node, which appears nowhere in the data seeded below, while
        // its other member is the first group. DIRECT is not among the known proxies either, but
        // it is one of the rule targets.
        const QList<ProxyGroup> groups = {
            galleryGroup(QStringLiteral("Auto Select"), GroupType::URLTest,
                         {QStringLiteral("HK 01"), QStringLiteral("JP 02"), QStringLiteral("DIRECT")}),
            galleryGroup(QStringLiteral("Streaming with a name much too long for its row"),
                         GroupType::Selector, {QStringLiteral("Auto Select"), QStringLiteral("Gone Node")}),
            galleryGroup(QStringLiteral("Fallback"), GroupType::Fallback, {QStringLiteral("HK 01")}),
        };
        // The names that count as existing for this profile, seeded as a fixed value. US 03 is
        // known although no group uses it.
        CustomOverwriteDate known;
        known.proxies = {Proxy{QStringLiteral("HK 01"), QStringLiteral("ss")},
                         Proxy{QStringLiteral("JP 02"), QStringLiteral("vmess")},
                         Proxy{QStringLiteral("US 03"), QStringLiteral("trojan")}};
        known.proxyGroups = groups;
        known.proxyProviders = OrderedSet<QString>({QStringLiteral("backup")});
        known.ruleTargets =
            OrderedSet<QString>({QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("HK 01"),
                                 QStringLiteral("JP 02"), QStringLiteral("US 03"),
                                 QStringLiteral("Auto Select"), QStringLiteral("Fallback")});
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{currentProfileIdProvider.seed(std::optional<qint64>(profile.id.value())),
                             customOverwriteDateProvider(profile.id.value()).seed(known)});
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());
        port_ = std::make_unique<GalleryGroupOverrides>(*state_, nullptr);
        ViewPorts ports;
        ports.overrides = port_.get();
        ctx_->setPorts(ports);
        // The callback is empty because only the subscription is wanted. It is taken before the
        // first write and held until the destructor drops it.
        keep_ = state_->listen(profilesProvider, [](const QList<Profile>&) {});
        // The profile goes in before the groups, which are stored under its id.
        finishGalleryTask(state_->notifier(profilesProvider).put(profile));
        holds_.push_back(state_->listen(proxyGroupsProvider(profile.id), [](const auto&) {}));
        for (const ProxyGroup& g : groups)
            finishGalleryTask(port_->putProxyGroup(profile.id, g));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = qobject_cast<CustomProxyGroupsView*>(f.screen(routes::kCustomProxyGroups, ctx_));
        column->addWidget(new Navigator(*ctx_, page, this));
        // The list scene is complete here. The null check covers a screen that is not a
        // CustomProxyGroupsView, for which the cast gives null.
        if (scene == Scene::list || !page) return;
        // The groups are copied into the lambda because the local list is gone when the timer
        // fires. Index 1 is the group with the long name and the unknown member.
        QTimer::singleShot(0, page, [page, groups] { page->edit(groups[1]); });
    }
    // The widgets go first, while the state they read still exists, then the subscriptions, then
    // the state itself. The former database returns only after that.
    ~ProxyGroupsGallery() override {
        delete layout();
        // Deleting a layout leaves its widgets alive, so they are deleted here. Only direct
        // children are listed, since each one takes its own children with it.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        keep_.reset();
        holds_.clear();
        state_.reset();
        // The call hands back the temporary database. The result is not kept, so it is destroyed
        // at once, before dir_ removes the folder.
        db::replaceDatabase(std::move(previous_));
    }

private:
    // Declared first and so destroyed last: the folder has to outlive the database file inside it.
    QTemporaryDir dir_;
    std::unique_ptr<db::Database> previous_;
    std::unique_ptr<StateContainer> state_;
    std::unique_ptr<GalleryGroupOverrides> port_;
    ViewContext* ctx_ = nullptr;
    Subscription keep_;
    std::vector<Subscription> holds_;
};

ScreenRegistration list(QStringLiteral("proxy_groups"), routes::kCustomProxyGroups,
                        [](ScreenFrame& f) { return new ProxyGroupsGallery(f, Scene::list); });
ScreenRegistration editor(QStringLiteral("proxy_group_editor"), routes::kCustomProxyGroups,
                          [](ScreenFrame& f) { return new ProxyGroupsGallery(f, Scene::editor); });

} // namespace proxy_groups_gallery
