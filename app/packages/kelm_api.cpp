/*
 * Runs a pipe server worker on a thread of its own and offers the client coroutine operations and
 * a frame stream over it. Operations such as sending and stopping are posted to that thread and
 * awaited through futures, while frames and errors come back as signals and reach only the stream
 * of the current generation. The trust settings are shared between the threads under one mutex.
 * KelmLib::init() comes before the operations; the trust setters may run earlier, since they
 * create the bridge themselves.
 */
#include "packages/kelm_api.h"

#include "models/error.h"
#include "packages/kelm_api_worker.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>

namespace qv {
namespace {

// The bridge: its thread, its worker and the stream of the current server run.
class Bridge : public QObject {
public:
    Bridge() {
        thread_.setObjectName(QStringLiteral("kelm_api"));
        // Created without a parent, because moveToThread refuses an object that has one; the
        // destructor therefore deletes it by hand.
        worker_ = new KelmApiWorker(trustLock_, trust_);
        worker_->moveToThread(&thread_);
        // With this as the context, a signal emitted on the bridge thread is queued to the thread
        // that made the Bridge, so the handler reads stream_ and generation_ there and they need
        // no lock.
        connect(worker_, &KelmApiWorker::frame, this, [this](quint64 generation, const QByteArray& f) {
            if (auto s = current(generation)) emit s->frame(f);
        });
        connect(worker_, &KelmApiWorker::streamError, this, [this](quint64 generation, const QString& text) {
            if (auto s = current(generation)) emit s->error(text);
        });
        thread_.start();
    }

    ~Bridge() override {
        // The worker is stopped and deleted on its own thread while that thread's event loop still
        // runs. The call blocks until this is done, so it would deadlock if made from the bridge
        // thread.
        QMetaObject::invokeMethod(
            worker_,
            [w = worker_] {
                w->stop();
                delete w;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait(2000);
    }

    // Runs fn on the bridge thread; its result (or exception) comes back through the future.
    template <typename T, typename Fn> QFuture<T> post(KelmOp op, Fn fn) {
        // A QPromise cannot be copied, so the closure shares it through a pointer, which also
        // keeps it alive until the closure has run.
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            worker_,
            [promise, fn = std::move(fn), op] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        fn();
                    } else {
                        promise->addResult(fn());
                    }
                } catch (const std::exception& e) {
                    // The awaiting caller gets a KelmError that carries the operation's number: a
                    // failed send reads "kelm_api operation 5: " and then the original text.
                    promise->setException(
                        std::make_exception_ptr(KelmError(QStringLiteral("kelm_api operation %1: %2")
                                                              .arg(int(op))
                                                              .arg(e.what())
                                                              .toStdString())));
                }
                // Reached after success and failure alike; without it the awaiting coroutine would
                // never resume.
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }

    KelmApiWorker* worker() const { return worker_; }
    QMutex& trustLock() { return trustLock_; }
    KelmPeerTrust& trust() { return trust_; }

    // A new stream for a new server run; the earlier stream gets nothing more.
    std::pair<std::shared_ptr<IpcFrameStream>, quint64> newStream() {
        if (auto old = stream_.lock()) old->cancel();
        auto stream = std::make_shared<IpcFrameStream>();
        stream_ = stream;
        return {stream, ++generation_};
    }

private:
    // Gives null when the caller has released the stream, has cancelled it, or when the signal
    // belongs to an earlier run. The number matters because frames of an old run may still be
    // queued when a new one starts.
    std::shared_ptr<IpcFrameStream> current(quint64 generation) const {
        auto s = stream_.lock();
        return s && !s->isCancelled() && generation == generation_ ? s : nullptr;
    }

    QThread thread_;
    KelmApiWorker* worker_;
    QMutex trustLock_;
    KelmPeerTrust trust_;
    // Weak, so that the caller alone decides how long the stream lives.
    std::weak_ptr<IpcFrameStream> stream_;
    quint64 generation_ = 0;
};

Bridge* g_bridge = nullptr;
bool g_initialised = false;
KelmLibApiImpl g_api;

// Creates the bridge on first use. The thread of that first call becomes the one on which frames
// are delivered.
Bridge& bridge() {
    if (!g_bridge) {
        g_bridge = new Bridge;
        // The bridge's thread ends with the application, before statics go.
        qAddPostRoutine([] { delete std::exchange(g_bridge, nullptr); });
    }
    return *g_bridge;
}

void requireInit() {
    // The second test covers the time after the application has ended, when the bridge is deleted
    // but the flag is still set.
    if (!g_initialised || !g_bridge) throw KelmStateError();
}

} // namespace

void IpcFrameStream::cancel() {
    cancelled_ = true;
}

QCoro::Task<void> KelmLib::init() {
    if (g_initialised) co_return;
    bridge();
    // The bridge and this binding are built together, so they always belong together; what is left is to
    // prepare the bridge.
    g_initialised = true;
    try {
        co_await g_api.initApp();
    } catch (...) {
        // Cleared again so that a later call can retry.
        g_initialised = false;
        throw;
    }
}

bool KelmLib::isInitialised() {
    return g_initialised;
}

KelmLibApiImpl& KelmLib::api() {
    requireInit();
    return g_api;
}

void KelmLib::trustCorePid(qint64 pid) {
    Bridge& b = bridge();
    {
        QMutexLocker lock(&b.trustLock());
        // Both values change under one lock, so a reader holding it never sees the start ended
        // without the new process id.
        b.trust().corePid = pid;
        b.trust().coreStarting = false;
    }
    // Queued after the lock is released, so the worker judges waiting peers by the new values.
    QMetaObject::invokeMethod(
        b.worker(), [w = b.worker()] { w->recheckPending(); }, Qt::QueuedConnection);
}

void KelmLib::trustCoreStarting() {
    Bridge& b = bridge();
    QMutexLocker lock(&b.trustLock());
    // No recheck is posted here, since this names no peer that could now be accepted.
    b.trust().coreStarting = true;
}

void KelmLib::trustNoCoreStarting() {
    Bridge& b = bridge();
    QMutexLocker lock(&b.trustLock());
    b.trust().coreStarting = false;
}

void KelmLib::trustServiceUid(std::optional<uint> uid) {
    Bridge& b = bridge();
    {
        QMutexLocker lock(&b.trustLock());
        b.trust().serviceUid = uid;
    }
    QMetaObject::invokeMethod(
        b.worker(), [w = b.worker()] { w->recheckPending(); }, Qt::QueuedConnection);
}

QCoro::Task<void> KelmLibApiImpl::initApp() {
    // Tests the bridge alone, not the flag, which init() has already set by the time it calls
    // this.
    if (!g_bridge) throw KelmStateError();
    // The future is made in its own statement: temporaries inside a co_await expression are not safe with
    // every compiler in use here.
    QFuture<void> done = bridge().post<void>(KelmOp::initApp, [] {
        QString error;
        if (!pipe::ensurePrivatePipeDir(&error)) throw AppError(ErrorKind::io, error);
    });
    co_await done;
}

QCoro::Task<bool> KelmLibApiImpl::isIpcConnected() {
    requireInit();
    co_return bridge().worker()->connected();
}

// Returns before the server is up; the restart itself runs later on the bridge thread. The caller
// has to keep the returned pointer, as the bridge does not own the stream.
std::shared_ptr<IpcFrameStream> KelmLibApiImpl::restartIpcServer(const QString& pipeName) {
    requireInit();
    auto [stream, generation] = bridge().newStream();
    // An init-capture: older compilers (clang before 16) refuse to capture a structured binding.
    QMetaObject::invokeMethod(
        bridge().worker(),
        [w = bridge().worker(), pipeName, generation = generation] { w->restart(pipeName, generation); },
        Qt::QueuedConnection);
    return stream;
}

QCoro::Task<void> KelmLibApiImpl::sendIpcMessage(QByteArray message) {
    requireInit();
    // The closure holds its own copy of the message, and an exception from send() surfaces at the
    // co_await.
    QFuture<void> done =
        bridge().post<void>(KelmOp::sendIpcMessage, [w = bridge().worker(), message] { w->send(message); });
    co_await done;
}

QCoro::Task<void> KelmLibApiImpl::stopIpcServer() {
    requireInit();
    // Leaves the stream and its generation alone, so frames already queued are still delivered.
    QFuture<void> done = bridge().post<void>(KelmOp::stopIpcServer, [w = bridge().worker()] { w->stop(); });
    co_await done;
}

} // namespace qv
