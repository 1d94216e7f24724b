// The tools hub: signed in with a service subscription updated this morning; in direct mode with developer
// mode on and no subscription, scrolled to its end; the routing sheet; the advanced settings list.

#include "database/storage_notifiers.h"
#include "providers/state/config_state.h"
#include "support/fake_zentorra_port.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tools_gallery {

using namespace qv;

// Shows the tools hub and the advanced list against a made-up account, with no real service behind
// them. The constructor builds a session, profiles, core settings and app settings for the scene,
// seeds them into a nested state container and puts a context over it. The fake port is installed
// on that context before the page is created. Opening the routing sheet and scrolling to the end
// wait for the event loop, since they act on a finished page.
constexpr char kToolsGalleryServiceUrl[] = "https://sub.zentorra.test/api/v1/client/subscribe?token=x";

// The one fake port with a trial on offer; the service's profile is the one on its host.
std::shared_ptr<qvtest::FakeZentorraPort> toolsGalleryPort() {
    auto port = std::make_shared<qvtest::FakeZentorraPort>();
    port->trial = ZentorraTrialStatus{true, false};
    return port;
}

enum class Scene { hub, direct, routing, advanced };

class ToolsGallery : public QWidget {
public:
    ToolsGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        ZentorraUser user;
        user.email = QStringLiteral("mei.lin@example.com");
        user.currentPlanId = 4;
        user.currentPlanName = QStringLiteral("Pro Monthly");
        // Counts are in bytes, with 1'073'741'824 to the GiB. The LL suffix makes the product
        // 64-bit, as 100 GiB would overflow a 32-bit int. Download and upload together use 46 of
        // the 100.
        user.totalBytes = 100LL * 1'073'741'824;
        user.downloadBytes = 40LL * 1'073'741'824;
        user.uploadBytes = 6LL * 1'073'741'824;
        // Counted from the current time, so the plan has 23 days left whenever the picture is
        // taken.
        user.expiresAt = now + 23 * 86'400;
        const ZentorraSessionView session{ZentorraAuthStatus::loggedIn, QStringLiteral("token"), user};

        QList<Profile> profiles;
        // The direct scene keeps the profile list empty, although its session is signed in like
        // the others.
        if (scene != Scene::direct) {
            Profile service =
                Profile::normal(QStringLiteral("Zentorra"), QString::fromLatin1(kToolsGalleryServiceUrl));
            // Today's date at 09:05 local time, so the update falls on the day of the picture.
            const QDateTime morning(QDate::currentDate(), QTime(9, 5));
            service.lastUpdateDate = DateTime::fromMillis(morning.toMSecsSinceEpoch());
            profiles << service;
        }
        // Starts from the frame's current settings and changes only the mode, so the other values
        // carry over.
        PatchClashConfig core = f.ctx.state().read(patchClashConfigProvider);
        core.mode = scene == Scene::direct ? Mode::direct : Mode::rule;
        AppSettingProps app = f.ctx.state().read(appSettingProvider);
        app.developerMode = scene == Scene::direct;
        port_ = toolsGalleryPort();
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{zentorraSessionViewProvider.seed(session), profilesProvider.seed(profiles),
                             patchClashConfigProvider.seed(core), appSettingProvider.seed(app)});
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());
        // Comes before the page is created, so whatever the page looks up while it is being built
        // already finds the fake port.
        port_->install(*ctx_);

        // The advanced view is constructed directly and needs the frame's screens to be non-null;
        // the other three scenes get their page by route.
        QWidget* page = scene == Scene::advanced ? new AdvancedToolsView(*ctx_, *f.screens)
                                                 : f.screen(routes::kTools, ctx_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, page, this));
        // Bound to the page, so it is dropped if the page goes first. In the advanced scene the
        // cast to ToolsView gives null and nothing more happens.
        QTimer::singleShot(0, page, [page, scene] {
            auto* view = qobject_cast<ToolsView*>(page);
            if (!view) return;
            if (scene == Scene::routing) view->openRouting();
            // The list is found by its object name; without a match nothing scrolls. The maximum
            // is read one turn later, because a scroll bar's range depends on the laid-out
            // content.
            if (scene == Scene::direct)
                if (auto* list = view->findChild<QScrollArea*>(QStringLiteral("toolsList")))
                    QTimer::singleShot(0, list, [list] {
                        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                    });
        });
    }

private:
    // Shared ownership keeps the fake port alive for as long as the gallery.
    std::shared_ptr<qvtest::FakeZentorraPort> port_;
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
};

ScreenRegistration hub(QStringLiteral("tools"), routes::kTools,
                       [](ScreenFrame& f) { return new ToolsGallery(f, Scene::hub); });
ScreenRegistration direct(QStringLiteral("tools_direct"), routes::kTools,
                          [](ScreenFrame& f) { return new ToolsGallery(f, Scene::direct); });
ScreenRegistration routing(QStringLiteral("tools_routing"), routes::kTools,
                           [](ScreenFrame& f) { return new ToolsGallery(f, Scene::routing); });
// Registered without a route, unlike the three hub scenes.
ScreenRegistration advanced(QStringLiteral("tools_advanced"),
                            [](ScreenFrame& f) { return new ToolsGallery(f, Scene::advanced); });

} // namespace tools_gallery
