#include "manager/picker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
