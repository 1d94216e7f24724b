// Backup and restore: the page without an account, with a bound account that answers, the account's form,
// and the restore question.

#include "providers/backup/backup_port.h"
#include "providers/state/config_state.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/backup_and_restore/backup_dialogs.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QTimer>
#include <QVBoxLayout>

namespace backup_gallery {

using namespace qv;

// A server that always answers; the operations do nothing here.
class GalleryBackupPort final : public BackupPort {
public:
    // Answers true without any network access, whatever account is passed, so the invented binding
    // below counts as reachable.
    QCoro::Task<bool> ping(DAVProps) override { co_return true; }
    void allowCleartext(QString) override {}
    // This and the three operations below finish at once with false and touch neither files nor a
    // server.
    QCoro::Task<bool> backupToDav(DAVProps) override { co_return false; }
    QCoro::Task<bool> restoreFromDav(DAVProps, RestoreOption) override { co_return false; }
    QCoro::Task<bool> backupToFile() override { co_return false; }
    QCoro::Task<bool> restoreFromFile(RestoreOption) override { co_return false; }
};

// Only unbound goes without an account. The form and restore scenes start from the same page as
// bound and then open something over it.
enum class Scene { unbound, bound, form, restore };

// Hosts the backup page over its own state container, context and port, so the account shown comes
// from the scene and not from the state the frame carries.
class BackupGallery : public QWidget {
public:
    BackupGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // Stays empty for the unbound scene and is seeded all the same, so that scene states the
        // lack of an account explicitly.
        std::optional<DAVProps> binding;
        if (scene != Scene::unbound)
            binding =
                DAVProps{QStringLiteral("https://dav.example.org/remote.php/dav/files/alex"),
                         QStringLiteral("alexandra.morgan-whitfield.backups@family-archive.example.org"),
                         QStringLiteral("correct horse"), QStringLiteral("backup.zip")};
        // Must exist before the context below, which is given its raw pointer.
        state_ = std::make_unique<StateContainer>(f.ctx.state(),
                                                  QList<StateSeed>{davSettingProvider.seed(binding)});
        // Only the state is replaced; theme, render, services and elements are the frame's own.
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());
        // The ports receive a bare pointer, so the object has to outlive this constructor. Being
        // static, one instance serves all the scenes, which works because it holds no data.
        static GalleryBackupPort port;
        ViewPorts ports;
        ports.backup = &port;
        ctx_->setPorts(ports);
        // The overlay and ports are set by now, so the page is built with a complete context.
        QWidget* page = f.screen(routes::kBackup, ctx_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, page, this));
        // The cast is unchecked and relies on the kBackup route producing a BackupAndRestore;
        // change the two together.
        auto* view = static_cast<BackupAndRestore*>(page);
        // A zero timer fires from the event loop, after this constructor has returned and the page
        // sits in the navigator. Naming view as the context object drops the call if the page is
        // destroyed first.
        QTimer::singleShot(0, view, [view, scene] {
            // The result is held only to the end of the statement; nothing here waits for the form
            // or the question to be answered.
            if (scene == Scene::form) auto editing = view->editAccount();
            if (scene == Scene::restore) auto restoring = view->restoreOnWebDav();
        });
    }

private:
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
};

ScreenRegistration unbound(QStringLiteral("backup-and-restore"), routes::kBackup,
                           [](ScreenFrame& f) { return new BackupGallery(f, Scene::unbound); });
ScreenRegistration bound(QStringLiteral("backup-and-restore_bound"), routes::kBackup,
                         [](ScreenFrame& f) { return new BackupGallery(f, Scene::bound); });
ScreenRegistration form(QStringLiteral("backup-and-restore_form"), routes::kBackup,
                        [](ScreenFrame& f) { return new BackupGallery(f, Scene::form); });
ScreenRegistration restore(QStringLiteral("backup-and-restore_restore"), routes::kBackup,
                           [](ScreenFrame& f) { return new BackupGallery(f, Scene::restore); });

} // namespace backup_gallery
