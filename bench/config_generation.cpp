// Generation of "config.yaml", override scripts and group sorting on profiles of real size.

#include "controller/compute.h"
#include "controller/compute_config.h"
#include "controller/javascript.h"
#include "models/record_json.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <QFile>
#include <QLoggingCategory>

#include <fstream>

namespace {

using qv::Json;

const std::string kFixtures = QUORVEL_FIXTURES_DIR;

// prefix, the number, suffix.
std::string named(std::string_view prefix, long long n, std::string_view suffix = {}) {
    std::string out(prefix);
    out.append(std::to_string(n)).append(suffix);
    return out;
}

// The core's reading of YAML, closely enough for timing: quoted scalars are texts, plain ones typed.
Json fromYaml(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Scalar: {
        const std::string& s = node.Scalar();
        if (node.Tag() == "!") return s;
        if (s == "true" || s == "false") return s == "true";
        if (s == "null" || s == "~") return nullptr;
        char* end = nullptr;
        const long long i = std::strtoll(s.c_str(), &end, 10);
        if (!s.empty() && *end == '\0') return i;
        return s;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node)
            out.push_back(fromYaml(item));
        return out;
    }
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& kv : node)
            out[kv.first.Scalar()] = fromYaml(kv.second);
        return out;
    }
    default:
        return nullptr;
    }
}

// Entries of a rule-provider payload file, or none when the fixtures are absent.
std::vector<std::string> payload(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(kFixtures + "/rule-providers/" + file);
    if (!in) return out;
    for (const auto& entry : YAML::Load(in)["payload"])
        out.push_back(entry.as<std::string>());
    return out;
}

// 10,000 rules from the real lists, 2,000 proxies, 100 groups of 20 members, providers and a sniffer.
Json largeProfile() {
    Json p = Json::object();
    p["mixed-port"] = 7890;
    p["mode"] = "rule";
    Json proxies = Json::array();
    for (int i = 0; i < 2000; ++i) {
        proxies.push_back({{"name", named("node-", i, " 🇭🇰 香港")},
                           {"type", i % 2 ? "ss" : "trojan"},
                           {"server", named("s", i, ".example.net")},
                           {"port", 443 + i % 100},
                           {"cipher", "aes-128-gcm"},
                           {"password", named("pw-", i)},
                           {"udp", true},
                           {"ws-opts", {{"path", "/ws"}, {"headers", {{"Host", "cdn.example.net"}}}}}});
    }
    p["proxies"] = proxies;
    Json groups = Json::array();
    for (int g = 0; g < 100; ++g) {
        Json members = Json::array();
        for (int m = 0; m < 20; ++m)
            members.push_back(proxies[static_cast<size_t>((g * 20 + m) % 2000)]["name"]);
        groups.push_back({{"name", named("group-", g)},
                          {"type", g % 3 ? "select" : "url-test"},
                          {"proxies", members},
                          {"url", "https://cp.example.com/generate_204"},
                          {"interval", 300}});
    }
    p["proxy-groups"] = groups;
    p["rule-providers"] = {
        {"gfw", {{"type", "http"}, {"behavior", "domain"}, {"url", "https://r.example/gfw.txt"}}}};
    p["sniffer"] = {{"enable", true}, {"sniff", {{"HTTP", {{"ports", {80, "8080-8880"}}}}}}};
    Json rules = Json::array();
    const auto gfw = payload("gfw.txt");
    const auto cidr = payload("cncidr.txt");
    const auto domains = payload("proxy.txt");
    auto pick = [](const std::vector<std::string>& list, size_t i, const std::string& fallback) {
        return list.empty() ? named(fallback, static_cast<long long>(i)) : list[i % list.size()];
    };
    for (size_t i = 0; i < 9999; ++i) {
        if (i % 3 == 0)
            rules.push_back("DOMAIN-SUFFIX," + pick(gfw, i, "gfw.example") +
                            named(",group-", static_cast<long long>(i % 100)));
        else if (i % 3 == 1)
            rules.push_back("IP-CIDR," + pick(cidr, i, "10.0.0.") + ",DIRECT,no-resolve");
        else
            rules.push_back("DOMAIN," + pick(domains, i, "proxy.example") + ",group-1");
    }
    rules.push_back("MATCH,group-0");
    p["rules"] = rules;
    return p;
}

qv::MakeRealProfileState stateFor(Json raw) {
    qv::MakeRealProfileState s;
    s.profilesPath = "/home/u/profiles";
    s.profileId = qv::ProfileId(1);
    s.rawConfig = std::move(raw);
    s.realPatchConfig = qv::defaultPatchClashConfig();
    s.realPatchConfig.tun = qv::getRealTun(s.realPatchConfig.tun, qv::RouteMode::config);
    s.defaultUA = "bench";
    for (int i = 0; i < 20; ++i)
        s.addedRules.append(
            qv::Rule::parse(QString("DOMAIN,added%1.example,MATCH").arg(i), qv::RuleId(i + 1)));
    return s;
}

void BM_GenerateLargeProfile(benchmark::State& st) {
    const qv::MakeRealProfileState state = stateFor(largeProfile());
    size_t bytes = 0;
    for (auto _ : st) {
        const auto out = qv::makeRealProfile(state); // the copy of the input is part of a worker's work
        bytes = static_cast<size_t>(out.a.size());
        benchmark::DoNotOptimize(out.b);
    }
    st.counters["yaml_chars"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GenerateLargeProfile)->Unit(benchmark::kMillisecond);

void BM_GenerateReferenceProfile(benchmark::State& st) {
    std::ifstream in(kFixtures + "/core-reference-config.yaml");
    if (!in) {
        st.SkipWithError("shared fixtures are absent");
        return;
    }
    const qv::MakeRealProfileState state = stateFor(fromYaml(YAML::Load(in)));
    for (auto _ : st)
        benchmark::DoNotOptimize(qv::makeRealProfile(state).b);
}
BENCHMARK(BM_GenerateReferenceProfile)->Unit(benchmark::kMillisecond);

// From the call to the parsed result: each evaluation starts a script runner child process of its own, so the
// figure includes that process's start, the JSON over its socket both ways and the client's parse.
void BM_IdentityScriptOn2MBProfile(benchmark::State& st) {
    Json profile = largeProfile();
    // Grown to about 2 MB of JSON with more proxies.
    Json& proxies = profile["proxies"];
    for (int i = 0; profile.dump().size() < 2'000'000; ++i) {
        for (int k = 0; k < 500; ++k) {
            Json more = proxies[static_cast<size_t>(k)];
            more["name"] = named(named("extra-", i, "-"), k);
            proxies.push_back(std::move(more));
        }
    }
    const QString script = "function main(config) { return config; }";
    for (auto _ : st) {
        st.PauseTiming(); // the caller hands its own configuration over; copying it is not part of the work
        Json input = profile;
        st.ResumeTiming();
        benchmark::DoNotOptimize(qv::evaluateScript(script, std::move(input)));
    }
    st.counters["json_bytes"] = static_cast<double>(profile.dump().size());
}
BENCHMARK(BM_IdentityScriptOn2MBProfile)->Unit(benchmark::kMillisecond);

void BM_SortByDelay(benchmark::State& st) {
    // 5,000 proxies in 50 groups of 100, each group also holding a nested group; delays for most proxies.
    qv::ComputeGroupsState s;
    s.sortType = qv::ProxiesSortType::delay;
    s.defaultTestUrl = "https://cp.example.com/generate_204";
    Json proxies = Json::object();
    qv::OrderedMap<QString, std::optional<qint64>> measured;
    for (int i = 0; i < 5000; ++i) {
        const std::string name = named("node-", i);
        proxies[name] = {{"name", name}, {"type", "Shadowsocks"}};
        if (i % 7) measured.insert(QString::fromStdString(name), i % 11 == 0 ? -1 : (i * 37) % 900 + 1);
    }
    for (int g = 0; g < 50; ++g) {
        const std::string name = named("group-", g);
        Json members = Json::array();
        if (g > 0) members.push_back(named("group-", g - 1));
        for (int m = 0; m < 100; ++m)
            members.push_back(named("node-", g * 100 + m));
        proxies[name] = {{"name", name},
                         {"type", g % 2 ? "Selector" : "URLTest"},
                         {"all", members},
                         {"now", named("node-", g * 100)}};
        s.proxiesData.all.append(QString::fromStdString(name));
    }
    s.proxiesData.proxies = proxies;
    s.delayMap.insert(s.defaultTestUrl, measured);
    const QList<qv::Group> groups = s.proxiesData.toGroups();
    for (auto _ : st)
        benchmark::DoNotOptimize(
            qv::computeSort(s.defaultTestUrl, s.delayMap, groups, s.selectedMap, qv::ProxiesSortType::delay));
}
BENCHMARK(BM_SortByDelay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The fixture's provider path leaves the home directory, so each generation warns of it again; the tests
    // check that warning, and thousands of copies here would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.config.warning=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
