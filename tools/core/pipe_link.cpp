/*
 * Connects to the client's local socket and turns its byte stream into messages and back. Incoming
 * bytes go through a frame reader that hands out complete frames, and data frames leave as a
 * signal. Opening blocks while it retries and may already deliver messages, so receivers should be
 * connected to the signals beforehand.
 */
#include "pipe_link.h"

#include <QThread>

namespace core {

bool PipeLink::open(const QString& pipeName, QString* error) {
    const QString path = qv::pipe::pipeNameToLocalPath(pipeName);
    if (path.isEmpty()) {
        *error = QStringLiteral("not a core pipe name: %1").arg(pipeName);
        return false;
    }
#ifdef Q_OS_UNIX
    // Only directories that are this user's alone can hold the client's socket.
    for (const QString& dir : {qv::pipe::pipeSocketRoot(), qv::pipe::pipeSocketDir(pipeName)}) {
        // The first directory with a problem ends the attempt, before anything connects to a
        // socket inside it.
        if (const QString problem = qv::pipe::privateDirProblem(dir); !problem.isEmpty()) {
            *error = problem;
            return false;
        }
    }
#endif
    // At most 20 tries of up to 1000 ms, each failure followed by 250 ms, so about 25 seconds at
    // worst and about 5 when each try fails at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        socket_.connectToServer(path);
        if (socket_.waitForConnected(1000)) break;
        socket_.abort();
        QThread::msleep(250);
    }
    if (socket_.state() != QLocalSocket::ConnectedState) {
        *error = QStringLiteral("cannot connect to %1: %2").arg(path, socket_.errorString());
        return false;
    }
    connect(&socket_, &QLocalSocket::readyRead, this, &PipeLink::readFrames);
    connect(&socket_, &QLocalSocket::disconnected, this, &PipeLink::closed);
    // Bytes that came in before the signals were connected raise no new readyRead, so they are
    // collected by hand.
    readFrames();
    return true;
}

void PipeLink::send(const QByteArray& payload) {
    if (socket_.state() == QLocalSocket::ConnectedState)
        socket_.write(qv::pipe::encodeFrame(qv::pipe::FrameType::data, payload));
}

void PipeLink::flush() {
    // Up to 20 waits of 100 ms, so a client that stops reading delays the exit by about two
    // seconds.
    for (int i = 0; i < 20 && socket_.bytesToWrite() > 0 && socket_.state() == QLocalSocket::ConnectedState;
         ++i)
        socket_.waitForBytesWritten(100);
}

void PipeLink::close() {
    socket_.disconnectFromServer();
}

void PipeLink::readFrames() {
    reader_.feed(socket_.readAll());
    while (auto frame = reader_.next()) {
        // Frames of other types are taken off the reader and dropped.
        if (frame->type == quint8(qv::pipe::FrameType::data)) emit message(frame->payload);
    }
    // Tested after the loop, so that complete frames ahead of the malformed one are still
    // delivered.
    if (reader_.broken()) {
        qWarning("QuorvelCore: malformed frame on the pipe; closing it");
        socket_.abort();
    }
}

} // namespace core
