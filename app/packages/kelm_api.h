#pragma once

// The native bridge: it serves the private pipe to the core on a thread of its own and hands the client a
// stream of frames (byte 0 the type: 0 ready, 1 connected, 2 disconnected, 3 data, 4 error; the rest the
// payload). Its five operations keep the numbers of the bridge's dispatch entry.
//
// The pipe is this user's alone (a 0700 directory here), and the one peer it serves must be the core that the
// client started (its process id, see trustCorePid) or a process of the helper service's account
// (trustServiceUid); any other peer is dropped and reported as an error frame.

#include "models/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qv {

class KelmError : public AppError {
public:
    explicit KelmError(const std::string& message) : AppError(ErrorKind::internal, message) {}
    explicit KelmError(const char* message) : AppError(ErrorKind::internal, message) {}
};

// An operation called before KelmLib::init has succeeded.
class KelmStateError : public KelmError {
public:
    KelmStateError() : KelmError("the native bridge kelm_api has not been initialised") {}
};

enum class KelmOp : int {
    initApp = 1,
    isIpcConnected = 3,
    restartIpcServer = 4,
    sendIpcMessage = 5,
    stopIpcServer = 6
};

// The frames of one run of the pipe server, delivered on the thread that asked for them, in order.
class IpcFrameStream : public QObject {
    Q_OBJECT
public:
    // Ends the subscription: nothing more is delivered.
    void cancel();
    bool isCancelled() const { return cancelled_; }

signals:
    void frame(const QByteArray& frame);
    void error(const QString& text);

private:
    friend class KelmLib;
    bool cancelled_ = false;
};

class KelmLibApiImpl {
public:
    QCoro::Task<void> initApp();
    QCoro::Task<bool> isIpcConnected();
    // (Re)creates the pipe server under the name; a ready frame follows once it listens. The stream of an
    // earlier call gets nothing more.
    std::shared_ptr<IpcFrameStream> restartIpcServer(const QString& pipeName);
    // Writes one message to the connected core; throws KelmError when none is connected.
    QCoro::Task<void> sendIpcMessage(QByteArray message);
    QCoro::Task<void> stopIpcServer();
};

class KelmLib {
public:
    // Starts the bridge once and runs initApp; later calls return at once.
    static QCoro::Task<void> init();
    static bool isInitialised();
    // The operations; each throws KelmStateError before init has succeeded.
    static KelmLibApiImpl& api();

    // Who may connect as the core. Safe to call at any time; a peer that connected just before is re-checked.
    static void trustCorePid(qint64 pid);
    // The client is starting a core: a peer that connects before trustCorePid names it waits for the name.
    static void trustCoreStarting();
    // No start will name a core any more (its client goes): a waiting peer is refused at the end of its wait.
    static void trustNoCoreStarting();
    static void trustServiceUid(std::optional<uint> uid);
};

} // namespace qv
