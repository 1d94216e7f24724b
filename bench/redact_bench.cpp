// The shared masker over the two kinds of line that cost it most: ordinary log lines of the core, and a line
// dense with "scheme://" starts, where every start could begin a URL's user information. The figure to read
// is s_per_byte (the time a byte of input costs).

#include "redact/redact.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string denseSchemeLine(size_t bytes) {
    std::string line;
    while (line.size() < bytes)
        line += "a://";
    return line;
}

std::string ordinaryLogLines(size_t bytes) {
    static const char* const kLines[] = {
        R"(time="2026-12-17T22:08:12.345Z" level=info msg="[TCP] 127.0.0.1:50412 --> www.example.com:443 match DomainSuffix(example.com) using Proxy[HK-01]")",
        R"(time="2026-12-17T22:08:12.346Z" level=debug msg="[DNS] resolve api.example.net A from https://1.1.1.1/dns-query took 23ms")",
        R"(time="2026-12-17T22:08:12.347Z" level=warning msg="[Provider] sub pull error: Get \"https://p.example/api/v1/client/subscribe?token=abcdef123456&flag=clash\": context deadline exceeded")",
        R"(time="2026-12-17T22:08:12.348Z" level=info msg="[UDP] 127.0.0.1:60000 --> 8.8.8.8:53 match GeoIP(US) using DIRECT")",
    };
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += kLines[i % 4];
        text += '\n';
    }
    return text;
}

void runOver(benchmark::State& state, const std::string& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::redact::redactSecrets(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["s_per_byte"] = benchmark::Counter(
        double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RedactDenseSchemeStarts(benchmark::State& state) {
    runOver(state, denseSchemeLine(size_t(state.range(0))));
}
BENCHMARK(BM_RedactDenseSchemeStarts)->Arg(100 * 1024)->Unit(benchmark::kMillisecond);

void BM_RedactOrdinaryLogLines(benchmark::State& state) {
    runOver(state, ordinaryLogLines(size_t(state.range(0))));
}
BENCHMARK(BM_RedactOrdinaryLogLines)->Arg(100 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
