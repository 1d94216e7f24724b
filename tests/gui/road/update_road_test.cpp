// The update road end to end against the stand-in service: the whole client in one process, offscreen.
// "Check for updates" in the sidebar finds the service's newer version, the dialog leads to the update
// sheet, whose verified download moves its progress and ends at the launching stage, where a stand-in
// installer program of the test's own is started with the verified file and the installer's arguments.

#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "models/config.h"
#include "packages/installer_start.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/updates/zentorra_update_sheet.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

using namespace qv;
using namespace clienttest;

TEST(UpdateRoad, CheckForUpdatesOpensTheSheetWhoseVerifiedDownloadStartsTheInstaller) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    // A cut transfer on the way: the sheet's download resumes it.
    service.setFaults({{"download_cut_after", 150'000}});
    const auto windows = service.control("POST", "/control/manifest",
                                         qvtest::StandInService::Json::object())["platforms"]["windows"];

    qvtest::TempHome tools;
    // The stand-in installer: it writes down the arguments it was started with, beside the record and then
    // renamed into place, so that the record appears whole.
    const QString record = tools.file("arguments.txt");
    const QString installer = tools.file("installer.sh");
    writeFile(installer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + ".part' && mv '" +
                             record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    QFile::setPermissions(installer,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(kInstallerStandInEnv, installer.toLocal8Bit());
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));

    {
        ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
        MainWindow& window = road.window();
        ASSERT_TRUE(road.signIn());
        HomeSidebar* sidebar = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                sidebar = window.findChild<HomeSidebar*>(QStringLiteral("homeSidebar"));
                return sidebar && sidebar->isVisible();
            },
            15000));
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(HomeLink::checkUpdate).center());

        // The dialog of the newer version; its confirmation opens the sheet.
        OverlayHost* overlay = window.overlay();
        QList<QWidget*> actions;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                actions = overlay->top()
                              ? overlay->top()->findChildren<QWidget*>(QStringLiteral("dialogAction"))
                              : QList<QWidget*>{};
                return actions.size() == 2 && actions.last()->isVisible();
            },
            15000));
        // The download waits until the sheet's states are being recorded: a loopback transfer can end before
        // the test has found the sheet.
        service.setFaults({{"hang", true}});
        QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center());
        WinUpdateSheet* sheet = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                sheet = window.findChild<WinUpdateSheet*>(QStringLiteral("winUpdateSheet"));
                return sheet != nullptr;
            },
            5000));
        QList<WinInstallState> seen{sheet->state()};
        QObject watch; // the recording ends with the list it fills
        QObject::connect(sheet, &WinUpdateSheet::stateChanged, &watch, [&] { seen << sheet->state(); });
        service.setFaults({{"hang", false}});
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return sheet->state().stage != WinInstallStage::downloading; }, 30000));
        ASSERT_EQ(sheet->state().stage, WinInstallStage::launching)
            << sheet->state().message.value_or("").toStdString();
        EXPECT_TRUE(sheet->state().started);
        EXPECT_EQ(sheet->titleText(), QStringLiteral("Opening the installer…"));

        // The progress moved up to the whole file.
        QList<double> progress;
        for (const WinInstallState& s : seen)
            if (s.stage == WinInstallStage::downloading &&
                (progress.isEmpty() || s.progress != progress.last()))
                progress << s.progress;
        ASSERT_GE(progress.size(), 3);
        EXPECT_EQ(progress.first(), 0.0);
        EXPECT_GT(progress.at(1), 0.0);
        EXPECT_LT(progress.at(1), 1.0);
        EXPECT_EQ(progress.last(), 1.0);

        // The verified file lies in the updates folder, and the stand-in installer got it with the arguments.
        const QString verified = road.home.file("updates/zentorra-setup.exe");
        EXPECT_EQ(sheet->state().installerPath, verified);
        QFile file(verified);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString(),
                  windows["sha256"].get<std::string>());
        EXPECT_FALSE(QFile::exists(verified + ".part"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return QFile::exists(record); }, 30000));
        QFile args(record);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                  (QStringList{verified, "/SILENT", "/NORESTART", "/SP-"}));
        // The resumed request said where it went on from.
        bool resumed = false;
        for (const auto& r : service.requests())
            if (r.value("path", "").rfind("/downloads/quorvel-setup", 0) == 0 && r["range"].is_string() &&
                r["if_range"].is_string())
                resumed = true;
        EXPECT_TRUE(resumed);

        // The sheet stays on its last stage until the user closes it with its own control.
        QPointer<WinUpdateSheet> open(sheet);
        auto* close = sheet->findChild<QAbstractButton*>(QStringLiteral("updateSheetClose"));
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        EXPECT_TRUE(qvtest::waitUntil([&] { return open.isNull(); }, 5000)) << "the close control closes it";
    }
    qunsetenv(kInstallerStandInEnv);
    QCoreApplication::setApplicationVersion(version);
}
