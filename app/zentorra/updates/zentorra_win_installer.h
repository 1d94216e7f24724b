#pragma once

// The update's installer: downloaded through the verified download into the private "updates" folder of
// the home directory and started silently (packages/installer_start.h), every stage reported; and the
// clean-up of what earlier updates left there.

#include "corelink/request.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace qv {

class Clock;

enum class WinInstallStage { downloading, launching, error };

struct WinInstallState {
    WinInstallStage stage = WinInstallStage::downloading;
    double progress = 0;            // 0 to 1; 0 while unknown
    std::optional<QString> message; // with the stage error only
    // With the stage launching: the verified file, and whether its installer was started.
    std::optional<QString> installerPath;
    bool started = false;
    bool operator==(const WinInstallState&) const = default;
};

class WinInstaller {
public:
    static constexpr char kInstallerName[] = "zentorra-setup.exe";
    static constexpr char kUpdatesDir[] = "updates";

    explicit WinInstaller(QString homeDir, QNetworkAccessManager* http = nullptr);

    QString updatesDir() const;
    QString installerPath() const;
    // The pauses between attempts (tests); none: the process's clock.
    void setClock(Clock* clock) { clock_ = clock; }

    // Reports every change through onState and never throws; a cancelled token ends it without a report.
    QCoro::Task<void> downloadAndRun(QString url, std::optional<QString> sha256,
                                     std::function<void(const WinInstallState&)> onState, CancelToken token);
    // The verified installer's path; the download's errors go to the caller.
    QCoro::Task<QString> download(QString url, std::optional<QString> sha256,
                                  std::function<void(double)> onProgress, CancelToken token);

private:
    QString homeDir_;
    QNetworkAccessManager* http_;
    Clock* clock_ = nullptr;
};

// Removes the entries of the updates folder last modified more than an hour ago. Never throws.
QCoro::Task<void> cleanupZentorraUpdateLeftovers(QString homeDir);

} // namespace qv
