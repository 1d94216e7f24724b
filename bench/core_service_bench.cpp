// Requests through the core request service and the facade: a round trip to the stand-in core, and a
// getConnections reply of 5,000 connections (about 2 MB of JSON) with the longest stall it causes on the
// user-interface thread.

#include "bench_support.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "packages/kelm_api.h"

#include "core_pipe/core_pipe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Runs a task to its end on this thread's event loop.
template <typename T> T drive(QCoro::Task<T> task) {
    // The result travels through an optional, so T can't be void; a task without a value has to be
    // wrapped in one that returns something, as main does for init.
    QEventLoop loop;
    std::optional<T> result;
    // Named so that the closure outlives the suspended coroutine that reaches its captures.
    auto driverBody = [&]() -> QCoro::Task<void> {
        result.emplace(co_await task);
        loop.quit();
    };
    auto driver = driverBody();
    // A task that finishes without suspending has already filled the result, and its quit() came
    // before the loop ran and had no effect. Entering the loop then would wait with nothing left
    // to end it.
    if (!result) loop.exec();
    return std::move(*result);
}

// Plays the core on a thread of its own: answers every request with the same long getConnections reply.
class FakeCore : public QObject {
public:
    explicit FakeCore(std::string connections) : connections_(std::move(connections)) {}
    void open(const QString& pipeName) {
        // The socket is created here and not in the constructor, because open() runs on the worker
        // thread and a socket has to be used on the thread it belongs to.
        socket_ = new QLocalSocket(this);
        connect(socket_, &QLocalSocket::readyRead, this, [this] {
            reader_.feed(socket_->readAll());
            // Requests can arrive joined together or cut apart, so each whole frame is answered
            // and the rest stays in the reader.
            while (auto frame = reader_.next()) {
                const auto request = nlohmann::json::parse(frame->payload.toStdString());
                // The method and id are copied from the request so that the reply can be matched
                // to it. The data is a string holding JSON text, not a nested object, so it is
                // escaped here and the receiver has a second parse to do.
                const nlohmann::json reply = {{"method", request["method"]},
                                              {"data", connections_},
                                              {"id", request["id"]},
                                              {"code", 0}};
                socket_->write(qv::pipe::encodeFrame(qv::pipe::FrameType::data,
                                                     QByteArray::fromStdString(reply.dump())));
            }
        });
        socket_->connectToServer(qv::pipe::pipeNameToLocalPath(pipeName));
    }

private:
    std::string connections_;
    QLocalSocket* socket_ = nullptr;
    qv::pipe::FrameReader reader_;
};

// Builds the JSON text once, with values that differ from entry to entry. The byte counts are int
// products: at 5000 entries the largest is 4096 * 4999 = 20,475,904, and a count above 524,288
// would overflow.
std::string connectionsText(int count) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        // The number starts at twelve digits, so every id has the same length: entry 0 ends in
        // 100000000000 and entry 4999 in 100000004999.
        list.push_back({{"id", "3f1c9a52-7d4e-4b8a-9c1e-" + std::to_string(100000000000 + i)},
                        {"upload", 1024 * i},
                        {"download", 4096 * i},
                        {"start", "2024-03-05T14:07:09.123456789+08:00"},
                        {"metadata",
                         {{"network", "tcp"},
                          {"type", "HTTP Connect"},
                          {"sourceIP", "127.0.0.1"},
                          {"destinationIP", "93.184.216.34"},
                          {"sourcePort", std::to_string(50000 + i % 10000)},
                          {"destinationPort", "443"},
                          {"host", "host" + std::to_string(i) + ".example.test"},
                          {"dnsMode", "normal"},
                          {"process", "browser.exe"},
                          {"processPath", "C:\\Program Files\\Browser\\browser.exe"},
                          {"specialProxy", ""}}},
                        {"chains", {"DIRECT"}},
                        {"rule", "Match"},
                        {"rulePayload", ""}});
    }
    return nlohmann::json{{"downloadTotal", 0}, {"uploadTotal", 0}, {"connections", list}, {"memory", 0}}
        .dump();
}

// Shared by main and both benchmarks. The controller is declared after the service, so it is
// destroyed first.
std::shared_ptr<qv::CoreService> g_service;
std::unique_ptr<qv::CoreController> g_controller;

void BM_ServiceRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        const std::optional<qv::CoreReply> reply = drive(g_service->_invoke(qv::ActionMethod::getIsInit));
        if (!reply) {
            state.SkipWithError("no reply from the core");
            break;
        }
    }
}
BENCHMARK(BM_ServiceRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LargeConnectionsReply(benchmark::State& state) {
    // The library calls this function again for every repetition; the statics make the swap of
    // cores and the building of the text happen once.
    static QThread* thread = nullptr;
    static std::string text = connectionsText(5000);
    if (!thread) {
        // The stand-in core goes; this thread's fake one takes its place on the pipe.
        drive(g_controller->shutdown(true));
        // The fake core connects from a thread of this process, so the peer's process id is the
        // benchmark's own.
        qv::KelmLib::trustCorePid(QCoreApplication::applicationPid());
        thread = new QThread;
        auto* fake = new FakeCore(text);
        // Moved before the thread starts, and without a parent, since an object with a parent
        // can't change threads.
        fake->moveToThread(thread);
        thread->start();
        const QString name = g_service->transport().pipeName();
        // With fake as the context the call is queued to its thread, so the socket is created
        // there. The name is read beforehand on this thread and copied into the closure.
        QMetaObject::invokeMethod(fake, [fake, name] { fake->open(name); });
        if (!qvbench::spinUntil([] { return g_controller->isCompleted(); }, 10000)) {
            state.SkipWithError("the fake core did not connect");
            return;
        }
    }
    // The user-interface thread's longest pause between two 1 ms ticks while the reply is handled.
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Ticks come about every millisecond while the event loop is free. If handling the reply
    // blocks the thread for 12 ms, the next tick is late by that much and the elapsed time shows
    // it.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    size_t connections = 0;
    for (auto _ : state) {
        // Restarted for each request, so the time spent between iterations isn't taken for a
        // pause.
        sinceTick.start();
        ticker.start(1);
        // drive() runs the event loop on this thread, and that is what lets the ticker fire while
        // the reply is awaited.
        auto list = drive(g_controller->getConnections());
        ticker.stop();
        connections = list ? size_t(list->size()) : 0;
        if (connections != 5000) {
            state.SkipWithError("the reply did not come through whole");
            break;
        }
        // Dropping a list is the work of whoever holds it, not of the decoding: it happens outside the
        // window.
        state.PauseTiming();
        list.reset();
        // Objects waiting for deleteLater are deleted now; otherwise their destruction would fall
        // into the next iteration's timed event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["reply_bytes"] = double(text.size());
    state.counters["gui_longest_pause_ms"] = double(longestNs) / 1e6;
}
// Twenty replies in each of three repetitions; the longest pause is kept separately for each
// repetition.
BENCHMARK(BM_LargeConnectionsReply)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // init() is wrapped in a coroutine returning bool because drive() needs a value to hand back.
    // The lambda captures nothing, so its closure may vanish while the coroutine is suspended.
    drive([]() -> QCoro::Task<bool> {
        co_await qv::KelmLib::init();
        co_return true;
    }());
    qv::CoreServiceOptions options;
    options.pipeName = QString::fromLatin1(qv::pipe::kPipePrefix) +
                       QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
    options.corePath = QCoreApplication::applicationDirPath() + "/QuorvelCore";
    g_service = qv::CoreService::create(options);
    g_controller = std::make_unique<qv::CoreController>(g_service);
    drive(g_controller->preload());
    // The benchmarks send requests at once, so the core has to be connected before they start.
    if (!qvbench::spinUntil([] { return g_controller->isCompleted(); }, 10000)) {
        std::fprintf(stderr, "the stand-in core did not connect\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Run while the application object and its event loop still exist, not left to the destruction
    // of the globals.
    drive(g_controller->destroy());
    return 0;
}
