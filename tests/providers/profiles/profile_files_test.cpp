/*
 * Checks how ProfilesAction writes profile and script files, using real files and a database in a
 * temporary home. A profile's bytes, given by the test or downloaded from the loopback server, go
 * to the fake core for a verdict first and take the place of the old file only if accepted. The
 * tests set the verdict or the server's answer, then compare the file, the stored record and what
 * the core was asked. Scripts are saved without asking the core.
 */
#include "database/storage_notifiers.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "providers/action_fakes.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/app_state_busy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace qv;

namespace {

// A missing file reads as empty, just as an empty one does, so the tests compare with bytes that
// are not empty.
QByteArray profileFilesRead(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void profileFilesWrite(const QString& path, const QByteArray& bytes) {
    // Opening a QFile for writing creates the file but not its directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The client's own log lines while it lives.
class ProfileFilesLog {
public:
    ProfileFilesLog() {
        commonPrint().attach([this](const Log& entry) { lines_ << entry.payload; });
    }
    // The attached lambda holds `this`, so it must be detached before the lines are destroyed.
    ~ProfileFilesLog() { commonPrint().detach(); }
    bool logged(const QString& part) const {
        for (const QString& line : lines_)
            if (line.contains(part)) return true;
        return false;
    }

private:
    QStringList lines_;
};

// The home is declared first because the later members need it: the profile takes its URL from the
// home's server and the subscription listens on its container. Destruction runs the other way, so
// the subscription ends while the container still exists.
class ProfileFilesTest : public ::testing::Test {
protected:
    qvtest::ActionHome h;
    ProfilesAction& action() { return h.container->notifier(profilesActionProvider); }
    Profile profile = Profile::normal("Old", h.subscriptionUrl("/sub"));
    QString fileOf(const Profile& p) const { return h.services->paths.getProfilePath(p.id); }
    // Hidden files are listed too, so a leftover whose name starts with a dot is also noticed. A
    // missing folder gives an empty list.
    QStringList tempFiles() const { return QDir(h.home.file("temp")).entryList(QDir::Files | QDir::Hidden); }
    void seedOldFile() {
        profileFilesWrite(fileOf(profile), "old: true\n");
        // A date far in the past, so the date set by a save cannot be mistaken for it.
        profile.lastUpdateDate = DateTime::fromMicros(1);
    }
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
};

} // namespace

TEST_F(ProfileFilesTest, AcceptedBytesBecomeTheFile) {
    // At the real time: record ids come from one process-wide generator that refuses to go back.
    qvtest::FakeClock clock{QDateTime::currentMSecsSinceEpoch() * 1000};
    ProfileFilesLog log;
    seedOldFile();
    // A second name for the old file: an in-place copy would change it too; a write-beside-and-rename does
    // not.
    const QString alias = h.home.file("alias.yaml");
    // A hard link: both names lead to the same file until one of them is replaced. Both lie in the
    // home, as a hard link cannot cross file systems.
    ASSERT_EQ(::link(fileOf(profile).toLocal8Bit().constData(), alias.toLocal8Bit().constData()), 0);

    const Profile saved = h.await(action().saveProfileFile(profile, "new: 1\n"));
    EXPECT_EQ(profileFilesRead(fileOf(profile)), QByteArray("new: 1\n"));
    EXPECT_EQ(profileFilesRead(alias), QByteArray("old: true\n"));
    // The fake clock stands still unless advanced, so the date can be compared exactly.
    EXPECT_EQ(saved.lastUpdateDate, DateTime::fromMicros(clock.nowMicros()));
    // Apart from the date, the profile must come back unchanged.
    Profile expected = profile;
    expected.lastUpdateDate = saved.lastUpdateDate;
    EXPECT_EQ(saved, expected);
    ASSERT_EQ(h.core.validatedBytes.size(), 1);
    EXPECT_EQ(h.core.validatedBytes.first(), QByteArray("new: 1\n"));
    EXPECT_TRUE(tempFiles().isEmpty());
    // "new: 1" is six bytes and the newline is the seventh.
    EXPECT_TRUE(log.logged(QStringLiteral("profile.saveFile bytes=7 validate=OK")));
    // The directory is made when missing.
    const Profile fresh = Profile::normal("x");
    QDir(h.home.file("profiles")).removeRecursively();
    h.await(action().saveProfileFile(fresh, "a: 1"));
    EXPECT_EQ(profileFilesRead(fileOf(fresh)), QByteArray("a: 1"));
}

// The two ways a check can fail: a verdict with text, which becomes the error's message, and no
// verdict at all, which sets noAnswer. An empty text would mean accepted, so the two must not be
// confused.
TEST_F(ProfileFilesTest, RejectedOrUnansweredKeepsTheOldFile) {
    ProfileFilesLog log;
    seedOldFile();
    h.core.verdict = QStringLiteral("yaml: line 1: mapping values are not allowed");
    try {
        h.await(action().saveProfileFile(profile, "bad: : :"));
        ADD_FAILURE() << "a rejected file was saved";
    } catch (const ProfileSaveError& e) {
        EXPECT_EQ(e.message(), *h.core.verdict);
        EXPECT_FALSE(e.noAnswer());
    }
    EXPECT_TRUE(log.logged(QStringLiteral(" validate=yaml: line 1: mapping values are not allowed")));

    h.core.verdict = std::nullopt; // the core did not answer in time
    try {
        h.await(action().saveProfileFile(profile, "maybe: 1"));
        ADD_FAILURE() << "an unchecked file was saved";
    } catch (const ProfileSaveError& e) {
        EXPECT_TRUE(e.noAnswer());
    }
    EXPECT_EQ(profileFilesRead(fileOf(profile)), QByteArray("old: true\n"));
    // The core was asked both times, so the old file was kept because of its answers and not
    // because the check was skipped.
    EXPECT_EQ(h.core.validatedPaths.size(), 2);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// The card's refresh: the download through the request layer from a loopback server, the core's check of the
// bytes that came, the file, and the stored record named and measured by the headers.
TEST_F(ProfileFilesTest, ARefreshDownloadsChecksSavesAndStoresTheProfile) {
    h.body = "proxies: [] # served\n";
    // The name decodes to " My Sub.yaml"; the label expected below has lost the leading space.
    h.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''%20My%20Sub.yaml"},
                 {"Subscription-Userinfo", "upload=1; download=2; total=3; expire=4;"}};
    // A label of blanks counts as none, so the name from the header takes its place.
    profile.label = QStringLiteral(" ");
    // Stored beforehand, so the refresh has to update this record; a second one would break the
    // count of 1 below.
    h.await(action().putProfile(profile));

    EXPECT_TRUE(h.await(action().refreshProfile(profile, true)));
    EXPECT_EQ(h.fetched, QStringList{profile.url});
    // `fetched` lists a URL once however often it is asked for, so this count is what rules out a
    // second download.
    ASSERT_EQ(h.subscriptions.requests().size(), 1);
    EXPECT_EQ(h.core.validatedBytes, QList<QByteArray>{h.body});
    EXPECT_EQ(profileFilesRead(fileOf(profile)), h.body);
    const QList<Profile> stored = h.container->read(profilesProvider);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().label, QStringLiteral("My Sub.yaml"));
    EXPECT_EQ(stored.first().subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));
    EXPECT_TRUE(stored.first().lastUpdateDate);
    // The mark that the profile is updating must be cleared once the refresh is done.
    EXPECT_FALSE(h.container->read(isUpdatingProvider(profile.updatingKey())));
}

TEST_F(ProfileFilesTest, AFailedDownloadWritesNothing) {
    seedOldFile();
    h.fetchError = true;
    try {
        h.await(action().updateProfileFile(profile));
        ADD_FAILURE() << "a failed download was saved";
    } catch (const AppError& e) {
        EXPECT_EQ(e.errorKind(), ErrorKind::refused);
        EXPECT_STREQ(e.what(), "Bad response: HTTP 503");
    }
    EXPECT_EQ(profileFilesRead(fileOf(profile)), QByteArray("old: true\n"));
    // With no bytes received there is nothing to check, so the core is not asked.
    EXPECT_TRUE(h.core.validatedPaths.isEmpty());
}

TEST_F(ProfileFilesTest, OnlyAMissingSubscriptionFileIsDownloadedAgain) {
    h.body = "rules: []\n";
    // It has no URL, so although its file is missing there is nothing to download and no file is
    // made.
    const Profile local = Profile::normal("local");
    EXPECT_FALSE(h.await(action().checkAndUpdateAndCopy(local)));
    EXPECT_FALSE(QFileInfo::exists(fileOf(local)));

    seedOldFile();
    // The file exists, so the server is left alone even though the profile has a URL.
    EXPECT_FALSE(h.await(action().checkAndUpdateAndCopy(profile)));
    EXPECT_TRUE(h.fetched.isEmpty());

    QFile::remove(fileOf(profile));
    const auto again = h.await(action().checkAndUpdateAndCopy(profile));
    // A profile comes back only when a download took place; the two calls above gave none.
    ASSERT_TRUE(again);
    EXPECT_EQ(h.fetched, QStringList{profile.url});
    EXPECT_EQ(profileFilesRead(fileOf(profile)), QByteArray("rules: []\n"));

    // `profileFile` is the one that creates a missing file, empty.
    const Profile other = Profile::normal("o");
    const QString path = action().profileFile(other);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(ProfileFilesTest, AScriptIsSavedAsItsWholeFileAndReadBack) {
    qvtest::FakeClock clock{1'704'067'200'000'000LL};
    const Script s{ScriptId(600), QStringLiteral("Mine"), DateTime::now()};
    EXPECT_EQ(action().scriptContent(s.id), std::nullopt);

    // 5000 ms are 5'000'000 microseconds, which moves the time from ...200'000'000 to
    // ...205'000'000. The script was dated before this step, so the saved date must come from the
    // save.
    clock.advance(5000);
    // The letter outside ASCII shows that the text's encoding survives writing and reading back.
    const QString text = QStringLiteral("const main = (c) => c; // ü");
    const Script saved = action().saveScript(s, text);
    EXPECT_EQ(saved.lastUpdateTime.micros, 1'704'067'205'000'000LL);
    EXPECT_EQ(saved.id, s.id);
    EXPECT_EQ(saved.label, s.label);
    EXPECT_TRUE(QFileInfo::exists(h.home.file("scripts/600.js")));
    EXPECT_EQ(action().scriptContent(s.id), text);
    // A shorter text replaces the whole file.
    action().saveScript(s, QStringLiteral("x"));
    // Had the file not been cut to the new length, the rest of the longer text would follow the
    // "x".
    EXPECT_EQ(action().scriptContent(s.id), QStringLiteral("x"));
}
