#pragma once

// Servers frozen as a stopped process is: the kernel still completes each new connection into the listen
// backlog, and nothing is accepted, read or written, on those or on the connections open before.

#include <QPointer>
#include <QTcpServer>

#include <vector>

namespace standin {

class Freeze {
public:
    Freeze() = default;
    ~Freeze();
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;

    bool active() const { return active_; }
    // Stops accepting on each server and takes every connection under it away from Qt: its descriptor stays
    // open (the peer sees a live connection) and nothing reads it.
    void begin(const std::vector<QTcpServer*>& servers);
    // A server that starts listening while frozen accepts nothing either.
    void hold(QTcpServer& server);
    // Accepting again: what waited in the backlog is served. The connections taken at the start are closed,
    // since what Qt had read of them went with the freeze.
    void end();

private:
    bool active_ = false;
    std::vector<QPointer<QTcpServer>> servers_;
    std::vector<int> held_; // descriptors of the connections taken
};

} // namespace standin
