#pragma once

// The inside of the native bridge: the pipe server, run on the bridge's own thread. It turns what happens on
// the pipe into frames (type byte and payload) and takes the client's messages to the core.

#include "core_pipe/core_pipe.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <optional>

namespace qv {

// Who may be the core at the other end of the pipe.
struct KelmPeerTrust {
    qint64 corePid = 0;             // the core the client started itself
    std::optional<uint> serviceUid; // the account of the helper service, for a core it started
    bool coreStarting = false;      // the client started a core and has not named its process id yet
};

class KelmApiWorker : public QObject {
    Q_OBJECT
public:
    // How long an unknown peer waits for the client to name it (it may connect before the client has noted
    // the process id it just started) before it is refused; while the client is still starting a core, the
    // wait goes on until the core is named or the client goes, however busy the machine is.
    static constexpr int kTrustWaitMs = 2000;

    KelmApiWorker(QMutex& trustLock, const KelmPeerTrust& trust);

    // All of these run on the bridge thread.
    // Serves the pipe name; generation tags the frames of this run.
    void restart(const QString& pipeName, quint64 generation);
    void send(const QByteArray& message); // throws std::runtime_error when no core is connected
    void stop();
    void recheckPending();
    bool connected() const { return connected_.load(); }

signals:
    void frame(quint64 generation, const QByteArray& frame);
    void streamError(quint64 generation, const QString& text);

private:
    struct Credentials {
        qint64 pid = -1;
        qint64 uid = -1;
    };
    static Credentials peerCredentials(QLocalSocket* socket);
    bool trusted(const Credentials& c) const;
    bool coreStarting() const;
    void onNewConnection();
    void accept(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& reason);
    void waitForTrust(QLocalSocket* socket);
    void readPeer();
    void peerGone();
    void emitFrame(pipe::FrameType type, const QByteArray& payload = {});

    QMutex& trustLock_;
    const KelmPeerTrust& trust_;
    QLocalServer* server_ = nullptr;
    QLocalSocket* peer_ = nullptr;
    Credentials peerCredentials_; // of the held peer, read when it was accepted
    QList<QLocalSocket*> pending_;
    pipe::FrameReader reader_;
    QString path_;
    QString pipeName_; // whose own directory is removed at the stop
    quint64 generation_ = 0;
    std::atomic<bool> connected_{false};
};

} // namespace qv
