/*
 * Fetches a client update into the updates folder of the home directory, starts it as a silent
 * installer and, on a separate call, clears old entries out of that folder. downloadAndRun drives
 * the whole: it awaits download for the path of the verified file, hands that path to
 * startInstallerDetached and turns progress, launch and failure into states for onState. download
 * can also be used alone, and then its errors reach the caller. The clean-up needs no WinInstaller
 * and shares only the folder's name with it.
 */
#include "zentorra/updates/zentorra_win_installer.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "packages/installer_start.h"
#include "zentorra/updates/zentorra_update_download.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

constexpr qint64 kUpdateLeftoverAgeMs = 3'600'000;

void winInstallerLog(const QString& line) {
    commonPrint().log(line, LogLevel::info);
}

} // namespace

WinInstaller::WinInstaller(QString homeDir, QNetworkAccessManager* http)
    : homeDir_(std::move(homeDir)), http_(http) {}

QString WinInstaller::updatesDir() const {
    return QDir(homeDir_).filePath(QString::fromLatin1(kUpdatesDir));
}

QString WinInstaller::installerPath() const {
    return QDir(updatesDir()).filePath(QString::fromLatin1(kInstallerName));
}

QCoro::Task<QString> WinInstaller::download(QString url, std::optional<QString> sha256,
                                            std::function<void(double)> onProgress, CancelToken token) {
    const QString dir = updatesDir();
    // mkpath also succeeds when the folder is there already, so a second update passes here.
    if (!QDir().mkpath(dir)) throw AppError(ErrorKind::io, QStringLiteral("cannot create ") + dir);
    // The folder is the user's alone: nobody else may swap the file between its check and its start.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    UpdateDownload d;
    d.http = http_;
    d.url = url;
    d.savePath = installerPath();
    d.sha256 = sha256;
    d.token = token;
    d.clock = clock_;
    d.log = winInstallerLog;
    // The total is -1 while the length is unknown, and then no fraction goes out; 5'000'000 of
    // 20'000'000 bytes gives 0.25.
    d.onProgress = [onProgress](qint64 bytes, qint64 total) {
        if (total > 0 && onProgress) onProgress(double(bytes) / double(total));
    };
    auto fetching = downloadVerifiedUpdate(std::move(d));
    co_return co_await std::move(fetching);
}

QCoro::Task<void> WinInstaller::downloadAndRun(QString url, std::optional<QString> sha256,
                                               std::function<void(const WinInstallState&)> onState,
                                               CancelToken token) {
    const auto report = [onState](WinInstallState state) {
        if (onState) onState(state);
    };
    report(WinInstallState{});
    try {
        auto fetching = download(
            url, sha256,
            [report](double fraction) {
                // More bytes than announced, say 105 of 100, would give 1.05; the clamp reports
                // 1.0.
                report(WinInstallState{WinInstallStage::downloading, std::clamp(fraction, 0.0, 1.0)});
            },
            token);
        const QString path = co_await std::move(fetching);
        // The last point at which a cancel keeps the installer from starting; the verified file
        // stays on disk.
        if (token.isCancelled()) co_return;
        WinInstallState launching{WinInstallStage::launching, 0};
        launching.installerPath = path;
        const InstallerStartOutcome outcome = startInstallerDetached(
            path, {QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"), QStringLiteral("/SP-")});
        // An installer that did not start is no error: the stage stays launching, with started
        // false and the path filled in.
        launching.started = outcome == InstallerStartOutcome::started;
        if (!launching.started)
            winInstallerLog(QStringLiteral("[update] no installer runs here; the verified file lies at ") +
                            path);
        report(launching);
        co_return;
    } catch (const UpdateDownloadException& e) {
        winInstallerLog(QStringLiteral("[update] windows download/launch failed: ") + e.text());
        if (token.isCancelled()) co_return;
        report(WinInstallState{WinInstallStage::error, 0,
                               currentAppLocalizations().ztUpdateDownloadIncomplete()});
        co_return;
    } catch (const std::exception& e) {
        // A cancelled download arrives here too, as an HttpError; it is logged, and the token
        // check below then ends the call without an error state.
        winInstallerLog(QStringLiteral("[update] windows download/launch failed: ") +
                        QString::fromUtf8(e.what()));
    }
    if (token.isCancelled()) co_return;
    report(WinInstallState{WinInstallStage::error, 0, currentAppLocalizations().ztDownloadFailedRetry()});
}

QCoro::Task<void> cleanupZentorraUpdateLeftovers(QString homeDir) {
    try {
        const QDir dir(QDir(homeDir).filePath(QString::fromLatin1(WinInstaller::kUpdatesDir)));
        if (!dir.exists()) co_return;
        // With the clock at 10:00 the cutoff is 09:00: an entry of 08:59 goes, one of exactly
        // 09:00 stays.
        const QDateTime cutoff =
            QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMillis() - kUpdateLeftoverAgeMs);
        // Without NoDotAndDotDot the list would hold "..", and the loop could remove the home
        // directory recursively.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            const QDateTime modified = entry.fileTime(QFileDevice::FileModificationTime);
            // An entry whose time cannot be read is kept, since its age is unknown.
            if (!modified.isValid() || modified >= cutoff) continue;
            // A link is removed, never followed.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    } catch (...) {
        // The clean-up never holds up the start.
    }
    co_return;
}

} // namespace qv
