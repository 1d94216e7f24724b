// GUI-thread time of the connections list at 5,000 connections: applying one snapshot (diff by id and the
// model update, with a shown list view taking the signals), the same with the page's keyword and query
// filter in front, and one painted frame of the list while it scrolls.

#include "base/state.h"
#include "models/list_states.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connections_model.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>

namespace {

// Times GUI-thread work on a shown list of 5,000 generated connections. One helper builds a
// deterministic connection from an index, and a pair of snapshots is derived from it. The snapshot
// benchmarks load the first one untimed, then swap between the two so that every iteration gives
// the model a real difference to apply. The scroll benchmark keeps the data fixed and times only
// moving the scroll bar and rendering the viewport into an image.
struct Context {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::ViewContext ctx{{&state, &theme, &render}};
};

constexpr int kConnections = 5000;

// Everything derives from the index, so equal indices give equal ids across snapshots and
// different indices give different ones. Index 4999, for example, gets the address 10.0.19.135.
qv::TrackerInfo connection(int i) {
    qv::TrackerInfo t;
    t.id = QStringLiteral("%1-5f0e-4c1a-9b7d-%2")
               .arg(i, 8, 16, QLatin1Char('0'))
               .arg(i * 7919, 12, 10, QLatin1Char('0'));
    t.upload = 1000 + i * 13;
    t.download = 50'000 + i * 977;
    t.start = qv::DateTime::fromMicros(1'704'067'200'000'000LL + i * 1'000'000LL);
    t.metadata.network = i % 5 == 0 ? QStringLiteral("udp") : QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("host%1.example.com").arg(i % 400);
    t.metadata.destinationIP = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
    t.metadata.destinationPort = QStringLiteral("443");
    t.metadata.sourceIP = QStringLiteral("127.0.0.1");
    t.metadata.sourcePort = QString::number(30000 + i % 30000);
    t.metadata.process = QStringLiteral("process%1").arg(i % 40);
    t.chains = {QStringLiteral("Proxy"), QStringLiteral("Node %1").arg(i % 30)};
    t.rule = QStringLiteral("Match");
    return t;
}

// A snapshot and the next one a second later: a third of the connections moved bytes, 1 % closed and as
// many new ones opened at the end.
struct Snapshots {
    QList<qv::TrackerInfo> first, second;
    // The divisor must not be zero. With 3, rows 0, 3, 6 and so on gain bytes; with 1, every
    // surviving row does.
    Snapshots(int changedEvery) {
        for (int i = 0; i < kConnections; ++i)
            first.append(connection(i));
        for (int i = 0; i < kConnections; ++i) {
            // Drops 7, 107, up to 4907, which is 50 rows; the 50 appended below bring the count
            // back to 5,000.
            if (i % 100 == 7) continue;
            qv::TrackerInfo t = first[i];
            if (i % changedEvery == 0) t.download += 4096;
            second.append(t);
        }
        for (int i = 0; i < kConnections / 100; ++i)
            second.append(connection(kConnections + i));
    }
};

// The view is declared last and so destroyed first, while the model and delegate it points to
// without owning them still exist.
struct ShownList {
    Context c;
    qv::ConnectionsModel model;
    qv::ConnectionDelegate delegate{c.ctx, true};
    QListView view;
    ShownList() {
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(1040, 700);
        view.show();
    }
};

void runSnapshots(benchmark::State& state, int changedEvery, bool filter) {
    ShownList list;
    const Snapshots snaps(changedEvery);
    qv::TrackerInfosState page;
    page.keywords = {QStringLiteral("Proxy")};
    page.query = QStringLiteral("example");
    list.model.setConnections(snaps.first);
    // Handles the events pending from showing and filling the view before timing starts.
    QCoreApplication::processEvents();
    // Starts with the second snapshot because the first is already loaded. Going back restores the
    // dropped rows in their middle positions and removes the appended ones.
    bool flip = true;
    for (auto _ : state) {
        const QList<qv::TrackerInfo>& next = flip ? snaps.second : snaps.first;
        if (filter) {
            page.trackerInfos = next;
            list.model.setConnections(page.list());
        } else {
            list.model.setConnections(next);
        }
        flip = !flip;
    }
    state.counters["rows"] = list.model.rowCount();
}

void BM_ConnectionsSnapshot(benchmark::State& state) {
    runSnapshots(state, 3, false);
}
BENCHMARK(BM_ConnectionsSnapshot)->Unit(benchmark::kMillisecond);

void BM_ConnectionsSnapshotEveryRowChanged(benchmark::State& state) {
    runSnapshots(state, 1, false);
}
BENCHMARK(BM_ConnectionsSnapshotEveryRowChanged)->Unit(benchmark::kMillisecond);

void BM_ConnectionsSnapshotFiltered(benchmark::State& state) {
    runSnapshots(state, 3, true);
}
BENCHMARK(BM_ConnectionsSnapshotFiltered)->Unit(benchmark::kMillisecond);

void BM_ConnectionsScrollFrame(benchmark::State& state) {
    ShownList list;
    const Snapshots snaps(3);
    list.model.setConnections(snaps.first);
    QCoreApplication::processEvents();
    QWidget* viewport = list.view.viewport();
    QImage frame(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = list.view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Jumps 37 scroll bar units a frame (0, 37, 74), wrapping at the maximum.
        bar->setValue((step++ * 37) % bar->maximum());
        // Clears the previous frame, since rendering draws over whatever the image already holds.
        frame.fill(Qt::transparent);
        viewport->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ConnectionsScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
