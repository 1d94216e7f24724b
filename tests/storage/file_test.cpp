/*
 * Tests writing, copying and deleting files, and the access rights that these operations and the
 * start-up check leave behind. Each test works in a temporary home of its own. Writes that crash
 * or fail halfway run in a separate probe process, since a crash would otherwise take the test
 * program with it; the test then inspects what is left on disk. The rights are read back as plain
 * mode bits under a known umask.
 */
#include "storage/file.h"
#include "storage/path.h"

#include "storage_test_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The marker text keeps a file that cannot be opened apart from one that is empty, a difference
// the copy test depends on.
QByteArray readOrMissing(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SafeFile, WriteCreatesMissingDirectoriesAndReplacesTheContent) {
    qvtest::TempHome home;
    const QString path = home.file("a/b/c/settings.json");
    qv::safeWriteAsString(path, QStringLiteral("first, longer text"));
    // The second text is shorter, 10 bytes in UTF-8 against 18, so a write that did not cut the
    // old content would leave a visible tail.
    qv::safeWriteAsString(path, QStringLiteral("zweite ✓"));
    EXPECT_EQ(QString::fromUtf8(readOrMissing(path)), QStringLiteral("zweite ✓"));
    // The length is given because the data begins with a zero byte; without it the array would end
    // there and be empty.
    qv::safeWriteAsBytes(path, QByteArray("\x00\x01", 2));
    EXPECT_EQ(readOrMissing(path), QByteArray("\x00\x01", 2));
    // One entry means that no temporary file of the three writes stays beside the target.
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
    // The old target is longer than the source, 14 bytes against 7, so leftovers of it would show
    // after the copy.
    qv::safeWriteAsString(home.file("out/dst.yaml"), "old and longer");
    qv::safeCopy(home.file("src.yaml"), home.file("out/dst.yaml"));
    EXPECT_EQ(readOrMissing(home.file("out/dst.yaml")), "profile");
    qv::safeCopy(home.file("src.yaml"), home.file("new/dir/copy.yaml"));
    EXPECT_EQ(readOrMissing(home.file("new/dir/copy.yaml")), "profile");

    // For a missing source it is the source that gets created, empty and with its directories,
    // while the target is not made at all. Callers must not take the target's existence for
    // granted after a copy.
    qv::safeCopy(home.file("gone/missing.dat"), home.file("target.dat"));
    EXPECT_FALSE(QFile::exists(home.file("target.dat")));
    EXPECT_TRUE(QFile::exists(home.file("gone/missing.dat")));
    EXPECT_EQ(readOrMissing(home.file("gone/missing.dat")), "");
}

TEST(SafeFile, DeleteToleratesMissingEntriesAndRemovesTreesOnlyWhenAsked) {
    qvtest::TempHome home;
    EXPECT_NO_THROW(qv::safeDelete(home.file("nothing/here")));
    qv::safeWriteAsString(home.file("tree/a/b.txt"), "x");
    // Without the second argument a directory that has content is refused, and the refusal must
    // come before anything inside it is removed.
    EXPECT_THROW(qv::safeDelete(home.file("tree")), qv::FileSystemError);
    EXPECT_TRUE(QFile::exists(home.file("tree/a/b.txt")));
    qv::safeDelete(home.file("tree"), true);
    EXPECT_FALSE(QFile::exists(home.file("tree")));
    qv::safeWriteAsString(home.file("single.txt"), "x");
    qv::safeDelete(home.file("single.txt"));
    EXPECT_FALSE(QFile::exists(home.file("single.txt")));
    // A link goes, its target stays.
    qv::safeWriteAsString(home.file("kept/target.txt"), "x");
    // The link points to a directory and is deleted with the recursive flag, the case in which
    // following it would empty the target.
    ASSERT_TRUE(QFile::link(home.file("kept"), home.file("link")));
    qv::safeDelete(home.file("link"), true);
    // Asks for the link itself, since QFile::exists() follows links and would answer for the
    // target.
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
    // Unless the probe really died, the unchanged content below would say nothing about a crash
    // during the write.
    EXPECT_EQ(crash.exitStatus(), QProcess::CrashExit) << crash.readAllStandardOutput().toStdString();
    EXPECT_EQ(readOrMissing(path), R"({"version":6})");

    // The same write failing without a crash, as on a full disk: reported, old content kept, nothing left
    // over.
    const QString other = home.file("full/shared_preferences.json");
    // This file gets a directory of its own, so the listing below counts only what the failed
    // write leaves and nothing from the crash above.
    qv::safeWriteAsString(other, R"({"version":6})");
    QProcess full;
    full.start(probe(), {"full-write", other, QString::number(1 << 20)});
    ASSERT_TRUE(full.waitForFinished(10000));
    // A definite exit code shows that the probe lived on and noticed the failure, unlike the crash
    // before it.
    EXPECT_EQ(full.exitCode(), 3) << full.readAllStandardOutput().toStdString();
    EXPECT_EQ(readOrMissing(other), R"({"version":6})");
    EXPECT_EQ(QDir(home.file("full")).entryList(QDir::Files), QStringList{"shared_preferences.json"});
}

} // namespace

namespace {

// Uses lstat, so a link is described by its own mode and not by its target's. The mask drops the
// file type bits. On failure the result is 07777, which can match neither 0700 nor 0600, so a
// missing path fails the comparison.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// A permissive umask, as many desktops have, so that the modes below come from the code and not from it.
struct OpenUmask {
    // umask() returns the previous value, which the destructor puts back because the mask belongs
    // to the whole process. Under 022 a plain create typically gives 0644 for files and 0755 for
    // directories, so 0600 and 0700 must be set on purpose.
    mode_t old = ::umask(022);
    ~OpenUmask() { ::umask(old); }
};

} // namespace

TEST(PrivateFiles, AFreshHomeAndEverythingWrittenInItAreTheUsersAlone) {
    // Declared first, so the mask is in place before any directory or file is made and is restored
    // last.
    OpenUmask umask;
    qvtest::TempHome base;
    qv::AppPath paths;
    paths.setDirs({base.file("data/Quorvel"), {}});
    const QString home = paths.homeDirPath();
    qv::safeWriteAsString(paths.getProfilePath(QStringLiteral("4096")), QStringLiteral("proxies: []"));
    qv::safeWriteAsBytes(QDir(paths.getProvidersDirPath(QStringLiteral("4096"))).filePath("proxies/p.yaml"),
                         "x");
    // The source does not exist, so this call creates missing.txt as an empty file; the loop over
    // the files below checks its mode too.
    qv::safeCopy(home + "/missing.txt", home + "/copy.txt");
    qv::safeCopy(paths.getProfilePath(QStringLiteral("4096")), home + "/copy.yaml");
    // Only a name is asked for, yet its directory must exist afterwards, because the loop below
    // reads that directory's mode.
    const QString temp = paths.tempFilePath();
    for (const QString& dir : {base.file("data"), home, paths.profilesPath(), paths.getProvidersRootPath(),
                               QFileInfo(temp).absolutePath()})
        EXPECT_EQ(modeOf(dir), 0700u) << dir.toStdString();
    for (const QString& file :
         {paths.getProfilePath(QStringLiteral("4096")), home + "/missing.txt", home + "/copy.yaml"})
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    // A file that existed with wider rights is the user's alone once it is rewritten.
    QFile::setPermissions(home + "/copy.yaml", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The file stands at 0604 here. The rewrite must end at 0600 and not carry the old mode over.
    qv::safeWriteAsString(home + "/copy.yaml", QStringLiteral("again"));
    EXPECT_EQ(modeOf(home + "/copy.yaml"), 0600u);
}

TEST(PrivateFiles, TheStartUpCheckMakesAnOlderHomePrivate) {
    qvtest::TempHome home;
    QDir().mkpath(home.file("profiles/providers"));
    QFile f(home.file("profiles/1.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // These flags make 0644. Adding the owner's execute bit gives 0744 for the file, and adding
    // all three gives 0755 for the directories.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(home.file("profiles/1.yaml"), open | QFile::ExeOwner);
    QFile::setPermissions(home.file("profiles"), open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    QFile::setPermissions(home.path(), open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    // A link is left alone, and what it points at is not touched.
    qvtest::TempHome outside;
    // Owner all, group read, others read and execute: 0745. This unusual mode would not survive
    // any tightening, so finding it again below proves the link was not followed.
    QFile::setPermissions(outside.path(), open | QFile::ExeOwner | QFile::ExeOther);
    ASSERT_TRUE(QFile::link(outside.path(), home.file("elsewhere")));

    EXPECT_TRUE(qv::restrictToOwner(home.path()).isEmpty());
    EXPECT_EQ(modeOf(home.path()), 0700u);
    EXPECT_EQ(modeOf(home.file("profiles")), 0700u);
    // Only the bits for group and others are compared, because this directory got its mode from
    // the umask the test happened to run under.
    EXPECT_EQ(modeOf(home.file("profiles/providers")) & 077, 0u);
    EXPECT_EQ(modeOf(home.file("profiles/1.yaml")), 0700u); // the owner's own bits are kept
    EXPECT_EQ(modeOf(outside.path()), 0745u);
    // Giving a file to another account needs root, so this part is skipped for ordinary users.
    // Root could change the mode of such a file, so the report has to come from looking at the
    // owner and not from a failed change.
    if (::geteuid() == 0) {
        // What belongs to another account cannot be made private by this one: it is named.
        ASSERT_EQ(::chown(QFile::encodeName(home.file("profiles/1.yaml")).constData(), 65534, 65534), 0);
        const QStringList problems = qv::restrictToOwner(home.path());
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].endsWith("1.yaml belongs to another account")) << problems[0].toStdString();
    }
}
