// Hot paths of the model: building the shown groups from a getProxies reply, reading and printing rule lines,
// and filtering the connections list.

#include "models/core_payloads.h"
#include "models/list_states.h"
#include "models/record_json.h"
#include "models/rule.h"

#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// A getProxies reply: `proxies` proxies, `groups` selector groups of `perGroup` members each.
ProxiesData proxiesReply(int proxies, int groups, int perGroup) {
    Json map = Json::object();
    Json all = Json::array();
    for (int g = 0; g < groups; ++g) {
        const std::string name = "Group " + std::to_string(g);
        Json members = Json::array();
        for (int m = 0; m < perGroup; ++m)
            members.push_back("Node " + std::to_string((g * perGroup + m) % proxies));
        map[name] = {{"name", name},
                     {"type", g % 2 ? "URLTest" : "Selector"},
                     {"all", members},
                     {"now", members.empty() ? "" : members[0]},
                     {"hidden", false},
                     {"icon", ""},
                     {"history", Json::array()}};
        all.push_back(name);
    }
    for (int p = 0; p < proxies; ++p) {
        const std::string name = "Node " + std::to_string(p);
        map[name] = {{"name", name}, {"type", "Shadowsocks"}, {"udp", true}, {"history", Json::array()}};
        all.push_back(name);
    }
    return ProxiesData::fromJson(Json{{"proxies", map}, {"all", all}});
}

void BM_ProxiesToGroups(benchmark::State& state) {
    const ProxiesData data = proxiesReply(5000, 50, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(data.toGroups());
}
// 100 members per group (every proxy in one group), and every proxy in every group.
BENCHMARK(BM_ProxiesToGroups)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

QStringList ruleLines(int count) {
    QStringList payload;
    const QString dir = QStringLiteral(QUORVEL_FIXTURES_DIR "/rule-providers/");
    for (const char* file : {"gfw.txt", "proxy.txt", "cncidr.txt"}) {
        QFile f(dir + QLatin1String(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const bool cidr = QLatin1String(file) == QLatin1String("cncidr.txt");
        for (const QByteArray& raw : f.readAll().split('\n')) {
            QString entry = QString::fromUtf8(raw).trimmed();
            if (!entry.startsWith(QLatin1String("- "))) continue;
            entry = entry.mid(2).remove(QLatin1Char('\''));
            if (cidr)
                payload.append(QStringLiteral("IP-CIDR,%1,DIRECT,no-resolve").arg(entry));
            else
                payload.append(QStringLiteral("DOMAIN-SUFFIX,%1,PROXY")
                                   .arg(entry.startsWith("+.") ? entry.mid(2) : entry));
        }
    }
    if (payload.isEmpty()) // without the fixtures, lines of the same shapes
        for (int i = 0; i < 1000; ++i)
            payload.append(QStringLiteral("DOMAIN-SUFFIX,site%1.example,PROXY").arg(i));
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(payload.at(i % payload.size()));
    lines[count / 2] = QStringLiteral("AND,((DOMAIN,baidu.com),(NETWORK,UDP)),DIRECT");
    return lines;
}

void BM_RulesParseAndPrint(benchmark::State& state) {
    const QStringList lines = ruleLines(50000);
    const bool freshIds = state.range(0) != 0;
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString& line : lines) {
            const Rule r = freshIds ? Rule::parse(line) : Rule::parse(line, RuleId(1));
            total += r.rawValue().size();
        }
        benchmark::DoNotOptimize(total);
    }
}
// With given ids, and with a fresh id per line as a profile read gives them (the id generator hands out at
// most 4096 per millisecond, so 50,000 fresh ids cost at least 12 ms of waiting on the clock by themselves).
BENCHMARK(BM_RulesParseAndPrint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FilterConnections(benchmark::State& state) {
    TrackerInfosState s;
    for (int i = 0; i < 5000; ++i) {
        TrackerInfo t;
        t.id = QString::number(i);
        t.metadata.network = i % 3 ? QStringLiteral("tcp") : QStringLiteral("udp");
        t.metadata.host = QStringLiteral("host%1.example.com").arg(i);
        t.metadata.destinationIP = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        t.metadata.process = QStringLiteral("Process%1.exe").arg(i % 40);
        t.chains = {QStringLiteral("Node %1").arg(i % 100), QStringLiteral("Proxy")};
        s.trackerInfos.append(t);
    }
    s.query = QStringLiteral("Example.COM");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.list());
}
BENCHMARK(BM_FilterConnections)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
