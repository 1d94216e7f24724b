#pragma once

// Three sections of the diagnostic report that goes with a user's feedback: the failed connections of the
// issue log summed up, live checks made at the moment of sending, and every proxy group as the core sees it.
// Their words are fixed Chinese texts whatever the interface language: the report is read by the service's
// support staff. Every line of a section ends with "\n".

#include "models/core_payloads.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

struct FailureSummary {
    QString text;
    int failures = 0;           // without the cancelled ones
    std::optional<QString> top; // "host kind" of the most frequent combination
};

struct LiveCheckResult {
    QString text;
    bool domesticOk = false;
    bool panelOk = false;
    int nodesOk = 0;
    int nodesTotal = 0;
};

struct GroupStatusReport {
    QString text;
    int groups = 0;
    int failing = 0;
    QStringList keyNodes; // at most 5
    QStringList pinned;   // groups whose selection is a manual group
};

// The age of a duration as the group section writes it ("12 秒前", "3 分钟前", "5 小时前", "2 天前").
QString zentorraDiagAgo(qint64 seconds);
// The kind of a connection error ("超时", "被拒绝", ..., "其他"); the first rule that matches decides.
QString zentorraDiagClassify(const QString& error);

// Sums up the core's failed outgoing connections among issue-log lines, per host, group, kind and entry
// node; the 20 most frequent combinations, cancelled ones counted apart.
FailureSummary buildFailureSummary(const QStringList& lines);

// The group section over the core's proxies: the chain of each group down to a real node (8 levels at most),
// whether that node is alive, its last delay and its age against now.
GroupStatusReport buildGroupStatusReport(const ProxiesData& data, const QDateTime& now);

// What the live checks measure with.
struct HttpProbeOutcome {
    std::optional<qint64> ms; // none on failure
    QString text;             // "HTTP <status>", or the error cut to 80 characters
};
class LiveCheckProbes {
public:
    virtual ~LiveCheckProbes() = default;
    // The delay of one proxy against the default test address; none when it failed or timed out.
    virtual QCoro::Task<std::optional<int>> nodeDelay(QString name) = 0;
    virtual QCoro::Task<HttpProbeOutcome> httpProbe(QUrl url) = 0;
};

// The two domestic sites the live checks reach: public services by default, loopback in tests.
struct DomesticSites {
    QString baidu = QStringLiteral("https://www.baidu.com/");
    QString qq = QStringLiteral("https://www.qq.com/");
};

// The key nodes tested at once, then the two domestic sites and the panel's guest configuration at once.
QCoro::Task<LiveCheckResult> runLiveChecks(LiveCheckProbes& probes, QStringList keyNodes, bool connected,
                                           QString panelOrigin, DomesticSites sites = {});

// One timed GET of url on a fresh network manager: 8 s for the answer's head, then at most 4 s of its body
// (running out of those is no failure). Any status counts as reachable.
QCoro::Task<HttpProbeOutcome> zentorraHttpProbe(QUrl url);

} // namespace qv
