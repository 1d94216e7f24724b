#include "l10n/app_localizations.h"
#include "manager/picker.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct AnsweringDialogs final : FileDialogs {
    std::optional<QString> answer;
    QStringList asked;
    std::optional<QString> openFile(const QString& startDir) override {
        asked.append(startDir);
        return answer;
    }
    std::optional<QString> saveFile(const QString& startDir, const QString& suggestedName) override {
        asked.append(startDir + QLatin1Char('/') + suggestedName);
        return answer;
    }
};

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A picture of a QR code holding text, drawn by the library's own writer, with a white border around it.
QImage qrPicture(const std::string& text) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 240, 240);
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
    EXPECT_EQ(picker.saveFileWithPath(QStringLiteral("backup.zip"), local), std::nullopt); // cancelled
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(dialogs.asked.last(), dir.path() + QStringLiteral("/Downloads/backup.zip"));

    write(local, "archive");
    dialogs.answer = dir.path() + QStringLiteral("/chosen.zip");
    EXPECT_EQ(picker.saveFileWithPath(QStringLiteral("backup.zip"), local), dialogs.answer);
    EXPECT_EQ(read(*dialogs.answer), QByteArray("archive"));
    EXPECT_FALSE(QFile::exists(local));

    // A local file that never came saves an empty one.
    dialogs.answer = dir.path() + QStringLiteral("/empty.log");
    EXPECT_EQ(picker.saveFileWithPath(QStringLiteral("x.log"), dir.path() + QStringLiteral("/none/x.log")),
              dialogs.answer);
    EXPECT_EQ(read(*dialogs.answer), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/none/x.log")));
}

TEST(Picker, PickAndSaveFiles) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path());
    EXPECT_EQ(picker.pickerFile(), std::nullopt);

    const QString file = dir.path() + QStringLiteral("/profile.yaml");
    write(file, "proxies: []");
    dialogs.answer = file;
    const auto withData = picker.pickerFile();
    ASSERT_TRUE(withData);
    EXPECT_EQ(withData->name, QStringLiteral("profile.yaml"));
    EXPECT_EQ(withData->bytes, QByteArray("proxies: []"));
    const auto pathOnly = picker.pickerFile(false);
    ASSERT_TRUE(pathOnly);
    EXPECT_EQ(pathOnly->path, file);
    EXPECT_EQ(pathOnly->bytes, std::nullopt);

    dialogs.answer = dir.path() + QStringLiteral("/out/export.yaml");
    EXPECT_EQ(picker.saveFile(QStringLiteral("export.yaml"), "data"), dialogs.answer);
    EXPECT_EQ(read(*dialogs.answer), QByteArray("data"));
}

TEST(Picker, AQrPictureGivesItsLinkAndAnythingElseAsksForAValidCode) {
    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    Picker picker(dialogs, dir.path());
    EXPECT_EQ(picker.pickerConfigQRCode(), std::nullopt); // cancelled

    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(qrPicture("https://sub.example.com/api/v1?token=abc").save(link));
    dialogs.answer = link;
    EXPECT_EQ(picker.pickerConfigQRCode(), QStringLiteral("https://sub.example.com/api/v1?token=abc"));
    EXPECT_EQ(dialogs.asked.last(), QString()); // the picture picker has no start directory

    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(qrPicture("just some words").save(plain));
    EXPECT_EQ(decodeQrCode(QImage(plain)), QStringLiteral("just some words"));
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString empty = dir.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(empty));
    for (const QString& picture : {plain, empty, dir.filePath(QStringLiteral("missing.png"))}) {
        dialogs.answer = picture;
        try {
            picker.pickerConfigQRCode();
            ADD_FAILURE() << picture.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), qv::currentAppLocalizations().pleaseUploadValidQrcode());
        }
    }
}
