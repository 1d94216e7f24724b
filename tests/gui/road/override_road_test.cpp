// A script override that fails at apply, in the whole client over the stand-in core, connected by the
// client's own system-proxy layer: the user picks a script that outgrows its memory on the override page of
// the running profile and leaves the page. The failure is shown as the preview shows it, the core keeps the
// configuration it ran, and the override page, opened again, names that configuration.

#include "base/clock.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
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
// It would add a group, but outgrows the runner's memory first, in one step: a loop of small steps met the
// time limit first on a loaded machine.
const QByteArray kOverrideRoadScript = "function main(config) {\n"
                                       "  config['proxy-groups'].push({name: 'Scripted', type: 'select',\n"
                                       "                               proxies: ['road-socks']});\n"
                                       "  const hoard = 'y'.repeat(80 << 20);\n"
                                       "  return hoard;\n"
                                       "}\n";

QStringList overrideRoadCoreGroups() {
    QStringList names;
    for (const Group& g : qvtest::run(CoreController::instance().getProxiesRaw()).toGroups())
        names << g.name;
    return names;
}

} // namespace

TEST(OverrideRoad, AScriptThatOutgrowsItsMemoryAtApplyIsReportedAndThePageNamesWhatRuns) {
    // A desktop without GNOME's proxy settings: the client's own layer's checks pass, so that the connection
    // stays up however long the road takes.
    NoDesktopProxySettings noDesktopProxy;
    Road road;
    const Profile profile = road.home.storeProfile(kOverrideRoadProfile);
    Script script = Script::create(QStringLiteral("hoarder.js"));
    writeFile(appPath().getScriptPath(script.id), kOverrideRoadScript);
    qvtest::run(db::database().restore({}, {script}, {}, {}, {}));
    Config config = systemProxyRoadConfig(freePort());
    config.currentProfileId = profile.id.value();

    ASSERT_TRUE(road.startClient(config, DesktopProxy::clientsOwn, false));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();

    // Connected with the profile as it is: its group, nothing of the script.
    QWidget* connect = waitShown<QWidget>(window, QStringLiteral("connectButton"));
    ASSERT_TRUE(connect);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
    ASSERT_TRUE(
        qvtest::waitUntil([] { return overrideRoadCoreGroups().contains(QStringLiteral("Road")); }, 10000));
    // The start's own apply has run (later, it would apply the override half chosen).
    ASSERT_TRUE(qvtest::waitUntil([&] { return startSettled(road.setupActions()); }, 15000));

    // The profiles page, the card's menu, More, Override.
    ProfilesView* page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    const auto openOverride = [&]() -> OverwriteView* {
        const std::optional<QRect> menu = page->grid()->partRect(0, ProfilesGrid::Part::menu);
        if (!menu) return nullptr;
        QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
        PopupMenuRow* more = waitMenuRow(window, l.more());
        if (!more) return nullptr;
        QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
        PopupMenuRow* entry = waitMenuRow(window, l.override());
        if (!entry) return nullptr;
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        return waitShown<OverwriteView>(window);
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
            for (const QString& n : road.notices())
                if (n.contains(QStringLiteral("memory"), Qt::CaseInsensitive)) notice = n;
            return !notice.isEmpty();
        },
        20000))
        << road.notices().join(" | ").toStdString();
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
