// The verified update download against the stand-in service's installer over TLS: resuming a cut transfer,
// refusing a corrupt file, the mirror, and the parts it is made of.

#include "base/clock.h"
#include "packages/installer_start.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/updates/zentorra_update_download.h"
#include "zentorra/updates/zentorra_win_installer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <utime.h>

using namespace qv;

namespace {

using SJson = qvtest::StandInService::Json;

// The real clock, except that the pauses between attempts are recorded and taken at once.
class PauseRecorder final : public Clock {
public:
    QList<qint64> pauses;
    qint64 nowMicros() const override { return real_.nowMicros(); }
    qint64 monotonicMillis() const override { return real_.monotonicMillis(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override {
        pauses << delayMs;
        return real_.schedule(0, std::move(fn));
    }
    void cancel(TimerId id) override { real_.cancel(id); }

private:
    SystemClock real_;
};

class ZentorraUpdateDownloadTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<qvtest::StandInService> service;

    static void SetUpTestSuite() {
        service = std::make_unique<qvtest::StandInService>();
        if (!service->start()) return;
        service->applyClientEnv();
        reloadZentorraBuiltInOrigins();
    }
    static void TearDownTestSuite() {
        service.reset();
        reloadZentorraBuiltInOrigins();
    }

    qvtest::TempHome home;
    PauseRecorder clock;
    QStringList lines;
    QList<std::pair<qint64, qint64>> progress;
    SJson windows;

    void SetUp() override {
        ASSERT_TRUE(service && service->running()) << (service ? service->error().toStdString() : "");
        service->control("POST", "/control/reset");
        service->clearRequests();
        windows = service->control("POST", "/control/manifest", SJson::object())["platforms"]["windows"];
    }

    QString url() const { return QString::fromStdString(windows["download_url"].get<std::string>()); }
    QString sha() const { return QString::fromStdString(windows["sha256"].get<std::string>()); }
    QString save() const { return home.file("updates/setup.exe"); }

    UpdateDownload download(const QString& from) {
        QDir().mkpath(home.file("updates"));
        UpdateDownload d;
        d.url = from;
        d.savePath = save();
        d.sha256 = sha();
        d.clock = &clock;
        d.log = [this](const QString& line) { lines << line; };
        d.onProgress = [this](qint64 bytes, qint64 total) { progress << std::make_pair(bytes, total); };
        return d;
    }
    // The download requests the service answered: origin, range and if-range.
    QList<SJson> downloads() {
        QList<SJson> out;
        for (const auto& r : service->requests())
            if (r.value("path", "").rfind("/downloads/quorvel-setup", 0) == 0) out << r;
        return out;
    }
};

} // namespace

TEST_F(ZentorraUpdateDownloadTest, ACutTransferResumesWithRangeAndIfRangeAndIsVerified) {
    service->setFaults({{"download_cut_after", 100'000}});
    const QString path = qvtest::run(downloadVerifiedUpdate(download(url())));
    EXPECT_EQ(path, save());
    EXPECT_FALSE(QFile::exists(save() + ".part"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
              sha());

    const QList<SJson> got = downloads();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0]["range"].is_null());
    EXPECT_EQ(got[1]["status"], 206);
    const std::string range = got[1]["range"].get<std::string>();
    EXPECT_EQ(range.rfind("bytes=", 0), 0u);
    const qint64 have = std::stoll(range.substr(6));
    EXPECT_GT(have, 0);
    EXPECT_LE(have, 100'000);
    EXPECT_TRUE(got[1]["if_range"].is_string());
    EXPECT_FALSE(got[1]["if_range"].get<std::string>().empty());
    EXPECT_EQ(clock.pauses, QList<qint64>{1000});
    // The resumed attempt counts on from what the partial file held.
    const auto resumed = std::find_if(progress.begin(), progress.end(),
                                      [have](const auto& p) { return p.first > have && p.second > have; });
    ASSERT_NE(resumed, progress.end());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("[update] attempt 1/3 network error after ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1],
              QString("[update] verified ok: %1 bytes, sha256 ok after 2 attempt(s)").arg(bytes.size()));
}

TEST_F(ZentorraUpdateDownloadTest, OneWrongByteIsRefusedOnEveryAttemptAndMirror) {
    service->setFaults({{"download_corrupt_at", 4242}});
    try {
        qvtest::run(downloadVerifiedUpdate(download(url())));
        ADD_FAILURE() << "a corrupt file was accepted";
    } catch (const UpdateDownloadException& e) {
        EXPECT_EQ(e.attempts(), 3);
        EXPECT_EQ(e.lastFailure(), UpdateVerifyStatus::sha256Mismatch);
        EXPECT_EQ(e.text(),
                  "UpdateDownloadException(attempts: 3, lastFailure: UpdateVerifyStatus.sha256Mismatch, "
                  "lastError: null)");
    }
    EXPECT_FALSE(QFile::exists(save()));
    EXPECT_FALSE(QFile::exists(save() + ".part"));
    // Three attempts on the first download origin, then three on its mirror, each from the start.
    const QList<SJson> got = downloads();
    ASSERT_EQ(got.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i]["origin"], service->origin(i < 3 ? 0 : 1).toStdString()) << i;
        EXPECT_TRUE(got[i]["range"].is_null()) << i;
    }
    EXPECT_EQ(clock.pauses, (QList<qint64>{1000, 2000, 1000, 2000}));
    const QString mirror =
        QStringLiteral("[update] 127.0.0.1 failed (UpdateDownloadException(attempts: 3, "
                       "lastFailure: UpdateVerifyStatus.sha256Mismatch, lastError: null)), "
                       "try mirror 127.0.0.2");
    EXPECT_TRUE(lines.contains(mirror)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith("[update] attempt 1/3 verify failed: sha256Mismatch length="))
        << lines.first().toStdString();
}

TEST_F(ZentorraUpdateDownloadTest, AFailingOriginFallsOverToItsMirrorAndCancellingStopsAtOnce) {
    service->setFaults({{"failing_hosts", 1}, {"fail_mode", "502"}});
    const QString path = qvtest::run(downloadVerifiedUpdate(download(url())));
    EXPECT_EQ(sha256OfFile(path), sha());
    EXPECT_TRUE(lines.contains("[update] 127.0.0.1 failed (UpdateDownloadException(attempts: 3, lastFailure: "
                               "null, lastError: status 502)), try mirror 127.0.0.2"))
        << lines.join('\n').toStdString();
    service->setFaults({{"failing_hosts", 0}});

    // A cancelled token: the cancellation error, no mirror and no retry.
    service->clearRequests();
    UpdateDownload d = download(url());
    d.token.cancel();
    try {
        qvtest::run(downloadVerifiedUpdate(d));
        ADD_FAILURE() << "a cancelled download went on";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::cancelled);
    }
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(ZentorraUpdateDownloadTest, CandidatesRangesAndVerification) {
    const QString base = service->origin(0);
    EXPECT_EQ(updateDownloadCandidates(base + "/downloads/a.exe?x=1"),
              (QStringList{base + "/downloads/a.exe?x=1", service->origin(1) + "/downloads/a.exe?x=1"}));
    EXPECT_EQ(updateDownloadCandidates(service->origin(2) + "/a.exe"),
              QStringList{service->origin(2) + "/a.exe"});
    EXPECT_EQ(updateDownloadCandidates("https://elsewhere.example/a.exe"),
              QStringList{"https://elsewhere.example/a.exe"});

    const std::pair<std::optional<QString>, std::optional<UpdateContentRange>> ranges[] = {
        {std::nullopt, std::nullopt},
        {QString("bytes 100-199/200"), UpdateContentRange{100, 200}},
        {QString(" bytes  0-0/* "), UpdateContentRange{0, std::nullopt}},
        {QString("bytes */500"), UpdateContentRange{std::nullopt, 500}},
        {QString("Bytes 1-2/3"), std::nullopt},
        {QString("bytes 1-/3"), std::nullopt},
        {QString("items 1-2/3"), std::nullopt},
    };
    for (const auto& [header, expected] : ranges)
        EXPECT_EQ(parseUpdateContentRange(header), expected) << header.value_or("none").toStdString();

    const QString file = home.file("f.bin");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("0123456789");
    out.close();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash("0123456789", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(sha256OfFile(file), digest);
    EXPECT_EQ(verifyUpdateFile(file, 10, digest.toUpper(), std::nullopt),
              (UpdateVerifyResult{UpdateVerifyStatus::ok, 10, digest}));
    EXPECT_EQ(verifyUpdateFile(file, 11, digest, std::nullopt).status, UpdateVerifyStatus::lengthMismatch);
    EXPECT_EQ(verifyUpdateFile(file, std::nullopt, std::nullopt, 11).status, UpdateVerifyStatus::tooSmall);
    EXPECT_EQ(verifyUpdateFile(file, 10, std::nullopt, std::nullopt),
              (UpdateVerifyResult{UpdateVerifyStatus::ok, 10, std::nullopt}));
    EXPECT_EQ(verifyUpdateFile(file, std::nullopt, QString(64, 'a'), std::nullopt).status,
              UpdateVerifyStatus::sha256Mismatch);
}

TEST_F(ZentorraUpdateDownloadTest, TheInstallerStartsOnlyAfterVerificationWithItsArguments) {
    const QString record = home.file("arguments.txt");
    const QString program = home.file("installer.sh");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The record appears whole: written beside it, then renamed into place.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + ".part' && mv '" +
                     record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    }
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WinInstaller installer(home.path());
    installer.setClock(&clock);
    QList<WinInstallState> states;
    const auto run = [&] {
        states.clear();
        qvtest::run(
            installer.downloadAndRun(url(), sha(), [&](const WinInstallState& s) { states << s; }, {}));
    };

    // Without a stand-in installer nothing starts; the state says where the verified file lies.
    qunsetenv(kInstallerStandInEnv);
    run();
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first(), WinInstallState{});
    EXPECT_EQ(states.last().stage, WinInstallStage::launching);
    EXPECT_FALSE(states.last().started);
    EXPECT_EQ(states.last().installerPath, installer.installerPath());
    EXPECT_EQ(installer.installerPath(), home.file("updates/zentorra-setup.exe"));
    EXPECT_EQ(sha256OfFile(installer.installerPath()), sha());
    EXPECT_EQ(QFileInfo(installer.updatesDir()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    for (qsizetype i = 1; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i].stage, WinInstallStage::downloading);
        EXPECT_GE(states[i].progress, states[i - 1].progress);
    }

    qputenv(kInstallerStandInEnv, program.toLocal8Bit());
    run();
    ASSERT_EQ(states.last().stage, WinInstallStage::launching);
    EXPECT_TRUE(states.last().started);
    ASSERT_TRUE(qvtest::waitUntil([&] { return QFile::exists(record); }, 30000));
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{installer.installerPath(), "/SILENT", "/NORESTART", "/SP-"}));
    QFile::remove(record);

    // A corrupt file is never started: the error stage with the incomplete-download message.
    service->setFaults({{"download_corrupt_at", 10}});
    run();
    qunsetenv(kInstallerStandInEnv);
    EXPECT_EQ(states.last(),
              (WinInstallState{WinInstallStage::error, 0,
                               QStringLiteral("Unstable network: the download is incomplete. Please "
                                              "try again, or download it manually from the download "
                                              "page.")}));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_FALSE(QFile::exists(installer.installerPath()));

    // A cancelled download reports nothing after its start and starts nothing.
    service->setFaults({{"download_corrupt_at", -1}});
    CancelToken token;
    token.cancel();
    states.clear();
    qputenv(kInstallerStandInEnv, program.toLocal8Bit());
    qvtest::run(installer.downloadAndRun(
        url(), sha(), [&](const WinInstallState& s) { states << s; }, token));
    qunsetenv(kInstallerStandInEnv);
    EXPECT_EQ(states, QList<WinInstallState>{WinInstallState{}});
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(ZentorraUpdateDownloadTest, TheCleanUpRemovesLeftoversOlderThanAnHour) {
    qvtest::run(cleanupZentorraUpdateLeftovers(home.path())); // no folder: nothing happens
    const QDir updates(home.file("updates"));
    ASSERT_TRUE(QDir().mkpath(updates.filePath("old-dir/inner")));
    const QDateTime now = QDateTime::currentDateTime();
    const auto make = [&](const QString& name, int minutesAgo) {
        QFile f(updates.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush(); // a later flush would move the time again
        EXPECT_TRUE(f.setFileTime(now.addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime));
    };
    make("zentorra-setup.exe", 61);
    make("zentorra-setup.exe.part", 59);
    make("old-dir/inner/file", 0);
    const qint64 dirTime = now.addSecs(-61 * 60).toSecsSinceEpoch();
    const utimbuf times{time_t(dirTime), time_t(dirTime)};
    ASSERT_EQ(::utime(QFile::encodeName(updates.filePath("old-dir")).constData(), &times), 0);
    qvtest::run(cleanupZentorraUpdateLeftovers(home.path()));
    EXPECT_FALSE(QFile::exists(updates.filePath("zentorra-setup.exe")));
    EXPECT_TRUE(QFile::exists(updates.filePath("zentorra-setup.exe.part")));
    EXPECT_FALSE(QFile::exists(updates.filePath("old-dir")));
}
