#pragma once

// The core's end of the pipe: connects to the client's local socket and exchanges data frames.

#include "core_pipe/core_pipe.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>

namespace core {

class PipeLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects to the socket of the pipe name, trying for a few seconds while the client gets ready.
    bool open(const QString& pipeName, QString* error);
    void send(const QByteArray& payload);
    // Waits (bounded) until everything written has gone out; for the last words before the process ends.
    void flush();
    void close();

signals:
    void message(const QByteArray& payload);
    void closed();

private:
    void readFrames();

    QLocalSocket socket_;
    qv::pipe::FrameReader reader_;
};

} // namespace core
