#include "common/file.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString probe() {
    return qvtest::binDir() + "/quorvel_storage_probe";
}

TEST(SafeFile, WriteCreatesMissingDirectoriesAndReplacesTheContent) {
    qvtest::TempHome home;
    const QString path = home.file("a/b/c/settings.json");
    qv::safeWriteAsString(path, QStringLiteral("first, longer text"));
    qv::safeWriteAsString(path, QStringLiteral("zweite ✓"));
    EXPECT_EQ(QString::fromUtf8(readAll(path)), QStringLiteral("zweite ✓"));
    qv::safeWriteAsBytes(path, QByteArray("\x00\x01", 2));
    EXPECT_EQ(readAll(path), QByteArray("\x00\x01", 2));
    EXPECT_EQ(QDir(home.file("a/b/c")).entryList(QDir::Files), QStringList{"settings.json"});
}

TEST(SafeFile, WriteIntoAPathThatIsADirectoryFails) {
    qvtest::TempHome home;
    QDir().mkpath(home.file("taken"));
    EXPECT_THROW(qv::safeWriteAsString(home.file("taken"), "x"), qv::FileSystemError);
}

TEST(SafeFile, CopyOverwritesTheTargetAndAMissingSourceBecomesEmpty) {
    qvtest::TempHome home;
    qv::safeWriteAsString(home.file("src.yaml"), "profile");
    qv::safeWriteAsString(home.file("out/dst.yaml"), "old and longer");
    qv::safeCopy(home.file("src.yaml"), home.file("out/dst.yaml"));
    EXPECT_EQ(readAll(home.file("out/dst.yaml")), "profile");
    qv::safeCopy(home.file("src.yaml"), home.file("new/dir/copy.yaml"));
    EXPECT_EQ(readAll(home.file("new/dir/copy.yaml")), "profile");

    qv::safeCopy(home.file("gone/missing.dat"), home.file("target.dat"));
    EXPECT_FALSE(QFile::exists(home.file("target.dat")));
    EXPECT_TRUE(QFile::exists(home.file("gone/missing.dat")));
    EXPECT_EQ(readAll(home.file("gone/missing.dat")), "");
}

TEST(SafeFile, DeleteToleratesMissingEntriesAndRemovesTreesOnlyWhenAsked) {
    qvtest::TempHome home;
    EXPECT_NO_THROW(qv::safeDelete(home.file("nothing/here")));
    qv::safeWriteAsString(home.file("tree/a/b.txt"), "x");
    EXPECT_THROW(qv::safeDelete(home.file("tree")), qv::FileSystemError);
    EXPECT_TRUE(QFile::exists(home.file("tree/a/b.txt")));
    qv::safeDelete(home.file("tree"), true);
    EXPECT_FALSE(QFile::exists(home.file("tree")));
    qv::safeWriteAsString(home.file("single.txt"), "x");
    qv::safeDelete(home.file("single.txt"));
    EXPECT_FALSE(QFile::exists(home.file("single.txt")));
    // A link goes, its target stays.
    qv::safeWriteAsString(home.file("kept/target.txt"), "x");
    ASSERT_TRUE(QFile::link(home.file("kept"), home.file("link")));
    qv::safeDelete(home.file("link"), true);
    EXPECT_FALSE(QFileInfo(home.file("link")).isSymLink());
    EXPECT_TRUE(QFile::exists(home.file("kept/target.txt")));
}

TEST(SafeFile, ACrashInTheMiddleOfAWriteLeavesTheOldFileWhole) {
    qvtest::TempHome home;
    const QString path = home.file("shared_preferences.json");
    qv::safeWriteAsString(path, R"({"version":6})");

    QProcess crash;
    crash.start(probe(), {"crash-write", path, QString::number(1 << 20)});
    ASSERT_TRUE(crash.waitForFinished(10000));
    EXPECT_EQ(crash.exitStatus(), QProcess::CrashExit) << crash.readAllStandardOutput().toStdString();
    EXPECT_EQ(readAll(path), R"({"version":6})");

    // The same write failing without a crash, as on a full disk: reported, old content kept, nothing left
    // over.
    const QString other = home.file("full/shared_preferences.json");
    qv::safeWriteAsString(other, R"({"version":6})");
    QProcess full;
    full.start(probe(), {"full-write", other, QString::number(1 << 20)});
    ASSERT_TRUE(full.waitForFinished(10000));
    EXPECT_EQ(full.exitCode(), 3) << full.readAllStandardOutput().toStdString();
    EXPECT_EQ(readAll(other), R"({"version":6})");
    EXPECT_EQ(QDir(home.file("full")).entryList(QDir::Files), QStringList{"shared_preferences.json"});
}

} // namespace
