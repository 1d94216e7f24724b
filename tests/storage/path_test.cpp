/*
 * Tests where the client keeps its files: the stored ones below the home directory, the programs
 * beside the executable and the temporary ones in a closed directory of the home. The path object
 * is shared by the whole process, so the fixture redirects it to a temporary home for each test
 * and resets it afterwards.
 */
#include "storage/path.h"

#include "support/test_support.h"

#include <QFileInfo>

namespace {

class AppPathTest : public ::testing::Test {
protected:
    void SetUp() override { qv::appPath().setDirs({home.file("home"), home.file("downloads")}); }
    void TearDown() override { qv::appPath().setDirs({}); }
    qvtest::TempHome home;
};

TEST_F(AppPathTest, EveryStoredPathLiesInTheHomeDirectory) {
    const auto& p = qv::appPath();
    const QString h = home.file("home");
    // Asking for the path also creates the directory, so this call has to come before the check
    // that it exists.
    EXPECT_EQ(p.homeDirPath(), h);
    EXPECT_TRUE(QFileInfo(h).isDir()); // made when first asked for
    // Profile paths can be asked for by text or by number, and 4096 must lead to the same file
    // both ways.
    const std::pair<QString, QString> layout[] = {
        {p.databasePath(), "database.sqlite"},
        {p.sharedPreferencesPath(), "shared_preferences.json"},
        {p.configFilePath(), "config.yaml"},
        {p.profilesPath(), "profiles"},
        {p.getProfilePath(QStringLiteral("4096")), "profiles/4096.yaml"},
        {p.getProfilePath(qv::ProfileId(4096)), "profiles/4096.yaml"},
        {p.getProvidersRootPath(), "profiles/providers"},
        {p.getProvidersDirPath(qv::ProfileId(4096)), "profiles/providers/4096"},
        {p.scriptsDirPath(), "scripts"},
        {p.getScriptPath(qv::ScriptId(4096)), "scripts/4096.js"},
        {p.backupFilePath(), "backup.zip"},
        {p.restoreDirPath(), "restore"},
        {p.lockFilePath(), "Quorvel.lock"},
    };
    for (const auto& [path, relative] : layout)
        EXPECT_EQ(path, h + "/" + relative);
    EXPECT_EQ(p.downloadDirPath(), home.file("downloads"));
}

TEST_F(AppPathTest, ProgramsLieBesideTheClient) {
    // Qt finds this directory through the application object, so the test program has to create
    // one before the tests run.
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(qv::appPath().executableDirPath(), dir);
    EXPECT_EQ(qv::appPath().corePath(), dir + "/QuorvelCore" + qv::AppPath::executableExtension());
    EXPECT_EQ(qv::appPath().helperPath(),
              dir + "/ZentorraHelperService" + qv::AppPath::executableExtension());
}

TEST_F(AppPathTest, TemporaryFileNamesAreFreshAndPrivate) {
    // Neither name is ever turned into a file, so the second must differ without the first being
    // visible on disk.
    const QString a = qv::appPath().tempFilePath();
    const QString b = qv::appPath().tempFilePath();
    EXPECT_NE(a, b);
    const QFileInfo info(a);
    EXPECT_TRUE(info.fileName().startsWith("temp"));
    EXPECT_FALSE(info.exists());
    // Not the shared temporary directory: a directory of the home that only the user can enter.
    EXPECT_EQ(info.absolutePath(), home.file("home/temp"));
    // Any single right for group or others fails the check; the owner's own rights are not looked
    // at.
    const auto perms = QFileInfo(info.absolutePath()).permissions();
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                          QFile::WriteOther | QFile::ExeOther));
}

} // namespace
