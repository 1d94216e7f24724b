// The dashboard's first-run hints and settings: the connect tip, the guided tour at its first and second
// step over the home page, the connection settings with extra rules and the fall-back warning, the quick
// rule dialog with its error, and the avatar picker.

#include "base/snowflake.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "gallery_tasks.h"
#include "pages/home_page.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "support/fake_zentorra_port.h"
#include "views/account/zentorra_avatar_picker.h"
#include "views/hints/zentorra_tour.h"
#include "views/quick_settings/zentorra_quick_settings.h"
#include "widgets/input_dialog.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace zentorra_hints_gallery {

using namespace qv;

using FakeHints = qvtest::FakeZentorraPort;
using screen_gallery_tasks::finishGalleryTask;

// Inherits the storing of rules but turns the two follow-up steps into no-ops, so a rule put in by
// a scene is kept without being applied to a running core.
class HintsOverrides final : public ClientOverridesPort {
public:
    using ClientOverridesPort::ClientOverridesPort;
    void reapplyRulesSoon() override {}
    void autoApplyProfile() override {}
};

// The id comes from the snowflake generator, so the sample rules stay distinct entries when they
// are put in one after the other.
Rule hintsRule(RuleAction action, const QString& content, const QString& target) {
    Rule r;
    r.id = snowflake().next<RuleIdTag>();
    r.ruleAction = action;
    r.content = content;
    r.ruleTarget = target;
    return r;
}

// The LL suffix matters: 100 * 1'073'741'824 in plain int would overflow. The account has used 30
// of 100 GiB and has 20 days left, so nothing about it should call for a warning over the hints.
ZentorraUser hintsUser() {
    ZentorraUser u;
    u.email = QStringLiteral("mei.lin@example.com");
    u.currentPlanId = 4;
    u.currentPlanName = QStringLiteral("Pro Monthly");
    u.totalBytes = 100LL * 1'073'741'824;
    u.downloadBytes = 30LL * 1'073'741'824;
    u.expiresAt = QDateTime::currentSecsSinceEpoch() + 20 * 86'400;
    return u;
}

// The constructor of HintsGallery looks at the scene in three places: for the unseen tip, for the
// extra rules and settings, and in the queued step that opens something over the home page.
enum class Scene { tip, tourFirst, tourSecond, quickSettings, ruleDialog, avatars };

// A state of the scene's own over a database of its own, with a signed-in session, one profile and the
// core's groups.
class HintsGallery : public QWidget {
public:
    // The order matters here. The database is swapped before the state is made, so that what the
    // providers load comes from the scene's own file; the state, ports and sample data are in
    // place before HomePage is built; and whatever opens over the page is queued for after that.
    HintsGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // The database in use until now is kept, because the destructor has to put it back for the
        // screens that follow.
        previous_ =
            db::replaceDatabase(std::make_unique<db::Database>(QDir(dir_.path()).filePath("hints.sqlite")));
        port_ = std::make_shared<FakeHints>();
        // Only the tip scene leaves the tip unseen; in the others it would lie over the tour,
        // sheet or dialog being shown.
        port_->tipUnseen = scene == Scene::tip;
        QList<Group> groups(2);
        groups[0].name = QStringLiteral("Auto Select");
        groups[1].name = QStringLiteral("US Residential");
        const ZentorraSessionView session{ZentorraAuthStatus::loggedIn, QStringLiteral("token"), hintsUser()};
        // A container on top of the frame's state: the seeded session and groups belong to this
        // scene and leave the frame's own values alone.
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{zentorraSessionViewProvider.seed(session), groupsProvider.seed(groups)});
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), nullptr, nullptr, &f.ctx.elements()}, this);
        ctx_->setOverlay(f.overlay);
        overrides_ = std::make_unique<HintsOverrides>(*state_, nullptr);
        // ViewPorts takes a plain pointer; overrides_ keeps the ownership.
        ViewPorts ports;
        ports.overrides = overrides_.get();
        ctx_->setPorts(ports);
        port_->install(*ctx_);
        // The callback is empty because the subscription itself is what counts: it keeps a
        // listener on the profiles until the destructor drops it. The global rules get the same
        // treatment on the next line.
        keep_ = state_->listen(profilesProvider, [](const QList<Profile>&) {});
        hints_.push_back(state_->listen(globalRulesProvider, [](const auto&) {}));
        // The profile is put in before the home page is built, so the dashboard starts out with a
        // profile.
        finishGalleryTask(state_->notifier(profilesProvider)
                              .put(Profile::normal(QStringLiteral("Zentorra"),
                                                   QStringLiteral("https://sub.example.net/s"))));
        QElapsedTimer loading;
        loading.start();
        // Loading needs the event loop, which isn't running while this constructor does, so events
        // are processed here in slices of up to 20 ms. The wait ends when the rules have loaded or
        // after 30 seconds, and in the latter case the scene is built all the same.
        while (loading.elapsed() < 30'000 && state_->read(globalRulesProvider).isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Tells the state the real window size before the page is made, so that the first layout
        // already suits it.
        state_->notifier(viewSizeProvider)
            .setValue(Size{double(f.window->width()), double(f.window->height())});

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        if (scene == Scene::quickSettings || scene == Scene::ruleDialog) {
            // The last rule points at "US Residential", the name of the second seeded group, so
            // the two strings have to stay the same. The other two use the built-in DIRECT.
            for (const Rule& r :
                 {hintsRule(RuleAction::GEOIP, QStringLiteral("CN"), QStringLiteral("DIRECT")),
                  hintsRule(RuleAction::IP_CIDR, QStringLiteral("10.0.0.0/8"), QStringLiteral("DIRECT")),
                  hintsRule(RuleAction::DOMAIN_SUFFIX, QStringLiteral("openai.com"),
                            QStringLiteral("US Residential"))})
                finishGalleryTask(overrides_->putRule(RuleListRef::global(), r));
            // Connected, TUN wanted but refused this time: the system proxy carries, the tile warns.
            state_->notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
                c.tun.enable = true;
                return c;
            });
            state_->notifier(networkSettingProvider).update([](NetworkProps n) {
                n.systemProxy = true;
                return n;
            });
            // The run time is what makes the scene count as connected; the two updates above
            // change nothing but settings.
            state_->notifier(runTimeProvider).setValue(qint64(5));
        }
        // The home page with the dashboard, placeholders for the other pages.
        const ScreenRegistry* screens = f.screens;
        // The dashboard comes from the screen registry. Other pages, and the dashboard too if the
        // frame has no registry, get a placeholder. The registry pointer is captured by value, as
        // the page builder can be called after this constructor has returned.
        auto* home = new HomePage(*ctx_, [screens](ViewContext& c, PageLabel l, QWidget* parent) -> QWidget* {
            if (l == PageLabel::dashboard && screens) return screens->pages()(c, l, parent);
            return placeholderPage(c, l, parent);
        });
        column->addWidget(home);
        ViewContext* c = ctx_;
        // Queued so that the home page is complete and in its window before something is opened
        // over it. With this as the context object, the step is dropped if the scene is destroyed
        // first.
        QTimer::singleShot(0, this, [c, scene] {
            switch (scene) {
            // Nothing to open: the tip shows by itself, because tipUnseen was set on the port.
            case Scene::tip:
                break;
            case Scene::tourFirst:
            case Scene::tourSecond:
                // The tour may fail to start and return null, so the pointer is checked before the
                // second scene moves on by one step.
                if (ZentorraTourLayer* tour = startZentorraTour(*c); tour && scene == Scene::tourSecond)
                    tour->next();
                break;
            case Scene::quickSettings:
                runForView(showZentorraQuickSettings(*c), c, std::function<void()>{});
                break;
            case Scene::ruleDialog: {
                // The field gets a full web address with a path rather than a bare domain. The
                // dialog is submitted before it is shown, so it opens with its error in place.
                auto* dialog = new ZentorraQuickRuleDialog(*c);
                dialog->contentField()->setText(QStringLiteral("https://chat.openai.com/c/1"));
                dialog->submit(); // no line chosen yet: its error shows
                runForView(CommonDialog::show<Rule>(*c, dialog), c,
                           std::function<void(std::optional<Rule>)>{});
                break;
            }
            case Scene::avatars:
                runForView(showZentorraAvatarPicker(*c), c, std::function<void()>{});
                break;
            }
        });
    }
    // Takes things down in the reverse of their dependence: views, then subscriptions, then the
    // state, then the database. The members' own destruction would come too late for this, since
    // child widgets otherwise live until the QWidget base is destroyed, after the members are
    // gone.
    ~HintsGallery() override {
        // The views go before the database they read.
        delete layout();
        // Direct children are enough, as each takes its own descendants along. findChildren
        // returns a list of its own, so deleting while walking it is fine.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        keep_.reset();
        hints_.clear();
        state_.reset();
        // The scene's database comes back as the return value and is closed at the end of this
        // statement, while its directory still exists.
        db::replaceDatabase(std::move(previous_));
    }

private:
    // Declared first and so destroyed last: the directory and the database file in it are removed
    // after the members that may still use them.
    QTemporaryDir dir_;
    std::unique_ptr<db::Database> previous_;
    std::shared_ptr<FakeHints> port_;
    std::unique_ptr<StateContainer> state_;
    std::unique_ptr<HintsOverrides> overrides_;
    ViewContext* ctx_ = nullptr;
    Subscription keep_;
    std::vector<Subscription> hints_;
};

ScreenRegistration tip(QStringLiteral("zentorra_connect_tip"),
                       [](ScreenFrame& f) { return new HintsGallery(f, Scene::tip); });
// This scene and the next share their whole setup and differ by the one call of next().
ScreenRegistration tourFirst(QStringLiteral("zentorra_tour"),
                             [](ScreenFrame& f) { return new HintsGallery(f, Scene::tourFirst); });
ScreenRegistration tourSecond(QStringLiteral("zentorra_tour_nav"),
                              [](ScreenFrame& f) { return new HintsGallery(f, Scene::tourSecond); });
ScreenRegistration quick(QStringLiteral("zentorra_quick_settings"),
                         [](ScreenFrame& f) { return new HintsGallery(f, Scene::quickSettings); });
ScreenRegistration ruleDialog(QStringLiteral("zentorra_quick_rule"),
                              [](ScreenFrame& f) { return new HintsGallery(f, Scene::ruleDialog); });
ScreenRegistration avatars(QStringLiteral("zentorra_avatar_picker"),
                           [](ScreenFrame& f) { return new HintsGallery(f, Scene::avatars); });

} // namespace zentorra_hints_gallery
