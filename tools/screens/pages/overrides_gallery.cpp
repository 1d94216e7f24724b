// The override page of a seeded profile over a database of its own: the standard override with added rules
// (valid, invalid and selected ones), the script override with two scripts, the custom override's summary
// with its quick-fill banner, the global rules page, the quick rule dialog, new and editing, the custom rule
// editor sheet with its target picker, and the scripts page.

#include "base/snowflake.h"
#include "checks/screen_checks.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "gallery_tasks.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/config_state.h"
#include "storage/file.h"
#include "views/config/scripts_view.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/rule_editor.h"
#include "views/overrides/rule_item.h"
#include "views/overrides/rule_list_editor.h"
#include "views/overrides/standard_content.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace overrides_gallery {

using namespace qv;
using screen_gallery_tasks::finishGalleryTask;

// Builds a widget that shows an override, rule or script page filled with fixed samples. The
// registrations at the end pass a scene to the widget's constructor, which swaps the database for
// a temporary one, seeds a child state container, writes a profile with its rules and scripts, and
// then mounts the page that belongs to the scene. Dialogs and sheets are opened afterwards from
// zero-delay timers, when the event loop runs again. The database, the state and the view context
// must be in place before a page is created, and the destructor takes the page down before the
// state and the database.
enum class Scene {
    standard,
    selecting,
    script,
    custom,
    globalRules,
    addRule,
    editRule,
    addedRules,
    customRules,
    customRuleEditor,
    customRulePicker,
    scripts,
    scriptSelected
};

// Each call draws a new id, so two rules with equal text stay distinct. Fields not set here keep
// the defaults of Rule.
Rule galleryRule(RuleAction action, const QString& content, const QString& target) {
    Rule r;
    r.id = snowflake().next<RuleIdTag>();
    r.ruleAction = action;
    r.content = content;
    r.ruleTarget = target;
    return r;
}

// Only the stores; the re-applies of the real port need the setup action, which the renderer has not.
class GalleryOverrides final : public ClientOverridesPort {
public:
    using ClientOverridesPort::ClientOverridesPort;
    void reapplyRulesSoon() override {}
    void autoApplyProfile() override {}
};

// While an instance lives, the database it installed stands in for the previous one. Instances
// that overlap must therefore be destroyed in the reverse order of their creation, or the wrong
// database is put back.
class OverridesGallery : public QWidget {
public:
    // The seeding runs in a fixed order: database, state, context, port, stored rows, page. Three
    // branches mount a page: the scripts, the rule lists and the override page. The first two
    // return early, so page_ and profile_ keep their initial values in those scenes.
    OverridesGallery(ScreenFrame& f, Scene scene) : QWidget(f.window) {
        // The scripts' names are the user's.
        declareSampleData(f.window,
                          {QStringLiteral("Rename groups"), QStringLiteral("Add a fallback group"),
                           QStringLiteral("A script whose name is long enough to take a second line "
                                          "on a narrow window")});
        // Installed before the state container exists, so that whatever is read through it below
        // finds the gallery's own file. The database in use until now is kept for the destructor
        // to put back.
        previous_ =
            db::replaceDatabase(std::make_unique<db::Database>(QDir(dir_.path()).filePath("gallery.sqlite")));
        Profile profile = Profile::normal(QStringLiteral("Airport Subscription"),
                                          QStringLiteral("https://sub.example.net/api/v1/client"));
        // Scenes other than script and custom get the standard type. The selecting, global rules
        // and rule dialog scenes depend on it, because they work on a StandardContent.
        profile.overwriteType = scene == Scene::script   ? OverwriteType::script
                                : scene == Scene::custom ? OverwriteType::custom
                                                         : OverwriteType::standard;
        // The names the profile knows, as its parsed file and groups would give them.
        CustomOverwriteDate known;
        // Two of the sample rules below point outside these targets, to MATCH and REJECT-DROP; the
        // others use DIRECT, REJECT or Auto Select, which are listed.
        known.ruleTargets = OrderedSet<QString>({QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
                                                 QStringLiteral("Auto Select"), QStringLiteral("HK 01")});
        known.subRules = OrderedSet<QString>({QStringLiteral("streaming")});
        known.proxies = {Proxy{QStringLiteral("HK 01"), QStringLiteral("ss"), std::nullopt}};
        ProxyGroup auto_;
        auto_.name = QStringLiteral("Auto Select");
        auto_.type = GroupType::URLTest;
        known.proxyGroups = {auto_};
        // The profile's own file has groups, which the custom summary offers to copy.
        ClashConfig config;
        config.proxyGroups = {auto_};
        config.proxies = known.proxies;
        config.rules = {
            galleryRule(RuleAction::MATCH, QStringLiteral("Auto Select"), QStringLiteral("Auto Select"))};
        // The seeds apply to this child container. The last two are keyed by the id of the same
        // profile that is seeded as the current one, so a lookup by the current profile lands on
        // them.
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{
                currentProfileIdProvider.seed(std::optional<qint64>(profile.id.value())),
                customOverwriteDateProvider(profile.id.value()).seed(known),
                clashConfigProvider(profile.id.value()).seed(AsyncValue<ClashConfig>::data(config))});
        // Theme, renderer and elements come from the frame, but state comes from state_, so
        // widgets made with this context see the seeds.
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), nullptr, nullptr, &f.ctx.elements()}, this);
        ctx_->setOverlay(f.ctx.overlay());
        port_ = std::make_unique<GalleryOverrides>(*state_, nullptr);
        ViewPorts ports;
        // The context is given a plain pointer, so port_ has to stay alive for as long as a view
        // can call it.
        ports.overrides = port_.get();
        ctx_->setPorts(ports);
        // The callback is empty because only the subscription matters: it keeps the profile list
        // watched from before the put until the destructor resets it.
        keep_ = state_->listen(profilesProvider, [](const QList<Profile>&) {});
        finishGalleryTask(state_->notifier(profilesProvider).put(profile));

        // The lists are watched and loaded before the puts, so each new rule gets a key before the first one.
        holds_.push_back(state_->listen(profileAddedRulesProvider(profile.id), [](const auto&) {}));
        holds_.push_back(state_->listen(globalRulesProvider, [](const auto&) {}));
        holds_.push_back(state_->listen(profileCustomRulesProvider(profile.id), [](const auto&) {}));
        QElapsedTimer loading;
        loading.start();
        // The constructor blocks the event loop that the loading depends on, so events are pumped
        // here, for at most 20 ms a pass. The loop ends when both lists have left the loading
        // state or 3000 ms have passed; after a timeout the puts go ahead all the same.
        while (loading.elapsed() < 3000 && (state_->read(profileAddedRulesProvider(profile.id)).isLoading() ||
                                            state_->read(globalRulesProvider).isLoading()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const RuleListRef added = RuleListRef::added(profile.id);
        // Positions matter: the editRule scene opens index 2, the IP_CIDR rule, and the custom
        // rule editor opens index 3, the PROCESS_NAME rule. A sample inserted before them changes
        // what those dialogs show.
        const QList<Rule> rules = {
            galleryRule(RuleAction::DOMAIN_SUFFIX, QStringLiteral("example.com"), QStringLiteral("DIRECT")),
            galleryRule(RuleAction::DOMAIN_KEYWORD, QStringLiteral("ads"), QStringLiteral("REJECT")),
            galleryRule(RuleAction::IP_CIDR, QStringLiteral("192.168.0.0/16"), QStringLiteral("MATCH")),
            galleryRule(RuleAction::PROCESS_NAME,
                        QStringLiteral("a-process-name-much-too-long-for-the-row.exe"),
                        QStringLiteral("Auto Select")),
            galleryRule(RuleAction::DOMAIN, QStringLiteral("drop.example.org"),
                        QStringLiteral("REJECT-DROP")),
        };
        // A new rule goes above the existing ones, so the samples are put from last to first:
        // drop.example.org goes in first and sinks to index 4, while example.com goes in last and
        // stays at index 0. Each rule is stored under the same id in the added and the custom
        // list.
        for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
            finishGalleryTask(port_->putRule(added, *it));
            finishGalleryTask(port_->putRule(RuleListRef::custom(profile.id), *it));
        }
        const Rule global = galleryRule(RuleAction::GEOIP, QStringLiteral("CN"), QStringLiteral("DIRECT"));
        finishGalleryTask(port_->putRule(RuleListRef::global(), global));
        finishGalleryTask(port_->putRule(RuleListRef::global(), galleryRule(RuleAction::DOMAIN_SUFFIX,
                                                                            QStringLiteral("tracker.example"),
                                                                            QStringLiteral("REJECT"))));
        // The switch is stored against this profile's id, so the GEOIP rule stays in the global
        // list and is only turned off here. That is why this rule is kept in a variable: its id is
        // needed again.
        finishGalleryTask(port_->setGlobalRuleEnabled(profile.id, global.id, false));
        QList<Script> scripts;
        // These labels repeat the strings declared as sample data at the top of the constructor,
        // so a label has to be changed in both places.
        for (const char* label :
             {"Rename groups", "Add a fallback group",
              "A script whose name is long enough to take a second line on a narrow window"}) {
            scripts << Script::create(QString::fromLatin1(label));
            finishGalleryTask(state_->notifier(scriptsProvider).put(scripts.last()));
        }
        if (scene == Scene::scripts || scene == Scene::scriptSelected) {
            auto* column = new QVBoxLayout(this);
            column->setContentsMargins(0, 0, 0, 0);
            auto* page = qobject_cast<ScriptsView*>(f.screen(routes::kScripts, ctx_));
            column->addWidget(new Navigator(*ctx_, page, this));
            // Index 1 is "Add a fallback group". The cast gives null for a screen of another
            // class, and then nothing is toggled.
            if (scene == Scene::scriptSelected && page) page->toggle(scripts[1].id);
            return;
        }

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        if (scene == Scene::addedRules || scene == Scene::customRules || scene == Scene::customRuleEditor ||
            scene == Scene::customRulePicker) {
            QWidget* list =
                f.screen(scene == Scene::addedRules ? routes::kAddedRules : routes::kCustomRules, ctx_);
            column->addWidget(new Navigator(*ctx_, list, this));
            auto* page = qobject_cast<CustomRulesView*>(list);
            // The plain custom list is complete at this point. A page that is not a
            // CustomRulesView also stops here, as it has no editor to open through this pointer.
            if (!page || scene == Scene::customRules) return;
            // The rule with the process name, whose target the profile knows.
            const QList<Rule> shown = state_->read(profileCustomRulesProvider(profile.id)).valueOr({});
            // With fewer than four rules in the list, the editor opens on Rule::init() instead of
            // reading past the end.
            const Rule edited = shown.size() > 3 ? shown[3] : Rule::init();
            // The zero delay puts the edit off until the constructor has returned and the event
            // loop runs. With page as the context object, the call is dropped if the page is
            // deleted first.
            QTimer::singleShot(0, page, [this, page, edited, scene] {
                page->editor()->onEdit(edited);
                if (scene != Scene::customRulePicker) return;
                // The sheet gets one more turn of the event loop before it is used. It is searched
                // for from the window, not below the page, and if none is found the picker stays
                // closed.
                QTimer::singleShot(0, this, [this] {
                    if (auto* sheet = window()->findChild<RuleEditorSheet*>())
                        sheet->editPage()->chooseTarget();
                });
            });
            return;
        }
        page_ = qobject_cast<OverwriteView*>(f.screen(routes::kOverride, ctx_));
        auto* navigator = new Navigator(*ctx_, page_, this);
        column->addWidget(navigator);
        // profile_ is read when the lambda is called, not where it is defined, so the assignment
        // on the next line comes in time. A list without a value reads as empty, which the size
        // checks below cover.
        const auto first = [this] { return state_->read(profileAddedRulesProvider(profile_)).valueOr({}); };
        profile_ = profile.id;
        QTimer::singleShot(0, page_, [this, scene, first] {
            // Null when the page shows another kind of content, so the cases that use it test it
            // first.
            auto* standard = qobject_cast<StandardContent*>(page_->content());
            // There is no default label, so a compiler that warns about unhandled enumerators
            // points here when a scene is added. Scenes that returned earlier do not reach this
            // switch but are listed to keep it complete.
            switch (scene) {
            case Scene::standard:
            case Scene::script:
            case Scene::custom:
            case Scene::addedRules:
            case Scene::customRules:
            case Scene::customRuleEditor:
            case Scene::customRulePicker:
            case Scene::scripts:
            case Scene::scriptSelected:
                break;
            case Scene::selecting:
                if (standard) {
                    // With five rules, the step of two selects indices 0, 2 and 4, so selected and
                    // unselected rows alternate.
                    const QList<Rule> shown = first();
                    for (int i = 0; i < shown.size(); i += 2)
                        standard->toggleSelected(shown[i].id.toString());
                }
                break;
            case Scene::globalRules:
                if (standard) standard->openGlobalRules();
                break;
            case Scene::addRule:
                // Passing no rule asks for a new one. The empty callback drops whatever the dialog
                // returns.
                if (standard) runForView(standard->addOrUpdate(std::nullopt), this, [] {});
                break;
            case Scene::editRule:
                if (standard && first().size() > 2)
                    runForView(standard->addOrUpdate(first()[2]), this, [] {});
                break;
            }
        });
    }
    // The order is widgets, subscriptions, state container, database. Leaving the widgets to the
    // QWidget destructor would be too late, because that runs after the members, state_ among
    // them, are gone.
    ~OverridesGallery() override {
        // The views go before the database they read.
        delete layout();
        // Direct children are enough, since each one deletes its own descendants. findChildren
        // returns a separate list, so deleting does not disturb the iteration.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        keep_.reset();
        holds_.clear();
        state_.reset();
        // The call hands back the gallery's own database, and the discarded result destroys it at
        // the end of this statement, before dir_ removes the directory that holds its file.
        db::replaceDatabase(std::move(previous_));
    }

private:
    // Declared first and so destroyed last, after the other members have been released.
    QTemporaryDir dir_;
    std::unique_ptr<db::Database> previous_;
    std::unique_ptr<StateContainer> state_;
    std::unique_ptr<GalleryOverrides> port_;
    ViewContext* ctx_ = nullptr;
    OverwriteView* page_ = nullptr;
    // Holds 0 until the constructor reaches the override page; the other branches leave it so.
    ProfileId profile_{0};
    Subscription keep_;
    std::vector<Subscription> holds_;
};

// Constructed during static initialisation; the lambda builds the widget only when it is called
// with a frame. The variable can share its name with an enumerator because Scene is a scoped enum.
ScreenRegistration standard(QStringLiteral("override_standard"), routes::kOverride,
                            [](ScreenFrame& f) { return new OverridesGallery(f, Scene::standard); });
ScreenRegistration selecting(QStringLiteral("override_selecting"), routes::kOverride,
                             [](ScreenFrame& f) { return new OverridesGallery(f, Scene::selecting); });
ScreenRegistration script(QStringLiteral("override_script"), routes::kOverride,
                          [](ScreenFrame& f) { return new OverridesGallery(f, Scene::script); });
ScreenRegistration custom(QStringLiteral("override_custom"), routes::kOverride,
                          [](ScreenFrame& f) { return new OverridesGallery(f, Scene::custom); });
ScreenRegistration globalRules(QStringLiteral("override_global_rules"), routes::kOverride,
                               [](ScreenFrame& f) { return new OverridesGallery(f, Scene::globalRules); });
ScreenRegistration addRule(QStringLiteral("override_add_rule"), routes::kOverride,
                           [](ScreenFrame& f) { return new OverridesGallery(f, Scene::addRule); });
ScreenRegistration editRule(QStringLiteral("override_edit_rule"), routes::kOverride,
                            [](ScreenFrame& f) { return new OverridesGallery(f, Scene::editRule); });

} // namespace overrides_gallery

namespace overrides_gallery {
// The route constant given here is the same one the constructor picks for this scene when it asks
// the frame for the page.
ScreenRegistration addedRules(QStringLiteral("added_rules"), routes::kAddedRules,
                              [](ScreenFrame& f) { return new OverridesGallery(f, Scene::addedRules); });
ScreenRegistration customRules(QStringLiteral("custom_rules"), routes::kCustomRules,
                               [](ScreenFrame& f) { return new OverridesGallery(f, Scene::customRules); });
ScreenRegistration customRuleEditor(QStringLiteral("custom_rule_editor"), routes::kCustomRules,
                                    [](ScreenFrame& f) {
                                        return new OverridesGallery(f, Scene::customRuleEditor);
                                    });
// Goes one step further than custom_rule_editor: the same sheet is opened first, then its target
// picker.
ScreenRegistration customRulePicker(QStringLiteral("custom_rule_target_picker"), routes::kCustomRules,
                                    [](ScreenFrame& f) {
                                        return new OverridesGallery(f, Scene::customRulePicker);
                                    });
ScreenRegistration scripts(QStringLiteral("scripts"), routes::kScripts,
                           [](ScreenFrame& f) { return new OverridesGallery(f, Scene::scripts); });
ScreenRegistration scriptSelected(QStringLiteral("scripts_selected"), routes::kScripts, [](ScreenFrame& f) {
    return new OverridesGallery(f, Scene::scriptSelected);
});
} // namespace overrides_gallery
