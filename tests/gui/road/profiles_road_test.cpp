// The profiles road end to end against the stand-in service: the whole client in one process, offscreen,
// over the built stand-in core. The hub's "Manage subscription" shows the profiles page with the account's
// subscription; in developer mode a subscription of a loopback server outside the service's hosts is added
// by URL and a profile from a file through the picker; one tap chooses the URL one, its preview shows the
// generated YAML, and a connect hands the core a configuration with its proxies.

#include "base/clock.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/shell_state.h"
#include "support/stand_in_service.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_page.h"
#include "views/editor/preview_profile_view.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "views/tools/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/overlay_host.h"
#include "widgets/popup_menu.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QFileDialog>
#include <QHttpServer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

using namespace qv;
using namespace clienttest;

namespace {

const QByteArray kRoadSubscription = "proxies:\n"
                                     "  - {name: road-socks, type: socks5, server: 127.0.0.1, port: 1}\n"
                                     "  - {name: road-http, type: http, server: 127.0.0.1, port: 2}\n"
                                     "proxy-groups:\n"
                                     "  - {name: Road, type: select, proxies: [road-socks, road-http]}\n"
                                     "rules:\n"
                                     "  - MATCH,Road\n";
const QByteArray kRoadFile = "proxies:\n"
                             "  - {name: file-only, type: socks5, server: 127.0.0.1, port: 3}\n"
                             "proxy-groups:\n"
                             "  - {name: Local, type: select, proxies: [file-only]}\n"
                             "rules:\n"
                             "  - MATCH,Local\n";

std::optional<Profile> roadProfileWith(StateContainer& state, const std::function<bool(const Profile&)>& is) {
    for (const Profile& p : state.read(profilesProvider))
        if (is(p)) return p;
    return std::nullopt;
}

// The texts of the dialog on top of the window, and its buttons; empty while none is open.
QStringList roadDialogTexts(MainWindow& window, QList<QWidget*>* actions = nullptr) {
    QStringList texts;
    QWidget* top = window.overlay()->top();
    QWidget* dialog = top ? top->findChild<QWidget*>(QStringLiteral("rootDialog")) : nullptr;
    if (!dialog || !dialog->isVisible()) return texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    if (actions) *actions = dialog->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    return texts;
}

QByteArray roadFileOf(const Profile& profile) {
    QFile f(appPath().getProfilePath(profile.id));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ProfilesRoad, AddedByUrlAndFileChosenWithOneTapPreviewedAndAppliedByAConnect) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    const int mixedPort = freePort();
    Config config = systemProxyRoadConfig(mixedPort);
    config.appSettingProps.developerMode = true;
    // The subscription server lies on a loopback address that none of the service's origins uses.
    QHttpServer subscriptions;
    int served = 0;
    subscriptions.route("/road/sub", [&served] {
        ++served;
        return kRoadSubscription;
    });
    const QHostAddress elsewhere(QStringLiteral("127.0.0.77"));
    const quint16 subPort = subscriptions.listen(elsewhere);
    ASSERT_NE(subPort, 0);
    const QString subUrl = QStringLiteral("http://127.0.0.77:%1/road/sub").arg(subPort);
    ASSERT_FALSE(isZentorraProfileUrl(subUrl));
    const QString picked = road.home.file("picked/local-road.yaml");
    writeFile(picked, kRoadFile);

    {
        ASSERT_TRUE(road.startClient(config));
        StateContainer& state = road.state();
        MainWindow& window = road.window();
        const AppLocalizations& l = road.l10n();
        ASSERT_TRUE(road.signIn());

        // The hub's "Manage subscription" shows the profiles page with the service's card.
        ProfilesView* page = road.openProfilesPage(1);
        ASSERT_TRUE(page);
        const Profile serviceProfile =
            *roadProfileWith(state, [](const Profile& p) { return isZentorraProfile(p); });
        EXPECT_EQ(page->grid()->rowOf(serviceProfile.id), 0);
        EXPECT_TRUE(page->grid()->partRect(0, ProfilesGrid::Part::menu)) << "developer mode: the menu";

        // By URL: the add sheet's URL row, its dialog, and the download from the loopback server.
        const auto openAdd = [&]() -> AddProfileView* {
            QWidget* add = page->addButton();
            if (!add) return nullptr;
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
            return waitShown<AddProfileView>(window);
        };
        AddProfileView* sheet = openAdd();
        ASSERT_TRUE(sheet);
        sheet->urlRow()->tap();
        InputDialog* dialog = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (dialog = window.findChild<InputDialog*>()); }));
        dialog->field()->setText(subUrl);
        QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                return roadProfileWith(state, [&](const Profile& p) { return p.url == subUrl; }).has_value();
            },
            15000))
            << "the subscription is stored";
        const Profile byUrl = *roadProfileWith(state, [&](const Profile& p) { return p.url == subUrl; });
        EXPECT_EQ(served, 1);
        EXPECT_FALSE(isZentorraProfile(byUrl));
        for (const auto& r : service.requests())
            EXPECT_EQ(r.value("path", "").find("/road/sub"), std::string::npos)
                << "nothing went to the service";

        // From a file: the add sheet's file row opens the picker, which takes the chosen file.
        sheet = openAdd();
        ASSERT_TRUE(sheet);
        sheet->fileRow()->tap();
        QFileDialog* picker = waitShown<QFileDialog>(window, QStringLiteral("pickerDialog"));
        ASSERT_TRUE(picker) << "the picker opens";
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(picked);
        static_cast<QDialog*>(picker)->accept();
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(profilesProvider).size() == 3; }, 10000));
        const Profile fromFile = *roadProfileWith(
            state, [&](const Profile& p) { return p.url.isEmpty() && p.id != serviceProfile.id; });
        EXPECT_EQ(fromFile.label, QStringLiteral("local-road.yaml"));
        QFile stored(appPath().getProfilePath(fromFile.id));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), kRoadFile);

        // The page shows the three cards; one tap on the URL profile's card makes it current.
        ASSERT_TRUE(page->isVisible()) << "the profiles page stays after the adds";
        {
            const NavigationState nav = state.read(navigationStateProvider);
            EXPECT_EQ(nav.navigationItems.value(nav.currentIndex).label, PageLabel::tools)
                << "the bars mark the page shown";
        }
        ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid()->model()->rowCount() == 3; }));
        const int row = page->grid()->rowOf(byUrl.id);
        ASSERT_GE(row, 0);
        QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, page->grid()->cardRect(row).center());
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return state.read(currentProfileIdProvider) == std::optional<qint64>(byUrl.id.value()); }));

        // Its preview, from the card's menu: the generated YAML, read-only.
        const std::optional<QRect> menu = page->grid()->partRect(row, ProfilesGrid::Part::menu);
        ASSERT_TRUE(menu);
        QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
        PopupMenuRow* previewRow = waitMenuRow(window, l.preview());
        ASSERT_TRUE(previewRow);
        QTest::mouseClick(previewRow, Qt::LeftButton, {}, previewRow->rect().center());
        PreviewProfileView* preview = waitShown<PreviewProfileView>(window);
        ASSERT_TRUE(preview);
        ASSERT_TRUE(qvtest::waitUntil([&] { return !preview->isLoading(); }, 10000));
        EXPECT_TRUE(preview->isReadOnly());
        const QString yaml = preview->text();
        EXPECT_TRUE(yaml.contains(QStringLiteral("mixed-port: %1").arg(mixedPort))) << yaml.toStdString();
        EXPECT_TRUE(yaml.contains(QStringLiteral("road-socks"))) << yaml.toStdString();
        EXPECT_FALSE(yaml.contains(QStringLiteral("file-only"))) << yaml.toStdString();
        QPointer<PreviewProfileView> leaving(preview);
        auto* back = preview->findChild<QWidget*>(QStringLiteral("appBarBack"));
        ASSERT_TRUE(back);
        QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
        EXPECT_TRUE(qvtest::waitUntil([&] { return !leaving || !leaving->isVisible(); }));

        // A connect hands the core the chosen profile: its groups and proxies.
        state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
        QWidget* connect = waitShown<QWidget>(window, QStringLiteral("connectButton"));
        ASSERT_TRUE(connect);
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
        QStringList members;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                members.clear();
                for (const Group& g : qvtest::run(CoreController::instance().getProxiesRaw()).toGroups())
                    if (g.name == QStringLiteral("Road"))
                        for (const Proxy& p : g.all)
                            members << p.name;
                return !members.isEmpty();
            },
            10000))
            << "the core has the chosen profile's group";
        EXPECT_EQ(members, (QStringList{"road-socks", "road-http"}));
        qvtest::waitUntil([] { return false; }, 300);
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}

// A URL profile whose file the user edited by hand, saving it with auto update turned off as the edit sheet
// offers, keeps the edits through "Update subscription": the update of all profiles leaves its file and
// its server alone and says so in its summary, while the other subscription is downloaded again.
TEST(ProfilesRoad, HandEditsOfAUrlProfileSurviveTheUpdateOfAllProfiles) {
    Road road;
    QHttpServer subscriptions;
    QMap<QString, int> served;
    for (const char* path : {"edited", "other"})
        subscriptions.route(QStringLiteral("/road/%1").arg(QLatin1String(path)), [&served, path] {
            ++served[QLatin1String(path)];
            return kRoadSubscription;
        });
    // On a loopback address that no origin of a stand-in service run before uses: no service profile.
    const quint16 port = subscriptions.listen(QHostAddress(QStringLiteral("127.0.0.78")));
    ASSERT_NE(port, 0);
    const auto urlOf = [port](const char* path) {
        return QStringLiteral("http://127.0.0.78:%1/road/%2").arg(port).arg(QLatin1String(path));
    };
    ASSERT_FALSE(isZentorraProfileUrl(urlOf("edited")));
    // Both downloaded a moment ago, so that the start's automatic update leaves them.
    const auto subscription = [&](const QString& label, const char* path) {
        Profile p = Profile::normal(label, urlOf(path));
        p.lastUpdateDate = DateTime::fromMicros(Clock::instance().nowMicros());
        writeFile(appPath().getProfilePath(p.id), kRoadSubscription);
        return p;
    };
    const Profile edited = subscription(QStringLiteral("Edited"), "edited");
    const Profile other = subscription(QStringLiteral("Other"), "other");
    qvtest::run(db::database().restore({edited, other}, {}, {}, {}, {}));
    Config config = systemProxyRoadConfig(freePort());
    config.currentProfileId = other.id.value();
    const QByteArray handEdited = QByteArray(kRoadSubscription).replace("road-http", "my-own-http");

    ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();

    ProfilesView* page = road.openProfilesPage(2);
    ASSERT_TRUE(page);

    // The card's menu, Edit: the file in the code editor, changed and taken once the core accepts it.
    const std::optional<QRect> menu =
        page->grid()->partRect(page->grid()->rowOf(edited.id), ProfilesGrid::Part::menu);
    ASSERT_TRUE(menu);
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
    PopupMenuRow* editRow = waitMenuRow(window, l.edit());
    ASSERT_TRUE(editRow);
    QTest::mouseClick(editRow, Qt::LeftButton, {}, editRow->rect().center());
    EditProfileView* sheet = waitShown<EditProfileView>(window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->fileRow()->isVisible(); }));
    QTest::mouseClick(sheet->editChip(), Qt::LeftButton);
    EditorPage* editor = waitShown<EditorPage>(window);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !editor->isLoading(); }));
    EXPECT_EQ(editor->text().toUtf8(), kRoadSubscription);
    editor->editor()->setText(QString::fromUtf8(handEdited));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return sheet->pendingBytes() == std::optional<QByteArray>(handEdited); }, 10000))
        << "the core accepts the edited text";

    // Save asks whether auto update is to go; Confirm turns it off and stores the edited file.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QList<QWidget*> actions;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return roadDialogTexts(window, &actions).contains(l.profileHasUpdate()); }));
    ASSERT_EQ(actions.size(), 2);
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> p =
                roadProfileWith(state, [&](const Profile& x) { return x.id == edited.id; });
            return p && !p->autoUpdate && roadFileOf(edited) == handEdited;
        },
        10000));

    // "Update subscription": the other profile is downloaded again; the edited one is left, and the summary
    // says why.
    QPointer<QWidget> updateAll(page->updateAllButton());
    ASSERT_TRUE(updateAll && updateAll->isVisible());
    QTest::mouseClick(updateAll, Qt::LeftButton, {}, updateAll->rect().center());
    QStringList summary;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !(summary = roadDialogTexts(window, &actions)).isEmpty(); }, 15000))
        << "a summary of the update";
    EXPECT_EQ(summary, (QStringList{l.tip(), QStringLiteral("Edited"), l.profileEditsKept()}));
    ASSERT_EQ(actions.size(), 1);
    QTest::mouseClick(actions.first(), Qt::LeftButton, {}, actions.first()->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->isUpdatingAll(); }, 15000));
    EXPECT_EQ(served.value(QStringLiteral("other")), 1);
    EXPECT_EQ(served.value(QStringLiteral("edited")), 0);
    EXPECT_EQ(roadFileOf(edited), handEdited);
}
