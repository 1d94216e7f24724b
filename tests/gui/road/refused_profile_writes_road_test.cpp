// Profile writes that the database refuses (as a full disk would), in the whole client (offscreen, no sign-in
// gate): an add by URL or from a file tells the refusal in the Add Profile dialog and leaves neither a file
// nor a current profile that names nothing, so that the next add, once writes go through, becomes current; a
// refused delete tells why in a dialog and its card stays. Each refusal leaves its line in the log.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "providers/state/config_state.h"
#include "support/loopback_http.h"
#include "support/refused_writes.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/overlay_host.h"
#include "widgets/popup_menu.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace qv;
using namespace clienttest;

namespace {

const QByteArray kRefusedProfileYaml = "proxies:\n"
                                       "  - {name: refused-socks, type: socks5, server: 127.0.0.1, port: 1}\n"
                                       "proxy-groups:\n"
                                       "  - {name: Refused, type: select, proxies: [refused-socks]}\n"
                                       "rules:\n"
                                       "  - MATCH,Refused\n";

void refusedProfileClick(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The texts of the dialog on top of the window, once one holds text; its buttons into buttons.
QStringList refusedProfileDialog(MainWindow& window, const QString& text, QList<QWidget*>* buttons) {
    QStringList texts;
    qvtest::waitUntil(
        [&] {
            texts.clear();
            buttons->clear();
            QWidget* top = window.overlay()->top();
            QWidget* dialog = top ? top->findChild<QWidget*>(QStringLiteral("rootDialog")) : nullptr;
            if (!dialog || !dialog->isVisible()) return false;
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            *buttons = dialog->findChildren<QWidget*>(QStringLiteral("dialogAction"));
            return !texts.filter(text).isEmpty() && !buttons->isEmpty();
        },
        15000);
    return texts;
}

// The refusal's dialog: its title and whether it names the refusal; closed afterwards.
struct RefusedProfileTold {
    QString title;
    bool namesTheRefusal = false;
};
RefusedProfileTold refusedProfileTold(MainWindow& window) {
    QList<QWidget*> buttons;
    const QStringList texts = refusedProfileDialog(window, QStringLiteral("the disk is full"), &buttons);
    RefusedProfileTold told;
    if (texts.isEmpty()) return told;
    told.title = texts.first();
    told.namesTheRefusal = true;
    QPointer<QWidget> last(buttons.last());
    refusedProfileClick(buttons.last());
    qvtest::waitUntil([&] { return !last || !last->isVisible(); });
    return told;
}

// The profile files in the home, by name.
std::string refusedProfileFiles() {
    return QDir(appPath().profilesPath())
        .entryList({QStringLiteral("*.yaml")}, QDir::Files)
        .join(QLatin1Char(' '))
        .toStdString();
}

} // namespace

TEST(RefusedProfileWritesRoad, RefusedAddsAndDeleteAreToldAndLeaveNoFileNorACurrentProfileBehind) {
    Road road;
    Config config = systemProxyRoadConfig(freePort());
    config.appSettingProps.developerMode = true;
    qvtest::LoopbackHttp server([](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {{"Content-Type", "text/plain"}}, kRefusedProfileYaml};
    });
    const QString picked = road.home.file("picked/refused-local.yaml");
    writeFile(picked, kRefusedProfileYaml);

    ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ProfilesView* page = road.openProfilesPage(0);
    ASSERT_TRUE(page);
    const auto openAdd = [&]() -> AddProfileView* {
        QWidget* add = page->addButton();
        if (!add) return nullptr;
        refusedProfileClick(add);
        return waitShown<AddProfileView>(window, QString(), 15000);
    };
    const auto addByUrl = [&](const QString& url) {
        AddProfileView* sheet = openAdd();
        ASSERT_TRUE(sheet);
        sheet->urlRow()->tap();
        InputDialog* dialog = waitShown<InputDialog>(window, QString(), 15000);
        ASSERT_TRUE(dialog);
        dialog->field()->setText(url);
        QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    };
    const auto addFromFile = [&] {
        AddProfileView* sheet = openAdd();
        ASSERT_TRUE(sheet);
        sheet->fileRow()->tap();
        QFileDialog* picker = waitShown<QFileDialog>(window, QStringLiteral("pickerDialog"));
        ASSERT_TRUE(picker);
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(picked);
        static_cast<QDialog*>(picker)->accept();
    };

    std::optional<qvtest::RefusedWrites> refused;
    refused.emplace(road.home.dir.file("database.sqlite"), std::vector<std::string>{"profiles"});
    struct Add {
        const char* name;
        std::function<void()> run;
    };
    const Add adds[] = {
        {"by URL", [&] { addByUrl(server.url() + QStringLiteral("/refused")); }},
        {"from a file", addFromFile},
    };
    int logged = 0;
    for (const Add& add : adds) {
        SCOPED_TRACE(add.name);
        add.run();
        const RefusedProfileTold told = refusedProfileTold(window);
        EXPECT_TRUE(told.namesTheRefusal) << "no dialog names the refusal";
        EXPECT_EQ(told.title.toStdString(), l.addProfile().toStdString());
        EXPECT_EQ(refused->linesWith(l.addProfile() + " ===> ").size(), ++logged);
        EXPECT_TRUE(state.read(profilesProvider).isEmpty());
        EXPECT_EQ(state.read(currentProfileIdProvider), std::nullopt) << "a current id that names nothing";
        EXPECT_EQ(refusedProfileFiles(), "") << "the refused profile's file stays";
    }

    // Once writes go through, the next add is stored and, being the first, current.
    refused.reset();
    addByUrl(server.url() + QStringLiteral("/accepted"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(profilesProvider).size() == 1; }, 15000));
    const Profile stored = state.read(profilesProvider).first();
    EXPECT_TRUE(qvtest::waitUntil([&] {
        return state.read(currentProfileIdProvider) == std::optional<qint64>(stored.id.value());
    })) << "the first stored profile is not current";
    EXPECT_EQ(refusedProfileFiles(), stored.id.toString().toStdString() + ".yaml");

    // A refused delete: the card's menu, Delete, Confirm; the refusal is told and the card stays.
    refused.emplace(road.home.dir.file("database.sqlite"), std::vector<std::string>{"profiles"});
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid()->model()->rowCount() == 1; }));
    const std::optional<QRect> menu = page->grid()->partRect(0, ProfilesGrid::Part::menu);
    ASSERT_TRUE(menu);
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
    PopupMenuRow* remove = waitMenuRow(window, l.delete_());
    ASSERT_TRUE(remove);
    refusedProfileClick(remove);
    QList<QWidget*> buttons;
    refusedProfileDialog(window, l.deleteTip(l.profile()), &buttons);
    ASSERT_FALSE(buttons.isEmpty()) << "no question";
    refusedProfileClick(buttons.last());
    const RefusedProfileTold told = refusedProfileTold(window);
    EXPECT_TRUE(told.namesTheRefusal) << "no dialog names the refusal";
    EXPECT_EQ(told.title.toStdString(), l.delete_().toStdString());
    EXPECT_EQ(refused->linesWith(l.delete_() + " ===> ").size(), 1);
    EXPECT_EQ(state.read(profilesProvider).size(), 1);
    EXPECT_EQ(page->grid()->model()->rowCount(), 1);
    EXPECT_EQ(state.read(currentProfileIdProvider), std::optional<qint64>(stored.id.value()));
}
