// The client's own pages in their seeded states: the hot keys with three bindings and the recorder showing
// ALT CTRL+K; the theme page with an added colour and the text scale on, and with a colour marked for
// deletion; the developer page with developer mode on.

#include "providers/state/config_state.h"
#include "views/tools/hotkey_view.h"
#include "views/tools/theme_colors.h"
#include "views/tools/theme_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tool_pages_gallery {

using namespace qv;

// Builds one client page per scene inside a state scope of its own, then drives it into the state
// to be pictured. The constructor prepares the settings, seeds a nested container with them, wraps
// that in a new context and asks the frame for the page of the scene's route. Steps that need a
// finished page, such as opening the recorder or long-pressing a colour, wait for the event loop.
// The registrations at the end differ only in name, route and scene.
enum class Scene { hotKeys, recorder, theme, themeDelete, developer };

HotKeyAction galleryBinding(HotAction action, qint64 key, std::initializer_list<KeyboardModifier> modifiers) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    for (KeyboardModifier m : modifiers)
        b.modifiers.insert(m);
    return b;
}

class ToolPagesGallery : public QWidget {
public:
    ToolPagesGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        const QList<HotKeyAction> bindings = {
            galleryBinding(HotAction::start, 0x70013, {KeyboardModifier::control, KeyboardModifier::alt}),
            galleryBinding(HotAction::view, 0x7003b, {KeyboardModifier::shift}),
            galleryBinding(HotAction::tun, 0x70017, {KeyboardModifier::meta, KeyboardModifier::shift})};
        // The edits are made on local values and reach the page only through the seeds below, so
        // the frame's own theme and app settings keep their values.
        ThemeProps theme = f.ctx.state().read(themeSettingProvider);
        theme.primaryColors << 0xFFE53935;
        theme.textScale = {true, 1.1};
        AppSettingProps app = f.ctx.state().read(appSettingProvider);
        app.developerMode = true;
        // The bindings in the picture's own state: the hot-key page reads them through a computed source,
        // which a nested scope's seed would not reach.
        f.ctx.state().notifier(hotKeyActionsProvider).setValue(bindings);
        // Only the theme and app settings are overridden here. It must exist before the context,
        // which is given a bare pointer to it.
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(), QList<StateSeed>{themeSettingProvider.seed(theme), appSettingProvider.seed(app)});
        // Theme, render, services and elements are the frame's own; only the state differs.
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());

        QWidget* page = nullptr;
        switch (scene) {
        case Scene::hotKeys:
        case Scene::recorder:
            // The recorder scene uses the same page as the plain hot-key scene; the difference
            // comes from the deferred step below.
            page = f.screen(routes::kHotKeys, ctx_);
            break;
        case Scene::theme:
        case Scene::themeDelete:
            page = f.screen(routes::kTheme, ctx_);
            break;
        case Scene::developer:
            page = f.screen(routes::kDeveloper, ctx_);
            break;
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, page, this));
        // A local copy of the pointer lets the deferred step capture the context without capturing
        // this.
        ViewContext* c = ctx_;
        // Runs once the constructor has returned to the event loop. With page as the timer's
        // context object, the step is dropped if the page is destroyed first.
        QTimer::singleShot(0, page, [c, page, scene] {
            if (scene == Scene::recorder) {
                // The mode action is none of the three bound above.
                auto recording = HotKeyRecorder::open(*c, HotAction::mode);
                // A further turn of the event loop passes before the recorder is looked up. The
                // search starts from the window, so it also finds a recorder that is not a child
                // of the page. If there is none, no keys are sent.
                QTimer::singleShot(0, page, [page] {
                    auto* r = page->window()->findChild<HotKeyRecorder*>();
                    if (!r) return;
                    // Each press carries the modifiers already held before it: Control comes with
                    // none, Alt with Control, and K with both. This is how a real keyboard would
                    // report the combination.
                    for (const auto& [key, mods] :
                         {std::pair{Qt::Key_Control, Qt::KeyboardModifiers{}},
                          std::pair{Qt::Key_Alt, Qt::KeyboardModifiers{Qt::ControlModifier}},
                          std::pair{Qt::Key_K,
                                    Qt::KeyboardModifiers{Qt::ControlModifier | Qt::AltModifier}}}) {
                        QKeyEvent press(QEvent::KeyPress, key, mods);
                        QCoreApplication::sendEvent(r, &press);
                    }
                });
            }
            // The cast gives null for the hot-key and developer pages, so only the theme scenes go
            // on, and only themeDelete presses a tile.
            if (auto* view = qobject_cast<ThemeView*>(page)) {
                if (scene == Scene::themeDelete) view->colors()->longPressTile(0xFF03A9F4);
            }
        });
    }

private:
    // Owns the scope that ctx_ points into.
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
};

ScreenRegistration hotKeys(QStringLiteral("hotkeys"), routes::kHotKeys,
                           [](ScreenFrame& f) { return new ToolPagesGallery(f, Scene::hotKeys); });
ScreenRegistration recorder(QStringLiteral("hotkeys_recorder"),
                            [](ScreenFrame& f) { return new ToolPagesGallery(f, Scene::recorder); });
// The route's name is the colour-role gallery's; the page is drawn under a name of its own.
ScreenRegistration theme(QStringLiteral("theme_settings"), routes::kTheme,
                         [](ScreenFrame& f) { return new ToolPagesGallery(f, Scene::theme); });
// The same page and seeds as the theme screen above, plus the long press on a colour.
ScreenRegistration themeDelete(QStringLiteral("theme_delete"),
                               [](ScreenFrame& f) { return new ToolPagesGallery(f, Scene::themeDelete); });
ScreenRegistration developer(QStringLiteral("developer"), routes::kDeveloper,
                             [](ScreenFrame& f) { return new ToolPagesGallery(f, Scene::developer); });

} // namespace tool_pages_gallery
