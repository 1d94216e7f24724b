/*
 * Turns issue-log lines, the core's proxy JSON and live network probes into report text, with
 * counts and flags beside each text. The failure and group builders work on their arguments alone:
 * failed dials are picked out by one pattern, given a kind by zentorraDiagClassify, then grouped
 * and counted, while groups are followed from selection to selection down to a node. The keyNodes
 * found there have the form that runLiveChecks takes. The live checks reach the network only
 * through LiveCheckProbes; zentorraHttpProbe is a self-contained GET whose result type fits that
 * interface. The only state kept between calls is constant patterns, rules and words.
 */
#include "zentorra/diagnostics/zentorra_diag_report.h"

#include "corelink/request.h"
#include "zentorra/client/zentorra_hosts.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv {

namespace {

const QRegularExpression& diagDialFail() {
    static const QRegularExpression re(QStringLiteral(
        R"(\[(TCP|UDP)\] dial (.+?)(?: \(match (.+?)\))? (\S+) --> (\S+?):(\d+) error: (.+)$)"));
    return re;
}

// Takes a leading "host:port " off an error text: "node.example:8443 connect error" gives
// "node.example:8443". A bracketed IPv6 address does not match, and the summary then shows "-".
const QRegularExpression& diagEntry() {
    static const QRegularExpression re(QStringLiteral(R"(^([A-Za-z0-9.\-]+:\d+) )"));
    return re;
}

// Must stay equal to the kind of the first rule in zentorraDiagClassify, because
// buildFailureSummary compares the two to keep cancelled dials out of the combinations.
const QString& diagCancelledKind() {
    static const QString kind = QStringLiteral("被取消");
    return kind;
}

bool isDiagGroupType(const std::string& type) {
    return type == "Selector" || type == "Fallback" || type == "URLTest" || type == "LoadBalance" ||
           type == "Relay";
}

// The pointer leads into proxies itself, so it holds only while that JSON lives unchanged. A
// missing name and an entry that is not an object both give null.
const Json* diagRecord(const Json& proxies, const QString& name) {
    if (!proxies.is_object()) return nullptr;
    const auto it = proxies.find(name.toStdString());
    if (it == proxies.end() || !it->is_object()) return nullptr;
    return &*it;
}

// A missing key and a value of another type both read as empty, so callers need a single test.
std::string diagText(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// An ISO-8601 time; the core writes nanoseconds, of which milliseconds are kept.
QDateTime diagIsoTime(QString text) {
    // Cuts a fraction of four or more digits to three: ".123456789+08:00" becomes ".123+08:00".
    // Text that still does not parse gives an invalid QDateTime, which the caller must test for.
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    text.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

// Each unit runs past its natural end before the next takes over, and division rounds down: 89
// stays in seconds, 90 becomes 1 minute, 5399 is 89 minutes, 5400 is 1 hour, and 48 hours is 2
// days. Negative ages, from a time later than now, show as 0 seconds.
QString zentorraDiagAgo(qint64 seconds) {
    if (seconds < 90) return QString::number(std::max<qint64>(0, seconds)) + QStringLiteral(" 秒前");
    const qint64 minutes = seconds / 60;
    if (minutes < 90) return QString::number(minutes) + QStringLiteral(" 分钟前");
    const qint64 hours = seconds / 3600;
    if (hours >= 48) return QString::number(hours / 24) + QStringLiteral(" 天前");
    return QString::number(hours) + QStringLiteral(" 小时前");
}

QString zentorraDiagClassify(const QString& error) {
    struct Rule {
        QStringList needles;
        const char* kind;
    };
    // The order decides when an error fits several rules: "TLS handshake timeout" holds both
    // "timeout" and "handshake" and is filed as 超时, because that rule stands earlier.
    static const std::vector<Rule> rules = {
        {{QStringLiteral("context canceled")}, "被取消"},
        {{QStringLiteral("timeout"), QStringLiteral("deadline exceeded")}, "超时"},
        {{QStringLiteral("reset by peer")}, "被重置"},
        {{QStringLiteral("refused")}, "被拒绝"},
        {{QStringLiteral("no such host"), QStringLiteral("dns")}, "DNS 失败"},
        {{QStringLiteral("tls"), QStringLiteral("handshake"), QStringLiteral("reality")}, "握手失败"},
        {{QStringLiteral("eof")}, "连接中断(EOF)"},
        {{QStringLiteral("no route"), QStringLiteral("unreachable")}, "网络不可达"},
    };
    // The needles are compared with lowered text, so a needle with a capital letter would never
    // match.
    const QString lower = error.toLower();
    for (const Rule& rule : rules)
        for (const QString& needle : rule.needles)
            if (lower.contains(needle)) return QString::fromUtf8(rule.kind);
    return QStringLiteral("其他");
}

FailureSummary buildFailureSummary(const QStringList& lines) {
    struct Combination {
        QString host, group, kind, entry, last;
        int count = 0;
    };
    std::vector<Combination> combos; // in order of first appearance, so that equal counts keep it
    // Maps a key to a position in combos, not to an address, since push_back may move the
    // elements. The positions are void once combos is sorted, and the map is not used after that.
    QHash<QString, size_t> index;
    int total = 0;
    int cancelled = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = diagDialFail().match(line);
        if (!m.hasMatch()) continue;
        const QString error = m.captured(7);
        const QRegularExpressionMatch entry = diagEntry().match(error);
        const QString entryNode = entry.hasMatch() ? entry.captured(1) : QStringLiteral("-");
        const QString kind = zentorraDiagClassify(error);
        ++total;
        // Cancelled dials count towards total but form no combination: with 5 failed dials of
        // which 2 were cancelled, the heading says 5 and failures ends as 3.
        if (kind == diagCancelledKind()) {
            ++cancelled;
            continue;
        }
        // The zero character keeps neighbouring fields apart, so that "ab" with "c" and "a" with
        // "bc" cannot share a key.
        const QString key = m.captured(5) + QChar(0) + m.captured(2) + QChar(0) + kind + QChar(0) + entryNode;
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, combos.size());
            combos.push_back({m.captured(5), m.captured(2), kind, entryNode, {}, 0});
        }
        Combination& c = combos[*it];
        ++c.count;
        // Overwritten at every hit, so it keeps the time of the last matching line in input order,
        // which is the newest only if the lines run from old to new. A line starting "YYYY-MM-DD
        // HH:MM:SS" yields "MM-DD HH:MM"; one under 16 characters yields nothing.
        c.last = line.size() < 16 ? QString() : line.mid(5, 11);
    }
    std::stable_sort(combos.begin(), combos.end(),
                     [](const Combination& a, const Combination& b) { return a.count > b.count; });

    FailureSummary out;
    QString& t = out.text;
    t += QStringLiteral("--- 失败连接汇总(近 48 小时,共 ") + QString::number(total) +
         QStringLiteral(" 次;域名 ← 分组 · 原因 × 次数 · 节点入口 · 最后一次) ---\n");
    const size_t shown = std::min<size_t>(20, combos.size());
    for (size_t i = 0; i < shown; ++i) {
        const Combination& c = combos[i];
        t += QStringLiteral("  ") + c.host + QStringLiteral(" ← ") + c.group + QStringLiteral(" · ") +
             c.kind + QStringLiteral(" ×") + QString::number(c.count) + QStringLiteral(" · 入口 ") + c.entry +
             QStringLiteral(" · ") + c.last + QLatin1Char('\n');
        // Only the first row after sorting sets top; without combinations it stays unset.
        if (i == 0) out.top = c.host + QLatin1Char(' ') + c.kind;
    }
    if (combos.size() > 20)
        t += QStringLiteral("  …另有 ") + QString::number(combos.size() - 20) + QStringLiteral(" 种组合\n");
    // Also true when both are 0, so the section says 无 for no dials at all as well as for
    // cancelled ones alone.
    if (total == cancelled) t += QStringLiteral("  (无)\n");
    if (cancelled > 0)
        t += QStringLiteral("  另有 ") + QString::number(cancelled) +
             QStringLiteral(" 次「被取消」(切换线路 / 测速时主动取消,一般不是故障)\n");
    out.failures = total - cancelled;
    return out;
}

GroupStatusReport buildGroupStatusReport(const ProxiesData& data, const QDateTime& now) {
    // The order of data.all is the order of the rows; the object's keys stand in only when that
    // list is empty.
    QStringList names = data.all;
    if (names.isEmpty() && data.proxies.is_object())
        for (auto it = data.proxies.begin(); it != data.proxies.end(); ++it)
            names << QString::fromStdString(it.key());

    GroupStatusReport out;
    QStringList keyNodes;
    QString rows;
    static const QStringList keyWords = {QStringLiteral("总开关"),    QStringLiteral("AI"),
                                         QStringLiteral("快线·通用"), QStringLiteral("Telegram"),
                                         QStringLiteral("YouTube"),   QStringLiteral("住宅池")};
    for (const QString& name : names) {
        const Json* record = diagRecord(data.proxies, name);
        if (!record) continue;
        const std::string type = diagText(*record, "type");
        if (!isDiagGroupType(type) || name == QLatin1String("GLOBAL")) continue;
        if (const auto hidden = record->find("hidden");
            hidden != record->end() && hidden->is_boolean() && hidden->get<bool>())
            continue;

        // Follows "now" from selection to selection, so "A" choosing "B" choosing "node1" gives A,
        // B, node1. The level limit also ends a loop of groups that select each other. A group
        // without a selection stays alone in the chain and is then treated as its own node.
        QStringList chain{name};
        for (int level = 0; level < 8; ++level) {
            const Json* last = diagRecord(data.proxies, chain.last());
            if (!last || !isDiagGroupType(diagText(*last, "type"))) break;
            const std::string next = diagText(*last, "now");
            if (next.empty()) break;
            chain << QString::fromStdString(next);
        }
        const QString node = chain.last();
        const Json* nodeRecord = diagRecord(data.proxies, node);
        // Only an explicit alive value of false marks a group as failing; a missing record or
        // field does not.
        bool failing = false;
        const Json* lastTest = nullptr;
        if (nodeRecord) {
            if (const auto alive = nodeRecord->find("alive");
                alive != nodeRecord->end() && alive->is_boolean() && !alive->get<bool>())
                failing = true;
            if (const auto history = nodeRecord->find("history"); history != nodeRecord->end() &&
                                                                  history->is_array() && !history->empty() &&
                                                                  history->back().is_object())
                lastTest = &history->back();
        }
        QString delay;
        if (lastTest) {
            const auto d = lastTest->find("delay");
            // A delay of 0, like a missing or non-numeric one, is written as a timeout.
            if (d != lastTest->end() && d->is_number() && d->get<double>() > 0)
                delay = QString::number(qint64(d->get<double>())) + QStringLiteral("ms");
            else
                delay = QStringLiteral("超时");
            if (const auto time = lastTest->find("time"); time != lastTest->end() && !time->is_null()) {
                const QString text = time->is_string() ? QString::fromStdString(time->get<std::string>())
                                                       : QString::fromStdString(time->dump());
                const QDateTime at = diagIsoTime(text);
                if (at.isValid())
                    delay += QStringLiteral("（") + zentorraDiagAgo(at.secsTo(now)) + QStringLiteral("）");
            }
        } else {
            delay = QStringLiteral("未测过");
        }
        // Looks at the group's direct selection only, not further down the chain; the size test
        // guards groups that select nothing.
        if (chain.size() > 1 && chain[1].contains(QStringLiteral("手动"))) out.pinned << name;
        // The first matching word is enough, and a node shared by several groups is kept once.
        // keyNodes therefore follows the order of the groups, not of the words.
        for (const QString& word : keyWords)
            if (name.contains(word)) {
                if (!keyNodes.contains(node)) keyNodes << node;
                break;
            }
        rows += QStringLiteral("  ") + (failing ? QStringLiteral("❌") : QStringLiteral("✅")) +
                QLatin1Char(' ') + name + QStringLiteral(" [") + QString::fromStdString(type) +
                QStringLiteral("] → ") + chain.mid(1).join(QStringLiteral(" → ")) +
                QStringLiteral(" · 最后测速 ") + delay + QLatin1Char('\n');
        ++out.groups;
        if (failing) ++out.failing;
    }
    // Written after the loop because the heading needs the final counts; the rows were collected
    // apart for that reason.
    out.text = QStringLiteral("--- 全部分组状态(内核实时;❌ = 当前节点不可用) · 共 ") +
               QString::number(out.groups) + QStringLiteral(" 组,异常 ") + QString::number(out.failing) +
               QStringLiteral(" 组 ---\n");
    if (!out.pinned.isEmpty())
        out.text +=
            QStringLiteral(
                "  ⚠️ 这些组手动钉在「全部节点·手动」(节点坏了不会自动换):") +
            out.pinned.join(QStringLiteral("、")) + QLatin1Char('\n');
    out.text += rows;
    out.keyNodes = keyNodes.mid(0, 5);
    return out;
}

// probes is held by reference and must outlive the task, while the other arguments are copied into
// the coroutine and survive its suspensions.
QCoro::Task<LiveCheckResult> runLiveChecks(LiveCheckProbes& probes, QStringList keyNodes, bool connected,
                                           QString panelOrigin, DomesticSites sites) {
    LiveCheckResult out;
    out.text = QStringLiteral("--- 现场检测(上传时实测) ---\n");
    // Tasks start when made: making them all first runs them at once.
    std::vector<QCoro::Task<std::optional<int>>> delays;
    delays.reserve(size_t(keyNodes.size()));
    for (const QString& name : keyNodes)
        delays.push_back(probes.nodeDelay(name));
    // Awaiting in list order keeps the rows in the order of keyNodes, whichever test ends first.
    // An exception from one test counts as a failed node and does not end the report.
    for (qsizetype i = 0; i < keyNodes.size(); ++i) {
        std::optional<int> ms;
        try {
            ms = co_await std::move(delays[size_t(i)]);
        } catch (...) {
            ms.reset();
        }
        const bool ok = ms && *ms >= 1;
        if (ok) ++out.nodesOk;
        out.text += QStringLiteral("  节点 ") + keyNodes[i] + QStringLiteral(": ") +
                    (ok ? QString::number(*ms) + QStringLiteral("ms ✅") : QStringLiteral("超时 / 失败 ❌")) +
                    QLatin1Char('\n');
    }
    out.nodesTotal = int(keyNodes.size());

    const QString mode =
        connected ? QStringLiteral("(已连接,经内核规则;国内站走直连)") : QStringLiteral("(未连接,直连)");
    std::vector<QCoro::Task<HttpProbeOutcome>> checks;
    // These start only after every node test has been awaited. Their positions are fixed: 0 and 1
    // are the domestic sites, 2 is the panel, and the lines below read results by these numbers.
    checks.push_back(probes.httpProbe(QUrl(sites.baidu)));
    checks.push_back(probes.httpProbe(QUrl(sites.qq)));
    checks.push_back(probes.httpProbe(QUrl(panelOrigin + QStringLiteral("/api/v1/guest/comm/config"))));
    HttpProbeOutcome results[3];
    for (size_t i = 0; i < 3; ++i) {
        try {
            results[i] = co_await std::move(checks[i]);
        } catch (const std::exception& e) {
            results[i] = {std::nullopt, QString::fromUtf8(e.what()).left(80)};
        }
    }
    const auto shown = [](const HttpProbeOutcome& r) {
        return r.ms ? QString::number(*r.ms) + QStringLiteral("ms")
                    : QStringLiteral("失败(") + r.text + QLatin1Char(')');
    };
    out.text += QStringLiteral("  国内网站") + mode + QStringLiteral(": 百度 ") + shown(results[0]) +
                QStringLiteral(" · QQ ") + shown(results[1]) + QLatin1Char('\n');
    out.text += QStringLiteral("  Ondril面板") + mode + QStringLiteral(": ") +
                (results[2].ms ? QString::number(*results[2].ms) + QStringLiteral("ms ") + results[2].text
                               : QStringLiteral("失败(") + results[2].text + QLatin1Char(')')) +
                QLatin1Char('\n');
    // One reachable domestic site is enough; the hint about the user's local network appears only
    // when both fail.
    out.domesticOk = results[0].ms.has_value() || results[1].ms.has_value();
    out.panelOk = results[2].ms.has_value();
    if (!out.domesticOk)
        out.text += QStringLiteral(
            "  ⚠️ 连国内网站都打不开 ⇒ 多半是用户本地网络 / 其他 VPN "
            "的问题,不是节点问题\n");
    co_return out;
}

// The two limits run one after the other, so a probe ends after about 12 s at the latest. The
// reported time runs until the reply finishes, and so includes the body.
QCoro::Task<HttpProbeOutcome> zentorraHttpProbe(QUrl url) {
    constexpr int kHeadMs = 8'000;
    constexpr int kBodyMs = 4'000;
    struct ProbeState {
        bool head = false;
        bool headTimedOut = false;
        bool bodyCut = false;
    };
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // A redirect is itself the answer: a 302 is reported as "HTTP 302" and its target is not
    // requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The panel is one of the service's origins, trusted as every other call to it.
    trustZentorraAuthorities(request);
    QElapsedTimer watch;
    watch.start();
    QNetworkReply* reply = manager->get(request);
    auto st = std::make_shared<ProbeState>();
    auto* headTimer = new QTimer(reply);
    headTimer->setSingleShot(true);
    auto* bodyTimer = new QTimer(reply);
    bodyTimer->setSingleShot(true);
    QObject::connect(headTimer, &QTimer::timeout, reply, [st, reply] {
        if (st->head) return;
        st->headTimedOut = true;
        reply->abort();
    });
    // abort() leaves the reply with an error, so bodyCut records that the head had arrived and the
    // probe still counts as a success.
    QObject::connect(bodyTimer, &QTimer::timeout, reply, [st, reply] {
        st->bodyCut = true;
        reply->abort();
    });
    // The signal can come more than once; without the guard each repeat would restart the body's
    // time limit.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [st, headTimer, bodyTimer] {
        if (st->head) return;
        st->head = true;
        headTimer->stop();
        bodyTimer->start(kBodyMs);
    });
    // The body is read and thrown away.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [headTimer, bodyTimer] {
        headTimer->stop();
        bodyTimer->stop();
    });
    headTimer->start(kHeadMs);
    auto finishing = replyFinished(reply);
    co_await std::move(finishing);
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    HttpProbeOutcome out;
    // Errors from ContentAccessDenied upwards stem from HTTP statuses such as 403 or 500, so the
    // server did answer. Lower ones are network faults: a connection lost in mid-body is a failure
    // even though a status had arrived.
    if (status > 0 && (st->bodyCut || reply->error() == QNetworkReply::NoError ||
                       reply->error() >= QNetworkReply::ContentAccessDenied)) {
        out.ms = watch.elapsed();
        out.text = QStringLiteral("HTTP ") + QString::number(status);
    } else {
        out.text = st->headTimedOut ? QStringLiteral("timeout") : reply->errorString();
        if (out.text.size() > 80) out.text = out.text.left(80);
    }
    // Deletion is left to the event loop, since this code may be running inside the reply's own
    // finished signal. Until release() the unique_ptr owns the manager, which also deletes the
    // reply if the coroutine ends early.
    reply->deleteLater();
    manager.release()->deleteLater();
    co_return out;
}

} // namespace qv
