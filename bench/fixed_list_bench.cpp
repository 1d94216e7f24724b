// Appending log lines to a bounded in-app list: the bounded list alone, the list held by a notifier with one
// watcher, and the whole client-log path (prefix, masking, time stamp, list, watcher).

#include "base/fixed_list.h"
#include "base/state.h"
#include "bench_support.h"
#include "models/core_payloads.h"
#include "models/print.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// A hundred times the 1000 the lists are built with, so nearly all appends happen after that
// number has been passed.
constexpr int kLines = 100'000;

class BenchLogs : public AutoDisposeNotifierMixin<FixedList<Log>> {
public:
    FixedList<Log> build() override { return FixedList<Log>(1000); }
    void add(const Log& entry) {
        // Entries that arrive when the notifier is no longer mounted are dropped.
        if (!mounted()) return;
        // The current list is copied, extended and put back through setValue, not changed in
        // place, so the container sees a new value for every line and can tell the watchers.
        auto next = value().copyWith();
        next.add(entry);
        setValue(std::move(next));
    }
};
const NotifierProvider<BenchLogs> benchLogsProvider{"benchLogsProvider", Lifetime::wholeRun};

// Built once, so making the text and the time stamp costs nothing inside the first two benchmarks.
const Log sample{LogLevel::info, QStringLiteral("[APP] apply profile 1712345678901 with 3 overrides"),
                 QStringLiteral("2024-03-05 14:07:09")};

void BM_FixedListAppend(benchmark::State& state) {
    for (auto _ : state) {
        FixedList<Log> logs(1000);
        for (int i = 0; i < kLines; ++i) {
            // The same copy, add and replace as in BenchLogs::add, without the notifier; the
            // difference between the two benchmarks is the cost of publishing.
            FixedList<Log> next = logs.copyWith();
            next.add(sample);
            logs = std::move(next);
        }
        benchmark::DoNotOptimize(logs.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FixedListAppend)->Unit(benchmark::kMillisecond);

void BM_NotifierAppendWithWatcher(benchmark::State& state) {
    for (auto _ : state) {
        // A new container for each iteration starts the list empty again.
        StateContainer container;
        qsizetype seen = 0;
        auto watch = container.listen(benchLogsProvider, [&](const FixedList<Log>& l) { seen = l.size(); });
        auto& logs = container.notifier(benchLogsProvider);
        for (int i = 0; i < kLines; ++i)
            logs.add(sample);
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_NotifierAppendWithWatcher)->Unit(benchmark::kMillisecond);

void BM_ClientLogToInAppList(benchmark::State& state) {
    // Turns off the quorvel.app logging category, so its output isn't part of the time. The
    // setting holds for the rest of the process.
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.app=false"));
    for (auto _ : state) {
        StateContainer container;
        qsizetype seen = 0;
        auto watch = container.listen(benchLogsProvider, [&](const FixedList<Log>& l) { seen = l.size(); });
        auto& logs = container.notifier(benchLogsProvider);
        // The closure refers to a notifier owned by this iteration's container, so it must be
        // detached before the container is destroyed at the end of the iteration.
        commonPrint().attach([&logs](const Log& entry) { logs.add(entry); });
        for (int i = 0; i < kLines; ++i)
            commonPrint().log(QStringLiteral("apply profile 1712345678901"));
        commonPrint().detach();
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ClientLogToInAppList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return qvbench::runWithCoreApplication(argc, argv);
}
