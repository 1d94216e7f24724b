/*
 * Checks how files are picked, saved and read as QR pictures, and what each call answers on cancel
 * or failure. The earlier tests feed the picker from a fake that answers at once, which leaves
 * only the picker's own file handling to look at. The later ones open real Qt dialogs: the call is
 * started and its task kept, the test finds the dialog and accepts or rejects it, and only then is
 * the task run to its result. Files live in a temporary directory made anew for each test.
 */
#include "l10n/app_localizations.h"
#include "manager/picker.h"
#include "manager/shell_control.h"
#include "models/error.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Answers without showing anything. An unset answer stands for a cancelled dialog, and a set one
// is given to each later call until it is replaced.
struct AnsweringDialogs final : FileDialogs {
    std::optional<QString> answer;
    // Opening records the start directory alone; saving records the directory and the suggested
    // name joined by a slash.
    QStringList asked;
    QCoro::Task<std::optional<QString>> openFile(QString startDir) override {
        asked.append(startDir);
        const std::optional<QString> copy = answer; // a co_returned member would be moved out
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> saveFile(QString startDir, QString suggestedName) override {
        asked.append(startDir + QLatin1Char('/') + suggestedName);
        const std::optional<QString> copy = answer;
        co_return copy;
    }
};

// The file dialog the picker opened over window, once it shows (Qt's own dialog: offscreen has no native
// one).
QFileDialog* shownDialog(QWidget& window) {
    // Stays null when no dialog shows in time, so callers assert on the result before using it.
    QFileDialog* shown = nullptr;
    qvtest::waitUntil([&] {
        // An answered dialog can remain a child of the window until its deletion is processed, so
        // the name is not enough and visibility decides.
        for (QFileDialog* dialog : window.findChildren<QFileDialog*>(QStringLiteral("pickerDialog")))
            if (dialog->isVisible()) shown = dialog;
        return shown != nullptr;
    });
    return shown;
}

QByteArray read(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that exists and is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed assertion leaves only this helper, and the calling test goes on. The folder must
    // exist already, as opening a file does not create it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A picture of a QR code holding text, drawn by the library's own writer, with a white border around it.
QImage qrPicture(const std::string& text) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 240, 240);
    // Sized from the matrix itself and not from the 240 asked for, so the loops below stay within
    // both.
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace

TEST(Picker, SaveWithPathRemovesTheLocalFileInEveryCase) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path() + QStringLiteral("/Downloads"));
    const QString local = dir.path() + QStringLiteral("/tmp/backup.zip");
    QDir().mkpath(dir.path() + QStringLiteral("/tmp"));

    write(local, "archive");
    EXPECT_EQ(qvtest::run(picker.saveFileWithPath(QStringLiteral("backup.zip"), local)),
              std::nullopt); // cancelled
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(dialogs.asked.last(), dir.path() + QStringLiteral("/Downloads/backup.zip"));

    // Written again because the cancelled save has already removed it.
    write(local, "archive");
    dialogs.answer = dir.path() + QStringLiteral("/chosen.zip");
    EXPECT_EQ(qvtest::run(picker.saveFileWithPath(QStringLiteral("backup.zip"), local)), dialogs.answer);
    EXPECT_EQ(read(*dialogs.answer), QByteArray("archive"));
    EXPECT_FALSE(QFile::exists(local));

    // A local file that never came saves an empty one.
    dialogs.answer = dir.path() + QStringLiteral("/empty.log");
    EXPECT_EQ(qvtest::run(picker.saveFileWithPath(QStringLiteral("x.log"),
                                                  dir.path() + QStringLiteral("/none/x.log"))),
              dialogs.answer);
    // Empty and not "<missing>", so the chosen file was really created.
    EXPECT_EQ(read(*dialogs.answer), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/none/x.log")));
}

TEST(Picker, PickAndSaveFiles) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path());
    EXPECT_EQ(qvtest::run(picker.pickerFile()), std::nullopt);

    const QString file = dir.path() + QStringLiteral("/profile.yaml");
    write(file, "proxies: []");
    dialogs.answer = file;
    const auto withData = qvtest::run(picker.pickerFile());
    ASSERT_TRUE(withData);
    EXPECT_EQ(withData->name, QStringLiteral("profile.yaml"));
    EXPECT_EQ(withData->bytes, QByteArray("proxies: []"));
    // With false the bytes stay unset, which differs from the empty bytes of an empty file.
    const auto pathOnly = qvtest::run(picker.pickerFile(false));
    ASSERT_TRUE(pathOnly);
    EXPECT_EQ(pathOnly->path, file);
    EXPECT_EQ(pathOnly->bytes, std::nullopt);

    // The folder "out" does not exist yet, so this save also has to create it.
    dialogs.answer = dir.path() + QStringLiteral("/out/export.yaml");
    EXPECT_EQ(qvtest::run(picker.saveFile(QStringLiteral("export.yaml"), "data")), dialogs.answer);
    EXPECT_EQ(read(*dialogs.answer), QByteArray("data"));
}

// A picked file has the download cap: one byte more is refused before it is read.
TEST(Picker, APickedFileOverTheDownloadCapIsRefused) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path());
    const QString file = dir.filePath(QStringLiteral("huge.yaml"));
    write(file, "");
    ASSERT_TRUE(QFile::resize(file, Picker::kMaxPickedBytes + 1)); // sparse: nothing is written
    dialogs.answer = file;
    try {
        qvtest::run(picker.pickerFile());
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "read whole";
    } catch (const AppError& e) {
        EXPECT_EQ(e.errorKind(), ErrorKind::refused);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::number(Picker::kMaxPickedBytes)));
    }
    // Its path alone is no read; exactly the cap is read.
    EXPECT_TRUE(qvtest::run(picker.pickerFile(false)));
    // The limit is inclusive: kMaxPickedBytes passes, kMaxPickedBytes + 1 was refused above.
    ASSERT_TRUE(QFile::resize(file, Picker::kMaxPickedBytes));
    const auto atTheCap = qvtest::run(picker.pickerFile());
    ASSERT_TRUE(atTheCap && atTheCap->bytes);
    EXPECT_EQ(atTheCap->bytes->size(), Picker::kMaxPickedBytes);
}

TEST(Picker, AQrPictureGivesItsLinkAndAnythingElseAsksForAValidCode) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path());
    EXPECT_EQ(qvtest::run(picker.pickerConfigQRCode()), std::nullopt); // cancelled

    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(qrPicture("https://sub.example.com/api/v1?token=abc").save(link));
    dialogs.answer = link;
    EXPECT_EQ(qvtest::run(picker.pickerConfigQRCode()),
              QStringLiteral("https://sub.example.com/api/v1?token=abc"));
    EXPECT_EQ(dialogs.asked.last(), QString()); // the picture picker has no start directory

    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(qrPicture("just some words").save(plain));
    // Shows that this code itself is readable, so its refusal below is due to the text not being a
    // link.
    EXPECT_EQ(decodeQrCode(QImage(plain)), QStringLiteral("just some words"));
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString empty = dir.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(empty));
    // Three different failures, a code without a link, a picture without a code and a file that is
    // not there, end in the same message for the user.
    for (const QString& picture : {plain, empty, dir.filePath(QStringLiteral("missing.png"))}) {
        dialogs.answer = picture;
        try {
            qvtest::run(picker.pickerConfigQRCode());
            ADD_FAILURE() << picture.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), qv::currentAppLocalizations().pleaseUploadValidQrcode());
        }
    }
}

// A downloads folder that is not there yet is made, so that the dialog opens in it and not where the process
// happens to run.
TEST(Picker, TheDialogOpensInTheDownloadsFolderAlsoBeforeItExists) {
    QTemporaryDir dir;
    // Neither "home" nor "Downloads" exists, so both levels have to be made.
    const QString downloads = dir.filePath(QStringLiteral("home/Downloads"));
    QWidget window;
    window.resize(640, 480);
    window.show();
    PlatformFileDialogs dialogs(&window);
    Picker picker(dialogs, downloads);
    // The task is kept while the dialog is open and is run to its end only after the dialog has
    // been answered.
    auto picking = picker.pickerFile();
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), downloads);
    EXPECT_NE(QDir(dialog->directory()).absolutePath(), QDir::currentPath());
    dialog->reject();
    EXPECT_FALSE(qvtest::run(std::move(picking)));
}

// The shell's pickers over the real dialogs: each opens modal to the window in the downloads directory,
// answers what the user chose there, and none when cancelled or when the window goes away.
TEST(Picker, TheShellOpensSavesAndReadsPicturesThroughTheDesktopsDialogs) {
    QTemporaryDir dir;
    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    // Held by pointer so that the last step can destroy the window while a dialog is still open
    // over it.
    auto window = std::make_unique<QWidget>();
    window->resize(640, 480);
    window->show();
    PlatformFileDialogs dialogs(window.get());
    Picker picker(dialogs, downloads);
    WindowShellControl shell({{}, nullptr, nullptr, {}, &picker});

    const QString profile = downloads + QStringLiteral("/work.yaml");
    write(profile, "proxies: []");
    auto picking = shell.pickFile();
    QFileDialog* dialog = shownDialog(*window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), downloads);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    dialog->selectFile(profile);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    const std::optional<PickedFile> picked = qvtest::run(std::move(picking));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, QStringLiteral("work.yaml"));
    EXPECT_EQ(picked->bytes, QByteArray("proxies: []"));
    // The answered dialog goes away.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        // Plain event processing leaves deferred deletions pending when no event loop is running,
        // so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window->findChild<QFileDialog*>();
    }));

    auto cancelling = shell.pickFile();
    dialog = shownDialog(*window);
    ASSERT_TRUE(dialog);
    dialog->reject();
    EXPECT_FALSE(qvtest::run(std::move(cancelling)));

    // Saving a local file: the dialog suggests the name in downloads; the file lands where the user chose,
    // and the local one is gone.
    const QString local = dir.filePath(QStringLiteral("tmp/export.log"));
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    write(local, "lines");
    // The shell takes the local path first and the name second, the reverse of the picker's
    // saveFileWithPath. Both are strings, so a swap would still compile.
    auto saving = shell.saveFileWithPath(local, QStringLiteral("Ondril zentorra_2025-01-05.log"));
    dialog = shownDialog(*window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
              QStringLiteral("Ondril zentorra_2025-01-05.log"));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), downloads);
    // Lies outside downloads, so the result shows that the user's choice counts and not the
    // suggested folder.
    const QString chosen = dir.filePath(QStringLiteral("chosen.log"));
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(qvtest::run(std::move(saving)), chosen);
    EXPECT_EQ(read(chosen), QByteArray("lines"));
    EXPECT_FALSE(QFile::exists(local));

    // The picture picker offers pictures and reads the code's link.
    const QString link = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(qrPicture("https://sub.example.com/s?token=1").save(link));
    auto reading = shell.pickQrCodeText();
    dialog = shownDialog(*window);
    ASSERT_TRUE(dialog);
    // The filters are joined because the pattern may stand in any one of them.
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.png")));
    dialog->selectFile(link);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(qvtest::run(std::move(reading)), QStringLiteral("https://sub.example.com/s?token=1"));

    // A dialog whose window closes under it answers none.
    auto orphaned = shell.pickFile();
    // Makes sure the dialog is really open before its window is destroyed.
    ASSERT_TRUE(shownDialog(*window));
    // Deleting the window deletes its child dialog as well, and the waiting task must still
    // finish. This has to stay the last step, since the dialogs object was built on this window.
    window.reset();
    EXPECT_FALSE(qvtest::run(std::move(orphaned)));
}
