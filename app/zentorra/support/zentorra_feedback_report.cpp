/*
 * Builds the text and the subject of a diagnostic report in two stages.
 * ClientFeedbackPort::collectInputs gathers the facts from the app's state, the system, the core
 * and live checks, and a guarded read that fails leaves a gap instead of ending the report.
 * composeFeedbackReport then writes those inputs out: a one-line summary, a header, the details,
 * and last as many recent log lines as the remaining bytes allow. The whole text is masked and
 * only then cut to its size limit.
 */
#include "zentorra/support/zentorra_feedback_report.h"

#include "base/fixed_list.h"
#include "base/redact.h"
#include "core/core_controller.h"
#include "corelink/system.h"
#include "enum/enum_traits.h"
#include "models/config.h"
#include "models/issue_log.h"
#include "providers/shell/log_export.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "zentorra/client/zentorra_fetch_log.h"
#include "zentorra/client/zentorra_hosts.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimeZone>

namespace qv {

namespace {

QString feedbackBool(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The report's limits are in bytes of UTF-8, not in characters: "系统" has a size of 2 as a QString
// but counts 6 here.
qsizetype feedbackBytes(const QString& s) {
    return s.toUtf8().size();
}

// Whether the system proxy points elsewhere than the mixed port.
bool feedbackProxyElsewhere(const FeedbackProxyScene& scene) {
    return scene.systemProxy &&
           !scene.systemProxy->contains(QLatin1Char(':') + QString::number(scene.mixedPort));
}

// Runs one guarded read of the collector: a failure leaves its value as it was.
template <typename F> void feedbackGuard(F&& read) {
    // For reads that do not wait: a co_await inside the passed lambda would make the lambda a
    // coroutine of its own, so the awaited reads of collectInputs have their own try blocks.
    try {
        read();
    } catch (...) {
    }
}

} // namespace

QString feedbackUtcOffsetText(int offsetSecs) {
    const int hours = offsetSecs / 3600; // truncates toward zero
    // A negative number brings its own sign, so only the others get a plus: 28800 gives "(UTC+8)"
    // and -18000 gives "(UTC-5)". Part hours are dropped, so 19800 gives "(UTC+5)".
    return QStringLiteral("(UTC") + (hours >= 0 ? QStringLiteral("+") : QString()) + QString::number(hours) +
           QLatin1Char(')');
}

QString feedbackStripUserInfo(const QString& text) {
    // Each blank- or ";"-separated piece on its own; the user information ends at the piece's last "@".
    QString out;
    qsizetype start = 0;
    const auto piece = [&](qsizetype from, qsizetype to) {
        QString p = text.mid(from, to - from);
        const qsizetype at = p.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            qsizetype keep = p.indexOf(QStringLiteral("://"));
            // What stands before the user information is kept: up to and including "://", else up
            // to the first "=", so "HTTP_PROXY=u:p@h:1" becomes "HTTP_PROXY=h:1". With neither,
            // indexOf gives -1 and keep is 0.
            keep = keep >= 0 && keep < at ? keep + 3 : p.indexOf(QLatin1Char('=')) + 1;
            // The "=" may come after the "@", as in "u:p@h?x=1". Keeping the text up to there
            // would keep the user information too, so nothing before the "@" is kept.
            if (keep > at) keep = 0;
            p = p.left(keep) + p.mid(at + 1);
        }
        out += p;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A comma separates as well. The separator is copied as it stands, so the text keeps its
        // layout.
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char(',')) {
            piece(start, i);
            out += c;
            start = i + 1;
        }
    }
    // The last piece has no separator behind it; without this call it would be lost, and so would
    // a text without separators.
    piece(start, text.size());
    return out;
}

FeedbackReport composeFeedbackReport(const FeedbackReportInputs& in) {
    QString header;
    if (!in.version.isEmpty())
        header += QStringLiteral("Version: ") + in.version + QLatin1Char('+') + in.build + QLatin1Char('\n');
    header += QStringLiteral("系统: ") + in.platform + QLatin1Char(' ') + in.osVersion + QLatin1Char('\n');
    if (in.deviceName)
        header += QStringLiteral("设备: ") + *in.deviceName + QStringLiteral(" build ") + in.deviceBuild +
                  QLatin1Char('\n');
    header += QStringLiteral("接管方式: TUN=") + feedbackBool(in.tun) + QStringLiteral(" · 系统代理=") +
              feedbackBool(in.systemProxy) + QLatin1Char('\n');
    if (in.connectivity)
        header += QStringLiteral("网络类型: ") + in.connectivity->join(QLatin1Char('+')) + QLatin1Char('\n');
    if (in.timeZoneName)
        header += QStringLiteral("时区: ") + *in.timeZoneName + QLatin1Char(' ') +
                  feedbackUtcOffsetText(in.utcOffsetSecs) + QLatin1Char('\n');
    if (in.snapshot) {
        header += redactSecrets(*in.snapshot);
        if (!header.endsWith(QLatin1Char('\n'))) header += QLatin1Char('\n');
    }

    QString detail;
    // An absent scene is replaced by an empty one, so the summary below can read it without asking
    // again whether it was collected.
    const FeedbackProxyScene scene = in.proxyScene.value_or(FeedbackProxyScene{});
    if (in.proxyScene) {
        detail += QStringLiteral("--- 其他代理软件 / 代理设置 ---\n");
        detail += QStringLiteral("  正在运行的其他代理软件: ") +
                  (scene.otherProxies.isEmpty() ? QStringLiteral("无")
                                                : scene.otherProxies.join(QStringLiteral("、"))) +
                  QLatin1Char('\n');
        detail += QStringLiteral("  系统代理: ");
        if (!scene.systemProxy) {
            detail += QStringLiteral("未开启");
        } else {
            detail += feedbackStripUserInfo(*scene.systemProxy);
            if (feedbackProxyElsewhere(scene))
                detail += QStringLiteral(" ⚠️ 不是Ondril(Ondril端口 ") +
                          QString::number(scene.mixedPort) + QLatin1Char(')');
        }
        detail += QLatin1Char('\n');
        QStringList vars;
        for (const QString& v : scene.envVars)
            vars << feedbackStripUserInfo(v);
        detail += QStringLiteral("  代理环境变量: ") +
                  (vars.isEmpty() ? QStringLiteral("无") : vars.join(QStringLiteral(" · "))) +
                  QLatin1Char('\n');
    }
    // collectInputs asks for the groups only while connected, so the missing connection is tested
    // first; only after that do absent groups mean a failed read.
    if (!in.connected)
        detail += QStringLiteral("--- 全部分组状态: 未连接,跳过 ---\n");
    else if (in.groups)
        detail += redactSecrets(in.groups->text);
    else
        detail += QStringLiteral("--- 全部分组状态: 读取失败 ") + in.groupsError.value_or(QString()) +
                  QStringLiteral(" ---\n");
    if (in.live)
        detail += in.live->text;
    else if (in.liveError)
        detail += QStringLiteral("--- 现场检测失败: ") + *in.liveError + QStringLiteral(" ---\n");
    if (in.diagnosis) {
        detail += QStringLiteral("--- 本机诊断: ") + in.diagnosis->summary + QStringLiteral(" ---\n");
        for (const FeedbackDiagnosisItem& item : in.diagnosis->items)
            detail += QStringLiteral("  [") + item.level + QStringLiteral("] ") + item.title +
                      QStringLiteral(": ") + item.value +
                      (item.note.isEmpty() ? QString() : QStringLiteral(" · ") + item.note) +
                      QLatin1Char('\n');
    }
    detail += QStringLiteral("--- 订阅拉取记录(本次运行,最近 ") + QString::number(in.fetchLog.size()) +
              QStringLiteral(" 次) ---\n");
    for (const QString& entry : in.fetchLog)
        detail += QStringLiteral("  ") + entry + QLatin1Char('\n');
    // Counts over all the issue lines, not just the ones printed below; the summary and the
    // subject both use its figures.
    const FailureSummary failures = buildFailureSummary(in.issueLines);
    detail += failures.text;
    // Keeps the end of the list. With fewer lines than the limit the difference is negative, and
    // the max lets the slice start at 0.
    const QStringList kept =
        in.issueLines.mid(std::max<qsizetype>(0, in.issueLines.size() - kFeedbackIssueLines));
    detail += QStringLiteral("--- 警告/错误(近 48 小时最近 ") + QString::number(kept.size()) +
              QStringLiteral(" 条,共 ") + QString::number(in.issueLines.size()) +
              QStringLiteral(" 条) ---\n");
    for (const QString& line : kept)
        detail += line + QLatin1Char('\n');

    QStringList summary;
    summary << (in.connected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    summary << (in.tun ? QStringLiteral("TUN") : QStringLiteral("系统代理"));
    if (in.groups) {
        summary << QStringLiteral("分组异常 ") + QString::number(in.groups->failing) + QLatin1Char('/') +
                       QString::number(in.groups->groups);
        if (!in.groups->pinned.isEmpty())
            summary << QStringLiteral("手动钉死 ") + QString::number(in.groups->pinned.size()) +
                           QStringLiteral(" 组");
    }
    if (in.live) {
        // Without tested nodes the entry is left out, as "0/0" would read like a failure.
        if (in.live->nodesTotal > 0)
            summary << QStringLiteral("关键节点现测 ") + QString::number(in.live->nodesOk) +
                           QLatin1Char('/') + QString::number(in.live->nodesTotal) + QStringLiteral(" 通");
        summary << QStringLiteral("国内直连") +
                       (in.live->domesticOk ? QStringLiteral("正常") : QStringLiteral("失败"));
        summary << QStringLiteral("面板") +
                       (in.live->panelOk ? QStringLiteral("可达") : QStringLiteral("不可达"));
    }
    summary << QStringLiteral("近48h失败连接 ") + QString::number(failures.failures) + QStringLiteral(" 次") +
                   (failures.top ? QStringLiteral("(最多: ") + *failures.top + QLatin1Char(')') : QString());
    if (!scene.otherProxies.isEmpty())
        summary << QStringLiteral("⚠️其他代理在运行: ") +
                       scene.otherProxies.join(QStringLiteral("、"));
    // The dereference relies on feedbackProxyElsewhere being true only when a system proxy is set.
    if (feedbackProxyElsewhere(scene))
        summary << QStringLiteral("⚠️系统代理指向 ") + feedbackStripUserInfo(*scene.systemProxy);
    if (!scene.envVars.isEmpty()) summary << QStringLiteral("⚠️有代理环境变量");

    // The summary can be written only now, as it needs the failure figures, yet it stands first:
    // the cut at the end takes from the tail, so the summary is the last thing to go.
    QString text = QStringLiteral("【摘要】") + summary.join(QStringLiteral(" · ")) + QLatin1Char('\n') +
                   header + detail;

    // The application log, runs of one key collapsed into their first entry and a count.
    QStringList logLines;
    QString lastKey;
    int repeats = 0;
    bool any = false;
    // Ends a run by noting how many entries followed its first. The entries A, A, A, B give A, the
    // note with 2, then B; a single entry gets no note.
    const auto closeRun = [&] {
        if (repeats > 0)
            logLines << QStringLiteral("  (上一条重复 ") + QString::number(repeats) + QStringLiteral(" 次)");
        repeats = 0;
    };
    for (const Log& entry : in.logs) {
        const std::string_view level = enumName(entry.logLevel);
        // The time is not part of the key, so equal messages logged at different times still form
        // one run, shown with the time of its first entry.
        const QString key = QLatin1Char('[') + QString::fromUtf8(level.data(), qsizetype(level.size())) +
                            QStringLiteral("] ") + entry.payload;
        if (any && key == lastKey) {
            ++repeats;
            continue;
        }
        closeRun();
        logLines << entry.dateTime + QLatin1Char(' ') + key;
        lastKey = key;
        any = true;
    }
    // The last run has no different entry after it to close it, so its count is written here.
    closeRun();
    // The log gets what the rest of the report leaves. The heading added below is not counted in
    // text, but its 20 bytes fit into the 64 held back. If the report has already used up the
    // budget, the result is negative and no log line is taken.
    qsizetype budget = kFeedbackLogBudgetBytes - feedbackBytes(text) - 64;
    qsizetype first = logLines.size();
    // Walks back from the end of the log and stops at the first line that does not fit, rather
    // than skipping it, so the lines shown are an unbroken stretch. The 1 added to each is its
    // line break.
    while (first > 0 && logLines.size() - first < kFeedbackLogLines) {
        const qsizetype need = feedbackBytes(logLines[first - 1]) + 1;
        if (need > budget) break;
        budget -= need;
        --first;
    }
    text += QStringLiteral("--- recent logs ---\n");
    for (qsizetype i = first; i < logLines.size(); ++i)
        text += logLines[i] + QLatin1Char('\n');

    // The one masking of the whole, before it is bounded: nothing of it goes out unmasked.
    text = redactSecrets(text);
    const QByteArray utf8 = text.toUtf8();
    // Measured again after the masking, which can change the length; the log budget above was
    // reckoned on the unmasked text, and the details alone may also be over the limit.
    if (utf8.size() > kFeedbackMaxBytes) {
        QByteArray head = utf8.left(kFeedbackMaxBytes);
        // A character cut in the middle becomes one replacement character.
        qsizetype lead = head.size() - 1;
        // Steps back over continuation bytes, three at the most, to the byte that starts the last
        // character. If "系" (E7 B3 BB) is cut after B3, lead ends on E7.
        while (lead > 0 && head.size() - lead < 4 && (uchar(head[lead]) & 0xC0) == 0x80)
            --lead;
        const uchar b = uchar(head[lead]);
        const qsizetype want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        QString cut;
        // The first byte tells how many bytes the character needs. In the example 3 are wanted and
        // 2 are there, so the remainder is removed; a complete last character stays.
        if (head.size() - lead < want) {
            head.truncate(lead);
            cut = QString(QChar::ReplacementCharacter);
        }
        // The limit applies to the head alone; the replacement character and the note about the
        // cut come on top of it.
        text = QString::fromUtf8(head) + cut + QStringLiteral("\n…(已截断)");
    }

    QString subject =
        QStringLiteral("App 日志 · ") + in.platform + QLatin1Char(' ') + in.version + QStringLiteral(" · ");
    if (in.groups)
        subject += QStringLiteral("异常 ") + QString::number(in.groups->failing) + QLatin1Char('/') +
                   QString::number(in.groups->groups);
    else
        subject += in.connected ? QStringLiteral("已连接") : QStringLiteral("未连接");
    if (failures.failures >= 1) subject += QStringLiteral(" · 失败 ") + QString::number(failures.failures);
    if (in.live && !in.live->domesticOk) subject += QStringLiteral(" · 本地网络异常");
    // The subject is not part of the masked text, so it needs a masking of its own.
    return {text, redactSecrets(subject)};
}

// ---- ClientFeedbackPort
// -------------------------------------------------------------------------------------

ClientFeedbackPort::ClientFeedbackPort(StateContainer& state, CoreController& core, System& system)
    : state_(state), core_(core), system_(system) {}

QCoro::Task<FeedbackReport> ClientFeedbackPort::collectReport() {
    auto collecting = collectInputs();
    const FeedbackReportInputs inputs = co_await std::move(collecting);
    co_return composeFeedbackReport(inputs);
}

QCoro::Task<FeedbackReportInputs> ClientFeedbackPort::collectInputs() {
    StateContainer& c = state_;
    FeedbackReportInputs in;
    const std::shared_ptr<ActionServices> services = c.read(actionServicesProvider);
    feedbackGuard([&] {
        const std::optional<QString> v =
            services && services->packageVersion ? services->packageVersion() : std::nullopt;
        if (!v) return;
        // "1.2.0+45" gives version "1.2.0" and build "45"; without a plus the build stays empty.
        // If no version is known, the report leaves out the whole line.
        const qsizetype plus = v->indexOf(QLatin1Char('+'));
        in.version = plus < 0 ? *v : v->left(plus);
        in.build = plus < 0 ? QString() : v->mid(plus + 1);
    });
    feedbackGuard(
        [&] { in.osVersion = services && services->osVersion ? services->osVersion() : QString(); });
    feedbackGuard([&] {
        in.deviceName = QSysInfo::prettyProductName();
        in.deviceBuild = QSysInfo::kernelVersion();
    });
    feedbackGuard([&] { in.tun = c.read(realTunEnableProvider); });
    feedbackGuard([&] { in.systemProxy = c.read(networkSettingProvider).systemProxy; });
    feedbackGuard([&] { in.connected = c.read(isStartProvider); });
    feedbackGuard([&] {
        // The hook may be unset; the value then stays absent and the report has no line for it.
        if (connectivity) in.connectivity = connectivity();
    });
    feedbackGuard([&] {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        in.timeZoneName = QString::fromUtf8(zone.id());
        in.utcOffsetSecs = zone.offsetFromUtc(QDateTime::currentDateTime());
    });
    feedbackGuard([&] { in.snapshot = buildLogSnapshot(c); });

    // Read once for both the proxy scene and the diagnosis. If the read fails they stay 0 and
    // false.
    int mixedPort = 0;
    bool tunSetting = false;
    feedbackGuard([&] {
        const PatchClashConfig patch = c.read(patchClashConfigProvider);
        mixedPort = patch.mixedPort;
        tunSetting = patch.tun.enable;
    });
    try {
        FeedbackProxyScene scene;
        scene.mixedPort = mixedPort;
        auto listing = system_.listOtherProxyProcesses();
        scene.otherProxies = co_await std::move(listing);
        auto reading = system_.readOsSystemProxy();
        scene.systemProxy = co_await std::move(reading);
        auto vars = system_.readProxyEnvVars();
        scene.envVars = co_await std::move(vars);
        // Set only after all three reads went through. If one throws, the section is missing from
        // the report instead of claiming that nothing was found.
        in.proxyScene = scene;
    } catch (...) {
    }

    if (in.connected) {
        try {
            auto asking = core_.getProxiesRaw();
            const ProxiesData data = co_await std::move(asking);
            // Must come before the live checks, which take their key nodes from this report.
            in.groups = buildGroupStatusReport(data, QDateTime::currentDateTime());
        } catch (const std::exception& e) {
            in.groupsError = QString::fromUtf8(e.what());
        } catch (...) {
            in.groupsError = QStringLiteral("unknown error");
        }
    }
    try {
        const QStringList keyNodes = in.groups ? in.groups->keyNodes : QStringList();
        // value(0) gives an empty string when there are no hosts, where indexing an empty list
        // would be out of range.
        auto checking = runLiveChecks(*this, keyNodes, in.connected, zentorraHosts().value(0), domesticSites);
        in.live = co_await std::move(checking);
    } catch (const std::exception& e) {
        in.liveError = QString::fromUtf8(e.what());
    }
    if (diagnose) {
        try {
            auto diagnosing = diagnose(in.connected, mixedPort, tunSetting);
            in.diagnosis = co_await std::move(diagnosing);
        } catch (...) {
        }
    }
    // The fetch log, the issues and the app's log are taken after the waits above, so they include
    // what was recorded meanwhile.
    in.fetchLog = zentorraSubscriptionFetchLog();
    in.issueLines = ZentorraIssueLog::instance().recent();
    feedbackGuard([&] {
        const FixedList<Log> logs = c.read(logsProvider);
        in.logs = QList<Log>(logs.begin(), logs.end());
    });
    co_return in;
}

QCoro::Task<std::optional<int>> ClientFeedbackPort::nodeDelay(QString name) {
    // The core's own reply limit (11 s) keeps each test within the 15 s of the report.
    auto testing = core_.getDelay(AppSettingProps::defaultTestUrl(), std::move(name));
    const Delay d = co_await std::move(testing);
    // Only a missing value becomes none; a number from the core is passed on as it is.
    if (!d.value) co_return std::nullopt;
    co_return int(*d.value);
}

QCoro::Task<HttpProbeOutcome> ClientFeedbackPort::httpProbe(QUrl url) {
    auto probing = zentorraHttpProbe(std::move(url));
    co_return co_await std::move(probing);
}

} // namespace qv
