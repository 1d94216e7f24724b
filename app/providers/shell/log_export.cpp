/*
 * Joins a snapshot of the client's state to the encoded log and delivers the redacted text as a
 * file. exportLogs drives it all: it builds the snapshot, encodes a copy of the log entries, masks
 * secrets in the joined text and then tries the save dialog before the downloads folder. The
 * snapshot gathers its single values through line, so one provider that throws costs one line and
 * not the whole export.
 */
#include "providers/shell/log_export.h"

#include "base/clock.h"
#include "base/redact.h"
#include "controller/task.h"
#include "models/utils.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"
#include "storage/file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <functional>

namespace qv {

namespace {

// Runs one line's reading; a failure leaves the line out.
void line(QString& out, const std::function<QString()>& read) {
    try {
        const QString text = read();
        // A null string means "leave this line out"; an empty but non-null one would still add a
        // blank line.
        if (!text.isNull()) out += text + QLatin1Char('\n');
    } catch (...) {
    }
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

QString logFileName() {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMillis());
    return QStringLiteral("Ondril zentorra_") + now.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".log");
}

QString buildLogSnapshot(StateContainer& c) {
    QString out;
    const std::shared_ptr<ActionServices> services = c.read(actionServicesProvider);
    out += QStringLiteral("==== 环境快照 / Snapshot ====\n");
    line(out, [&] {
        // Without a known version the null string drops the whole line. The system line below is
        // kept even without a version text, as the platform name is there anyway.
        if (!services || !services->packageVersion) return QString();
        const std::optional<QString> version = services->packageVersion();
        return version ? QStringLiteral("版本 Version: ") + *version : QString();
    });
    line(out, [&] {
        const QString os = services && services->osVersion ? services->osVersion() : QString();
        return QStringLiteral("系统 OS: ") + osPlatformName() + QLatin1Char(' ') + os;
    });
    line(out, [&] { return QStringLiteral("TUN: ") + boolText(c.read(realTunEnableProvider)); });
    line(out, [&] { return QStringLiteral("已连接 Connected: ") + boolText(c.read(isStartProvider)); });
    line(out,
         [&] { return QStringLiteral("分流模式 Mode: ") + enumText(c.read(patchClashConfigProvider).mode); });
    line(out, [&] {
        // Without a current profile the line is still written, with a dash for name, source and
        // time.
        const std::optional<Profile> profile = c.read(currentProfileProvider);
        QString name, host, time;
        if (profile) {
            name = profile->label.isEmpty() ? profile->id.toString() : profile->label;
            // Only the host is written: the path and query of a subscription address can carry the
            // account's token.
            host = QUrl(profile->url).host();
            if (profile->lastUpdateDate)
                time = QDateTime::fromMSecsSinceEpoch(profile->lastUpdateDate->millis())
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        return QStringLiteral("订阅 Profile: ") + orDash(name) + QStringLiteral(" · 来源 ") + orDash(host) +
               QStringLiteral(" · 上次更新 ") + orDash(time);
    });
    try {
        const OrderedMap<QString, QString> selected = c.read(selectedMapProvider);
        if (!selected.isEmpty()) {
            out += QStringLiteral("节点选择 Selected(组 -> 选择 => 实际节点 · 最近延迟):\n");
            // Read once for all groups, so every line is based on the same set of measurements.
            const DelayMap delays = c.read(delayDataSourceProvider);
            for (const auto& [group, chosen] : selected) {
                QString real;
                // Has its own try, so that a group whose real node cannot be resolved is still
                // listed, with the chosen name standing in.
                try {
                    real = c.read(realSelectedProxyStateProvider(group)).proxyName;
                } catch (...) {
                }
                // A group the core does not report resolves to its own name: no real selection.
                if (real.isEmpty() || real == group) real = chosen;
                std::optional<qint64> delay;
                // Takes the first test URL, in the map's order, that has a value for this node. An
                // entry that exists but is empty is passed over: with none under the first URL and
                // 85 under the second, the delay is 85.
                for (const auto& [url, byName] : delays) {
                    if (const std::optional<qint64>* found = byName.find(real); found && *found) {
                        delay = *found;
                        break;
                    }
                }
                // No value reads as not measured, a negative one as timed out, and the rest as
                // milliseconds: 85 gives "85ms" and 0 gives "0ms".
                const QString delayText = !delay       ? QStringLiteral("未测")
                                          : *delay < 0 ? QStringLiteral("超时")
                                                       : QString::number(*delay) + QStringLiteral("ms");
                out += QStringLiteral("  ") + group + QStringLiteral(" -> ") + chosen;
                // The arrow appears only where the real node differs from the choice. Group A with
                // choice B that resolves to C gives "A -> B => C"; if B is itself the node, it
                // gives "A -> B".
                if (real != chosen) out += QStringLiteral(" => ") + real;
                out += QStringLiteral(" · ") + delayText + QLatin1Char('\n');
            }
        }
    } catch (...) {
        // the lines already written stay
    }
    out += QStringLiteral("=============================\n");
    return out;
}

QCoro::Task<std::optional<QString>> exportLogs(StateContainer& c) {
    const std::shared_ptr<ActionServices> services = c.read(actionServicesProvider);
    if (!services) throw std::logic_error("the actions have no services");
    // Built before the first wait, so it shows the state at the time the export was asked for.
    const QString snapshot = buildLogSnapshot(c);
    const FixedList<Log>& list = c.read(logsProvider);
    // The entries are copied out because list refers to the provider's value, which can be
    // replaced while the encoding is awaited.
    QList<Log> entries;
    entries.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        entries.append(list[i]);
    auto encoding = encodeLogsTask(std::move(entries));
    const QString logs = co_await std::move(encoding);
    // Masking runs over the joined text, so the snapshot is covered too, and it comes before
    // either file is written.
    const QString text = redactSecrets(snapshot + QLatin1Char('\n') + logs);
    const QString temp = services->paths.tempFilePath();
    // Outside the try blocks: a failure to write the temporary file reaches the caller as an
    // exception, not as none.
    safeWriteAsString(temp, text);
    const QString name = logFileName();
    if (services->shell) {
        try {
            auto saving = services->shell->saveFileWithPath(temp, name);
            const std::optional<QString> chosen = co_await std::move(saving);
            if (chosen) co_return chosen;
        } catch (...) {
            // like a cancelled dialog
        }
    }
    // Covers a client without a shell and a dialog that threw. After a cancelled dialog the file
    // is already gone, and removing it again does no harm.
    QFile::remove(temp);
    const QString fallback = services->paths.downloadDirPath() + QLatin1Char('/') + name;
    try {
        safeWriteAsString(fallback, text);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return fallback;
}

} // namespace qv
