#pragma once

// The diagnostic report sent with a user's feedback, and its ticket subject. What the report reads is
// gathered first (FeedbackReportInputs, each outside source on its own: one that fails leaves out only its
// own lines); composeFeedbackReport turns that into text, bounded: the issue log to 150 lines, the
// application log to about 50,000 bytes and 2,000 lines, the whole to 60,000 bytes of UTF-8. The text is
// masked for secrets as a whole, and proxy addresses lose their user information first. Its labels are
// fixed Chinese texts whatever the interface language: support staff read it.

#include "models/core_payloads.h"
#include "models/utils.h"
#include "zentorra/diagnostics/zentorra_diag_report.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

class CoreController;
class StateContainer;
class System;

struct FeedbackDiagnosisItem {
    QString level; // ok, info, warn or bad
    QString title;
    QString value;
    QString note;
};
// The local network diagnosis as the report prints it.
struct FeedbackDiagnosis {
    QString summary;
    QList<FeedbackDiagnosisItem> items;
};

// Other proxy software and proxy settings on the machine.
struct FeedbackProxyScene {
    QStringList otherProxies;
    std::optional<QString> systemProxy; // none: off
    QStringList envVars;                // NAME=value
    int mixedPort = 0;
};

struct FeedbackReportInputs {
    QString version; // empty: unknown, the version line is left out
    QString build;
    QString platform = osPlatformName(); // the one the client runs on
    QString osVersion;
    std::optional<QString> deviceName; // none: unreadable, the device line is left out
    QString deviceBuild;
    bool tun = false;         // TUN in force
    bool systemProxy = false; // the system-proxy setting
    bool connected = false;
    std::optional<QStringList> connectivity; // kind names (wifi, ethernet, ...)
    std::optional<QString> timeZoneName;
    int utcOffsetSecs = 0;
    std::optional<QString> snapshot;
    std::optional<FeedbackProxyScene> proxyScene; // none: a read failed, the block is left out
    std::optional<GroupStatusReport> groups;      // while connected
    std::optional<QString> groupsError;           // while connected and the report failed
    std::optional<LiveCheckResult> live;
    std::optional<QString> liveError;
    std::optional<FeedbackDiagnosis> diagnosis;
    QStringList fetchLog;
    QStringList issueLines; // the issue log's lines of the last 48 hours, oldest first
    QList<Log> logs;        // the application log, oldest first
};

struct FeedbackReport {
    QString body;
    QString subject;
};

inline constexpr qsizetype kFeedbackIssueLines = 150;
inline constexpr qsizetype kFeedbackLogBudgetBytes = 50'000;
inline constexpr qsizetype kFeedbackLogLines = 2'000;
inline constexpr qsizetype kFeedbackMaxBytes = 60'000;

FeedbackReport composeFeedbackReport(const FeedbackReportInputs& in);

// "(UTC+8)", "(UTC-3)" for -3:30: the whole hours truncated toward zero.
QString feedbackUtcOffsetText(int offsetSecs);
// A proxy address or NAME=address without the user information of the address ("user:pw@" goes).
QString feedbackStripUserInfo(const QString& text);

// What the feedback sheet asks of the controller: the report of this moment.
class FeedbackPort {
public:
    virtual ~FeedbackPort() = default;
    virtual QCoro::Task<FeedbackReport> collectReport() = 0;
};

// The report over the state, the core and the machine's probes.
class ClientFeedbackPort final : public FeedbackPort, private LiveCheckProbes {
public:
    ClientFeedbackPort(StateContainer& state, CoreController& core, System& system);
    QCoro::Task<FeedbackReport> collectReport() override;
    QCoro::Task<FeedbackReportInputs> collectInputs();

    // The platform's connectivity kinds by name; none leaves the network line out.
    std::function<std::optional<QStringList>()> connectivity;
    // The local network diagnosis (connected, mixed port, TUN setting); none leaves its block out.
    std::function<QCoro::Task<std::optional<FeedbackDiagnosis>>(bool, int, bool)> diagnose;
    // The domestic sites of the live checks.
    DomesticSites domesticSites;

private:
    QCoro::Task<std::optional<int>> nodeDelay(QString name) override;
    QCoro::Task<HttpProbeOutcome> httpProbe(QUrl url) override;

    StateContainer& state_;
    CoreController& core_;
    System& system_;
};

} // namespace qv
