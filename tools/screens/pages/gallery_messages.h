#pragma once

// The service's scenes: their contexts over the frame's, and the window's messages in a scene: a message
// manager around the scene's screen, as the window has one around everything, and the services that a
// scene's context posts its messages through (made with the context, they go after everything in the frame's
// window). A scene then drives its screen with the presses
// a user makes; the buttons of what opens are found by their names.

#include "manager/status_manager.h"
#include "providers/state/global_services.h"
#include "providers/state/show_host.h"
#include "widgets/screen_gallery.h"
#include "widgets/view_context.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace screen_gallery_messages {

class GalleryMessages final : public qv::ShowHost {
public:
    explicit GalleryMessages(qv::StateContainer& state) : services(state) { services.setShowHost(this); }
    ~GalleryMessages() override { services.setShowHost(nullptr); }

    void showNotifier(const QString& text, const std::optional<qv::MessageAction>& action) override {
        if (manager) manager->message(text, action);
    }
    void showNotifierClearOf(const QString& text, const qv::MessageClearance& clear) override {
        if (manager) manager->message(text, std::nullopt, clear);
    }
    QCoro::Task<std::optional<QVariant>> showDialog(qv::DialogRequest) override { co_return std::nullopt; }

    qv::GlobalServices services;
    QPointer<qv::StatusManager> manager;
};

// A context of the service's screens over the frame's state with seeds, port (any kind of the service's
// fake) installed into it; when messages is given, its messages go through the services of a GalleryMessages
// made for it (put a manager around the screen with aroundWithMessages). The state, the port and the
// messages' services go after everything in the window that watches them.
template <typename Port>
qv::ViewContext& galleryServiceContext(qv::ScreenFrame& f, QList<qv::StateSeed> seeds,
                                       std::shared_ptr<Port> port,
                                       std::shared_ptr<GalleryMessages>* messages = nullptr) {
    auto* state = new qv::StateContainer(f.ctx.state(), std::move(seeds));
    std::shared_ptr<GalleryMessages> posting;
    if (messages) *messages = posting = std::make_shared<GalleryMessages>(*state);
    auto* ctx = new qv::ViewContext({state, &f.ctx.theme(), &f.ctx.render(),
                                     posting ? &posting->services : nullptr, nullptr, &f.ctx.elements()},
                                    f.window);
    QObject::connect(f.window, &QObject::destroyed, [state, port, posting] {
        QTimer::singleShot(0, [state, port, posting] { delete state; });
    });
    ctx->setOverlay(f.overlay);
    port->install(*ctx);
    return *ctx;
}

// The manager around the scene's screen, over the frame's window. The context goes after the manager,
// which reads its clock as it goes.
inline qv::StatusManager* aroundWithMessages(qv::ScreenFrame& f, qv::ViewContext& ctx,
                                             GalleryMessages& messages, QWidget* screen) {
    auto* manager = new qv::StatusManager(ctx, f.window);
    ctx.setParent(manager);
    manager->setChild(screen);
    manager->resize(f.window->size());
    messages.manager = manager;
    return manager;
}

// Runs step every 20 ms until it returns true (at most 10 s).
inline void galleryStepWhen(QObject* owner, std::function<bool()> step) {
    auto* poll = new QTimer(owner);
    poll->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, step = std::move(step), tries] {
        if (step() || ++*tries > 500) poll->deleteLater();
    });
    poll->start();
}

// Presses the shown button of that name in the window; false while there is none.
inline bool galleryPress(QWidget* window, const QString& name) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>(name))
        if (b->isVisible() && b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}

} // namespace screen_gallery_messages
