// The core settings: the basic settings page from its top, and with the external controller open and its
// secret shown, the port dialog expanded with a conflict, the network, advanced, DNS and on-demand pages, the
// on-demand page with names (one selected), empty, and its edit dialog.

#include "checks/screen_checks.h"
#include "providers/setup/controller_secret.h"
#include "providers/state/config_state.h"
#include "views/config/config_view.h"
#include "views/config/on_demand_view.h"
#include "views/config/port_dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace config_gallery {

using namespace qv;

// A fixed secret; renewing does nothing here.
class GallerySecret final : public ControllerSecretPort {
public:
    QString secret() const override {
        return QStringLiteral("5f2c9a41d07be36e8c14a9f0b27d6e35c8a1f04b9e7d2c63");
    }
    QCoro::Task<QString> renew() override { co_return secret(); }
};

// The first three scenes show the config route, the three onDemand ones the on-demand route, and
// dns its own.
enum class Scene { top, controller, ports, onDemand, onDemandEmpty, onDemandAdd, dns };

// Shows one settings page in a state made for the scene. The constructor seeds the state, builds a
// context over it, then the page from that context, and leaves clicks and dialogs to a timer that
// fires once the event loop runs.
class ConfigGallery : public QWidget {
public:
    ConfigGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // The networks' names are the user's.
        declareSampleData(f.window, {QStringLiteral("A café network with a long name")});
        // The scene's own settings, in a scope over the renderer's state.
        PatchClashConfig core = f.ctx.state().read(patchClashConfigProvider);
        // Stays empty except in the two scenes below, which is what gives onDemandEmpty its empty
        // list.
        QList<QString> names;
        if (scene == Scene::controller) {
            core.externalController = ExternalControllerStatus::open;
            core.globalUa = QStringLiteral("ClashforWindows/0.19.23");
        }
        if (scene == Scene::onDemand || scene == Scene::onDemandAdd)
            names = {QStringLiteral("Home-5G"), QStringLiteral("Office Guest"),
                     QStringLiteral("A café network with a long name")};
        // core is a copy of the frame's config, so the changes above reach this scope through its
        // seed and leave the frame's own value as it was.
        state_ = std::make_unique<StateContainer>(f.ctx.state(),
                                                  QList<StateSeed>{patchClashConfigProvider.seed(core),
                                                                   excludeSSIDsProvider.seed(names),
                                                                   overrideDnsProvider.seed(false)});
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());
        // Static, so one object serves all the scenes and outlives each context that holds its
        // address.
        static GallerySecret secret;
        // Starts from an empty set of ports, not from the frame's, so controllerSecret is the one
        // port set here.
        ViewPorts ports;
        ports.controllerSecret = &secret;
        ctx_->setPorts(ports);

        // The default covers top, controller and ports. The casts in the timer below rely on this
        // choice of route.
        QString route = QStringLiteral("config");
        if (scene == Scene::onDemand || scene == Scene::onDemandEmpty || scene == Scene::onDemandAdd)
            route = QStringLiteral("on-demand");
        if (scene == Scene::dns) route = QStringLiteral("dns");
        // The page is built from ctx_, so the overlay and the ports are set before this call.
        QWidget* page = f.screen(route, ctx_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, page, this));
        // A zero timer runs after the constructor has returned and the event loop turns. With page
        // as its context it is dropped if the page is destroyed first. The static casts inside are
        // not checked at run time, so a scene's route and its cast must change together.
        QTimer::singleShot(0, page, [page, scene] {
            switch (scene) {
            case Scene::controller: {
                auto* view = static_cast<ConfigView*>(page);
                // The button is looked up by its object name; if there is none, the click is left
                // out and the scroll still follows.
                if (auto* reveal = view->row(QStringLiteral("controllerSecret"))
                                       ->findChild<QAbstractButton*>(QStringLiteral("revealSecret")))
                    reveal->click();
                // The controller's rows are the last.
                QTimer::singleShot(0, view, [view] {
                    // Done one turn of the event loop after the click, so that layout work the
                    // click has posted can run before the row's position is used.
                    view->page()->listView()->ensureWidgetVisible(
                        view->row(QStringLiteral("controllerSecret")), 0, 0);
                });
                break;
            }
            case Scene::ports:
                static_cast<ConfigView*>(page)->row(QStringLiteral("port"))->tap();
                // The dialog is looked up a turn after the tap, and from the window, since it need
                // not be a child of the page. If it has not been made by then, the scene stays at
                // the plain page.
                QTimer::singleShot(0, page, [page] {
                    auto* dialog = page->window()->findChild<PortDialog*>();
                    if (!dialog) return;
                    dialog->setExpanded(true);
                    // Both texts go in before submit(), so the dialog judges them together.
                    dialog->field(PortDialog::socks)->setText(QStringLiteral("27890"));
                    dialog->field(PortDialog::redir)->setText(QStringLiteral("80"));
                    dialog->submit();
                });
                break;
            case Scene::onDemand:
                // The name has to match one of those seeded above for this scene.
                static_cast<OnDemandView*>(page)->toggle(QStringLiteral("Office Guest"));
                break;
            // The scenes that need no action are listed in place of a default, so a compiler can
            // warn when a new Scene value is not handled.
            case Scene::top:
            case Scene::onDemandEmpty:
            case Scene::dns:
                break;
            case Scene::onDemandAdd: {
                // Home-5G is among the seeded names, so this edits an existing entry. The result
                // is held in a local and dropped at the break: nothing here waits for the dialog's
                // answer.
                auto adding = static_cast<OnDemandView*>(page)->addOrEdit(QStringLiteral("Home-5G"));
                break;
            }
            }
        });
    }

private:
    // Held by pointer because the container can be made only once the constructor has worked out
    // the seeds.
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
};

// Constructing these objects at program start registers the scenes; a gallery is built when its
// callback is called with a frame. Short names such as top and ports are kept apart from those in
// other files by the namespace.
ScreenRegistration top(QStringLiteral("config"), routes::kConfig,
                       [](ScreenFrame& f) { return new ConfigGallery(f, Scene::top); });
ScreenRegistration controller(QStringLiteral("config_controller"), routes::kConfig,
                              [](ScreenFrame& f) { return new ConfigGallery(f, Scene::controller); });
ScreenRegistration ports(QStringLiteral("config_ports"), routes::kConfig,
                         [](ScreenFrame& f) { return new ConfigGallery(f, Scene::ports); });
ScreenRegistration onDemand(QStringLiteral("on-demand_names"), routes::kOnDemand,
                            [](ScreenFrame& f) { return new ConfigGallery(f, Scene::onDemand); });
// The edit screen is the onDemandAdd scene, which passes a stored name to addOrEdit().
ScreenRegistration onDemandEdit(QStringLiteral("on-demand_edit"), routes::kOnDemand,
                                [](ScreenFrame& f) { return new ConfigGallery(f, Scene::onDemandAdd); });
ScreenRegistration onDemandEmpty(QStringLiteral("on-demand"), routes::kOnDemand,
                                 [](ScreenFrame& f) { return new ConfigGallery(f, Scene::onDemandEmpty); });
ScreenRegistration dns(QStringLiteral("dns"), routes::kDns,
                       [](ScreenFrame& f) { return new ConfigGallery(f, Scene::dns); });

} // namespace config_gallery
