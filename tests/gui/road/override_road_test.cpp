// A script override that fails at apply, in the whole client over the stand-in core, connected by the
// client's own system-proxy layer: the user picks a script that outgrows its memory on the override page of
// the running profile and leaves the page. The failure is shown as the preview shows it, the core keeps the
// configuration it ran, and the override page, opened again, names that configuration.

#include "base/clock.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "database/database.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "manager/status_manager.h"
#include "providers/setup/app_state_connection.h"
#include "providers/setup/connection_state.h"
#include "providers/shell/app_state_shell.h"
#include "storage/database.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/script_content.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "views/tools/tools_view.h"
#include "widgets/card.h"
#include "widgets/popup_menu.h"
#include "widgets/setting_cards.h"

#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

const QByteArray kOverrideRoadProfile = "proxies:\n"
                                        "  - {name: road-socks, type: socks5, server: 127.0.0.1, port: 1}\n"
                                        "proxy-groups:\n"
                                        "  - {name: Road, type: select, proxies: [road-socks]}\n"
                                        "rules:\n"
                                        "  - MATCH,Road\n";
// It would add a group, but outgrows the runner's memory first.
const QByteArray kOverrideRoadScript = "function main(config) {\n"
                                       "  config['proxy-groups'].push({name: 'Scripted', type: 'select',\n"
                                       "                               proxies: ['road-socks']});\n"
                                       "  const hoard = [];\n"
                                       "  for (;;) hoard.push('y'.repeat(1 << 16) + hoard.length);\n"
                                       "}\n";

template <typename T> T* overrideRoadShown(QWidget& window, const QString& name = QString()) {
    T* found = nullptr;
    qvtest::waitUntil(
        [&] {
            found = nullptr;
            for (T* w : name.isEmpty() ? window.findChildren<T*>() : window.findChildren<T*>(name))
                if (w->isVisible()) found = w;
            return found != nullptr;
        },
        10000);
    return found;
}

PopupMenuRow* overrideRoadMenuRow(QWidget& window, const QString& label) {
    PopupMenuRow* row = nullptr;
    qvtest::waitUntil([&] {
        for (PopupMenuRow* r : window.findChildren<PopupMenuRow*>())
            if (r->isVisible() && r->item().label == label) row = r;
        return row != nullptr;
    });
    return row;
}

QStringList overrideRoadCoreGroups() {
    QStringList names;
    for (const Group& g : qvtest::run(CoreController::instance().getProxiesRaw()).toGroups())
        names << g.name;
    return names;
}

} // namespace

TEST(OverrideRoad, AScriptThatOutgrowsItsMemoryAtApplyIsReportedAndThePageNamesWhatRuns) {
    // A desktop without GNOME's proxy settings: the client keeps the system proxy in its own layer, whose
    // checks then pass, so that the connection stays up however long the road takes.
    qvtest::TempHome noSchemas;
    struct DataDirs {
        const bool was = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
        const QByteArray value = qgetenv("XDG_DATA_DIRS");
        ~DataDirs() { was ? qputenv("XDG_DATA_DIRS", value) : qunsetenv("XDG_DATA_DIRS"); }
    } restore;
    qputenv("XDG_DATA_DIRS", noSchemas.path().toUtf8());
    ClientHome home;
    const Profile profile = home.storeProfile(kOverrideRoadProfile);
    Script script = Script::create(QStringLiteral("hoarder.js"));
    writeFile(appPath().getScriptPath(script.id), kOverrideRoadScript);
    qvtest::run(db::database().restore({}, {script}, {}, {}, {}));
    const int mixedPort = freePort();
    Config config = systemProxyRoadConfig(mixedPort);
    config.currentProfileId = profile.id.value();
    ASSERT_TRUE(home.saveConfig(config));

    WholeClient whole(home, nullptr, false);
    ASSERT_TRUE(whole.start());
    StateContainer& state = whole.state();
    MainWindow& window = whole.window();
    window.resize(1040, 760);
    const AppLocalizations& l = whole.client.root()->context().l10n();
    StatusManager* status = window.findChild<StatusManager*>();
    ASSERT_NE(status, nullptr);
    QStringList notices;
    QObject::connect(status, &StatusManager::shownChanged, status, [&] {
        for (const CommonMessage& m : status->shown())
            notices << m.text;
    });

    // Connected with the profile as it is: its group, nothing of the script.
    QWidget* connect = overrideRoadShown<QWidget>(window, QStringLiteral("connectButton"));
    ASSERT_TRUE(connect);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
    ASSERT_TRUE(
        qvtest::waitUntil([] { return overrideRoadCoreGroups().contains(QStringLiteral("Road")); }, 10000));

    // The profiles page, the card's menu, More, Override.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::tools);
    ToolsView* hub = overrideRoadShown<ToolsView>(window);
    ASSERT_TRUE(hub);
    QTest::mouseClick(hub->subscription()->manageButton(), Qt::LeftButton);
    ProfilesView* page = overrideRoadShown<ProfilesView>(window);
    ASSERT_TRUE(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid()->model()->rowCount() == 1; }));
    const auto openOverride = [&]() -> OverwriteView* {
        const std::optional<QRect> menu = page->grid()->partRect(0, ProfilesGrid::Part::menu);
        if (!menu) return nullptr;
        QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
        PopupMenuRow* more = overrideRoadMenuRow(window, l.more());
        if (!more) return nullptr;
        QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
        PopupMenuRow* entry = overrideRoadMenuRow(window, l.override());
        if (!entry) return nullptr;
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        return overrideRoadShown<OverwriteView>(window);
    };
    OverwriteView* overrides = openOverride();
    ASSERT_TRUE(overrides);
    EXPECT_TRUE(overrides->applyNote().isEmpty()) << overrides->applyNote().toStdString();

    // Script mode, the stored script, and back.
    QTest::mouseClick(overrides->modeCard(OverwriteType::script), Qt::LeftButton);
    ScriptContent* scripts = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        scripts = qobject_cast<ScriptContent*>(overrides->content());
        return scripts && scripts->scriptCards().size() == 1;
    }));
    QTest::mouseClick(scripts->scriptCards().first(), Qt::LeftButton);
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return scripts->markedScript() == std::optional<ScriptId>(script.id); }));
    QPointer<OverwriteView> leaving(overrides);
    auto* back = overrides->findChild<QWidget*>(QStringLiteral("appBarBack"));
    ASSERT_TRUE(back);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !leaving || !leaving->isVisible(); }));

    // The runner's own words, as the preview shows them; the core runs what it ran.
    QString notice;
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            for (const QString& n : notices)
                if (n.contains(QStringLiteral("memory"), Qt::CaseInsensitive)) notice = n;
            return !notice.isEmpty();
        },
        20000))
        << notices.join(" | ").toStdString();
    EXPECT_TRUE(qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    const QStringList running = overrideRoadCoreGroups();
    EXPECT_TRUE(running.contains(QStringLiteral("Road")));
    EXPECT_FALSE(running.contains(QStringLiteral("Scripted")));
    EXPECT_TRUE(state.read(runTimeProvider).has_value()) << "still connected";

    // Opened again, the page shows Script chosen and says that the standard configuration runs.
    overrides = openOverride();
    ASSERT_TRUE(overrides);
    EXPECT_TRUE(overrides->modeCard(OverwriteType::script)->isSelected());
    const QString note = overrides->applyNote();
    EXPECT_TRUE(note.contains(l.overrideNotApplied(notice))) << note.toStdString();
    EXPECT_TRUE(note.contains(l.runningConfigWith(l.standard()))) << note.toStdString();
}
