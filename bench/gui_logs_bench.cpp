// GUI-thread time of the logs page taking one 300 ms window of a core that logs 5,000 lines a second: the
// 1,500 appends to the bounded list (1,000 entries), then the page's copy, filter and model update with a
// shown list view taking the signals.

#include "base/fixed_list.h"
#include "base/state.h"
#include "models/list_states.h"
#include "views/logs/log_delegate.h"
#include "views/logs/logs_model.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <algorithm>

namespace {

struct Context {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::ViewContext ctx{{&state, &theme, &render}};
};

qv::Log line(int i) {
    qv::Log l;
    l.logLevel = i % 9 == 0 ? qv::LogLevel::warning : qv::LogLevel::debug;
    l.payload = QStringLiteral("[TCP] 127.0.0.1:%1 --> cdn%2.example.net:443 match DomainSuffix(example.net) "
                               "using Proxy[HK 01]")
                    .arg(30000 + i % 30000)
                    .arg(i % 97);
    l.dateTime = QStringLiteral("2024-03-05 14:07:09");
    return l;
}

void runWindows(benchmark::State& state, bool filtered) {
    Context c;
    qv::LogsModel model;
    qv::LogDelegate delegate(c.ctx);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(1040, 700);
    view.show();
    qv::FixedList<qv::Log> logs(1000);
    qv::LogsState page;
    if (filtered) page.query = QStringLiteral("cdn1");
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1500; ++i) {
            auto copy = logs.copyWith();
            copy.add(line(next++));
            logs = std::move(copy);
        }
        page.logs = logs.list();
        QList<qv::Log> shown = page.list();
        std::reverse(shown.begin(), shown.end());
        model.setLogs(std::move(shown));
    }
    state.counters["rows"] = model.rowCount();
}

void BM_LogsWindow(benchmark::State& state) {
    runWindows(state, false);
}
BENCHMARK(BM_LogsWindow)->Unit(benchmark::kMillisecond);

void BM_LogsWindowFiltered(benchmark::State& state) {
    runWindows(state, true);
}
BENCHMARK(BM_LogsWindowFiltered)->Unit(benchmark::kMillisecond);

} // namespace
