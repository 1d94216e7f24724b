// What reading a script's result costs the client, at the default limits: the time from the call to the
// parsed result and the client's own peak memory above what it held before (the runner is a process of its
// own), for the largest results allowed and for one past the bound.

#include "controller/javascript.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <fstream>
#include <string>

namespace {

using qv::Json;

// A field of /proc/self/status in kB.
long statusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// Forgets the peak resident size so far, so that the next peak is this run's.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

const Json kConfig = Json::parse(R"({"mixed-port": 7890, "proxies": [], "proxy-groups": [], "rules": []})");

void run(benchmark::State& st, const QString& script) {
    long peakKb = 0;
    std::string outcome = "read";
    for (auto _ : st) {
        st.PauseTiming();
        // What earlier runs freed goes back to the system first, so that this run's peak is its own.
        malloc_trim(0);
        const long before = statusKb("VmRSS");
        resetPeak();
        st.ResumeTiming();
        try {
            benchmark::DoNotOptimize(qv::evaluateScript(script, kConfig));
        } catch (const qv::ScriptError& e) {
            outcome = e.what();
        }
        st.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM") - before);
        st.ResumeTiming();
    }
    st.counters["client_peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    st.counters["bound_MB"] = static_cast<double>(qv::resultReadBytes({}) / (1024 * 1024));
    st.SetLabel(outcome);
}

// Rules as a large profile has them, as many as the engine's memory holds with their text: the largest
// result of real shape.
void BM_LargestRulesResult(benchmark::State& st) {
    run(st, QStringLiteral("function main(c) { for (let i = 0; i < %1; i++) "
                           "c.rules.push('DOMAIN-SUFFIX,host' + i + '.example.net,Proxy'); return c; }")
                .arg(st.range(0)));
}
BENCHMARK(BM_LargestRulesResult)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Empty objects in nested pairs of shared lists, the most tree for a byte of text: just under the bound
// (2^20 + 2^19 objects, about 8 MB of text) and past it (2^21, about 10 MB).
void BM_SharedResult(benchmark::State& st) {
    const QString pairs = QStringLiteral("(n) => { let r = [{}, {}]; for (let i = 0; i < n; i++) r = [r, r]; "
                                         "return r; }");
    run(st, st.range(0)
                ? QStringLiteral("const p = %1; function main(c) { c.big = p(20); return c; }").arg(pairs)
                : QStringLiteral("const p = %1; function main(c) { c.big = [p(19), p(18)]; return c; }")
                      .arg(pairs));
}
BENCHMARK(BM_SharedResult)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
