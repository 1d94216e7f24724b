#include "freeze.h"

#include <QAbstractSocket>
#include <QList>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace standin {

Freeze::~Freeze() {
    end();
}

void Freeze::begin(const std::vector<QTcpServer*>& servers) {
    if (active_) return;
    active_ = true;
    QList<QPointer<QAbstractSocket>> sockets;
    for (QTcpServer* server : servers) {
        hold(*server);
        for (QAbstractSocket* socket : server->findChildren<QAbstractSocket*>())
            sockets.append(socket);
    }
    // A second descriptor of each keeps its connection open when Qt closes its own (no FIN, no reset), also
    // for the relays' far ends that a closing session would otherwise end.
    for (const QPointer<QAbstractSocket>& socket : sockets) {
        const qintptr fd = socket->socketDescriptor();
        if (fd < 0) continue;
        const int kept = ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
        if (kept >= 0) held_.push_back(kept);
    }
    // Their owners delete them on the disconnection; a TLS socket's inner one goes with it.
    for (const QPointer<QAbstractSocket>& socket : sockets)
        if (socket && !qobject_cast<QAbstractSocket*>(socket->parent())) socket->abort();
}

void Freeze::hold(QTcpServer& server) {
    if (!active_) return;
    if (server.isListening()) server.pauseAccepting();
    for (const QPointer<QTcpServer>& s : servers_)
        if (s == &server) return;
    servers_.emplace_back(&server);
}

void Freeze::end() {
    if (!active_) return;
    active_ = false;
    for (const QPointer<QTcpServer>& server : std::exchange(servers_, {}))
        if (server && server->isListening()) server->resumeAccepting();
    for (int fd : std::exchange(held_, {}))
        ::close(fd);
}

} // namespace standin
