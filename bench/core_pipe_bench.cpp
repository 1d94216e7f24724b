// A request and its reply between the client's bridge and the stand-in core over the local socket.

#include "bench_support.h"
#include "packages/kelm_api.h"

#include "core_pipe/core_pipe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Shared by main, which fills it, and the benchmark, which reads it through g_link. Members are
// destroyed in reverse order, so this reference to the stream goes before the process.
struct Link {
    QProcess core;
    std::shared_ptr<qv::IpcFrameStream> stream;
    int replies = 0;
    bool connected = false;
};
Link* g_link = nullptr;

void BM_RoundTrip(benchmark::State& state) {
    const QByteArray request = R"({"method":"getIsInit","data":null,"id":"getIsInit#1"})";
    for (auto _ : state) {
        // Counted before the send, so a reply that arrives while the send is still awaited is not
        // missed. Replies are not matched by id; one more data frame ends the wait, which holds
        // because one request is out at a time.
        const int before = g_link->replies;
        QCoro::waitFor(qv::KelmLib::api().sendIpcMessage(request));
        if (!qvbench::spinUntil([&] { return g_link->replies > before; }, 5000)) {
            state.SkipWithError("no reply from the core");
            break;
        }
    }
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoro::waitFor(qv::KelmLib::init());
    Link link;
    g_link = &link;
    // A random number below 2^30 in base 36, at most six characters, keeps runs at the same time
    // from sharing a pipe name.
    const QString name = QString::fromLatin1(qv::pipe::kPipePrefix) +
                         QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
    link.stream = qv::KelmLib::api().restartIpcServer(name);
    QObject::connect(link.stream.get(), &qv::IpcFrameStream::frame, link.stream.get(),
                     [&](const QByteArray& f) {
                         // The first byte of a frame is its type; data frames count as replies,
                         // and the connected frame ends the wait in main.
                         if (quint8(f.at(0)) == quint8(qv::pipe::FrameType::connected)) link.connected = true;
                         if (quint8(f.at(0)) == quint8(qv::pipe::FrameType::data)) ++link.replies;
                     });
    link.core.start(QCoreApplication::applicationDirPath() + "/QuorvelCore", {name});
    if (!link.core.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start QuorvelCore beside this program\n");
        return 1;
    }
    // The process id exists only once the core has started, hence after waitForStarted.
    qv::KelmLib::trustCorePid(link.core.processId());
    if (!qvbench::spinUntil([&] { return link.connected; }, 10000)) {
        std::fprintf(stderr, "the core did not connect\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(qv::KelmLib::api().stopIpcServer());
    link.core.waitForFinished(5000);
    return 0;
}
