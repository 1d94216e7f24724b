// The activity pages with thousands of seeded rows: connections (from a stand-in source), requests and logs
// (from the application's lists).

#include "checks/screen_checks.h"
#include "providers/state/app_state_activity.h"
#include "views/connection/connections_source.h"
#include "views/connection/connections_view.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QDateTime>

namespace activity_gallery {

using namespace qv;

// Makes rows by arithmetic on an index, so a given index yields the same fields on each run, apart
// from connection start times, which count back from the clock. seededConnection feeds two paths:
// SeededSource hands its rows to a ConnectionsView built here, while the requests entry stores
// them in a provider. The requests and logs entries both set their provider's value before they
// ask the frame for the routed screen, so the page is created over data already in place.
const QStringList kProcesses = {"firefox", "curl", "", "steam", "code", "Telegram"};
const QStringList kNodes = {"HK 01", "JP Tokyo 03", "US West", "SG 02", "DIRECT"};

TrackerInfo seededConnection(int i, qint64 now) {
    TrackerInfo t;
    t.id = QStringLiteral("c-%1").arg(i);
    // The cast widens i before the multiplication; in plain int, i * 104'729 would overflow from i
    // = 20'506. Index 1000 uploads 7'919'000 % 4'000'000 = 3'919'000.
    t.upload = qint64(i) * 7919 % 4'000'000;
    t.download = qint64(i) * 104'729 % 900'000'000;
    // Start times are in microseconds, and 60'000'000 of them make a minute. Index 185 starts 185
    // % 180 = 5 minutes ago, and no row is older than 179 minutes.
    t.start = DateTime::fromMicros(now - qint64(i % 180) * 60'000'000);
    t.metadata.network = i % 6 == 0 ? QStringLiteral("udp") : QStringLiteral("tcp");
    // Indexes 3, 10, 17 and so on keep the default host, leaving the destination IP as their only
    // address.
    if (i % 7 != 3) t.metadata.host = QStringLiteral("cdn%1.example.net").arg(i % 97);
    t.metadata.destinationIP = QStringLiteral("203.0.113.%1").arg(i % 250);
    // Uses the same test as the network above, so udp goes with port 53 and tcp with 443. Keep the
    // two in step.
    t.metadata.destinationPort = i % 6 == 0 ? QStringLiteral("53") : QStringLiteral("443");
    t.metadata.process = kProcesses[i % kProcesses.size()];
    t.metadata.uid = i % 5 == 0 ? 1000 : 0;
    t.chains = {QStringLiteral("Proxy"), kNodes[i % kNodes.size()]};
    // Gives every fourth row a longer chain: index 4 ends up as Streaming, Proxy, DIRECT.
    if (i % 4 == 0) t.chains.prepend(QStringLiteral("Streaming"));
    t.rule = QStringLiteral("DomainSuffix");
    t.rulePayload = QStringLiteral("example.net");
    return t;
}

// Each fetch builds the list anew from the current time, so ages stay constant between fetches
// while start times move on. Closing changes nothing, and a closed row is back in the next fetch.
class SeededSource : public ConnectionsSource {
public:
    QCoro::Task<std::optional<QList<TrackerInfo>>> getConnections() override {
        const qint64 now = DateTime::now().micros;
        QList<TrackerInfo> list;
        for (int i = 0; i < 3000; ++i)
            list.append(seededConnection(i, now));
        co_return list;
    }
    QCoro::Task<void> closeConnection(QString) override { co_return; }
    QCoro::Task<void> closeConnections() override { co_return; }
};

// Over the seeded source, which the registered screen (over the core's) does not take.
QWidget* seededConnections(ScreenFrame& f) {
    auto* view = new ConnectionsView(f.ctx, std::make_shared<SeededSource>(), f.window);
    view->resize(f.window->size());
    view->show();
    // The first fetch follows the first drawn frame.
    view->grab();
    return view;
}

ScreenRegistration connections(QStringLiteral("connections_view"), routes::kConnections, seededConnections);

ScreenRegistration requests(QStringLiteral("requests_view"), routes::kRequests, [](ScreenFrame& f) {
    const qint64 now = DateTime::now().micros;
    // The loop adds 2000 rows to a list constructed with 1000, so it runs well past that number.
    FixedList<TrackerInfo> list(1000);
    for (int i = 0; i < 2000; ++i)
        list.add(seededConnection(i, now));
    f.ctx.state().notifier(requestsProvider).setValue(list);
    return f.screen(routes::kRequests);
});

ScreenRegistration logs(QStringLiteral("logs_view"), routes::kLogs, [](ScreenFrame& f) -> QWidget* {
    const QList<std::pair<LogLevel, QString>> lines = {
        {LogLevel::info, "[TCP] 127.0.0.1:50412 --> cdn12.example.net:443 match DomainSuffix(example.net) "
                         "using Proxy[HK 01]"},
        {LogLevel::debug, "[DNS] cdn3.example.net --> 203.0.113.7"},
        {LogLevel::warning, "[TCP] dial Proxy (match Match/) 127.0.0.1:50431 --> api.example.org:443 error: "
                            "connect failed: i/o timeout"},
        {LogLevel::error, "[Provider] pull error: Get \"https://sub.example.com/s?token=***\": EOF"},
        {LogLevel::info, "Start initial configuration in progress"},
    };
    FixedList<Log> list(1000);
    for (int i = 0; i < 1500; ++i) {
        // Cycles through the five samples; row 7 takes lines[2], the warning.
        const auto& [level, text] = lines[i % lines.size()];
        Log l;
        l.logLevel = level;
        l.payload = text;
        // Counts from a fixed second rather than the clock, one second per row, so the last row is
        // 24 min 59 s after the first.
        l.dateTime = QDateTime::fromSecsSinceEpoch(1'734'400'000 + i).toString("yyyy-MM-dd HH:mm:ss");
        list.add(l);
    }
    f.ctx.state().notifier(logsProvider).setValue(list);
    QStringList texts;
    // The five distinct texts are enough here, because each of the 1500 rows repeats one of them.
    for (const auto& [level, text] : lines)
        texts << text;
    declareSampleData(f.window, texts); // the core's log lines
    return f.screen(routes::kLogs);
});

} // namespace activity_gallery
