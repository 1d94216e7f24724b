// Reading and writing a record-heavy JSON document: the default client settings repeated to about 1 MB.
#include "models/config.h"
#include "models/record_json.h"

#include <benchmark/benchmark.h>

namespace {

// Measures the two directions of the settings' JSON path over the same number of records. A
// default Config is dumped once for its size, and the array gets as many copies as fit the target,
// at least one; the added byte per record stands for the separating comma. The read benchmark
// parses that text and converts each element back, while the write benchmark starts from Config
// objects and ends at text.
std::string settingsDocument(size_t targetBytes, size_t* count) {
    const qv::Json one = qv::Config{}.toJson();
    const size_t each = qv::json::dump(one).size() + 1;
    const size_t n = std::max<size_t>(1, targetBytes / each);
    qv::Json doc = qv::Json::array();
    for (size_t i = 0; i < n; ++i)
        doc.push_back(one);
    *count = n;
    return qv::json::dump(doc);
}

void BM_ReadSettings1MB(benchmark::State& state) {
    size_t n = 0;
    const std::string text = settingsDocument(1 << 20, &n);
    for (auto _ : state) {
        const qv::Json doc = qv::json::parse(text);
        size_t read = 0;
        for (const auto& item : doc) {
            benchmark::DoNotOptimize(qv::Config::fromJson(item));
            ++read;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadSettings1MB)->Unit(benchmark::kMillisecond);

void BM_WriteSettings1MB(benchmark::State& state) {
    size_t n = 0;
    // Called for the count alone; the returned text is dropped.
    settingsDocument(1 << 20, &n);
    const QList<qv::Config> configs(static_cast<qsizetype>(n));
    size_t bytes = 0;
    for (auto _ : state) {
        qv::Json doc = qv::Json::array();
        for (const auto& c : configs)
            doc.push_back(c.toJson());
        const std::string text = qv::json::dump(doc);
        // Kept outside the loop because the rate below needs the size of one pass.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteSettings1MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
