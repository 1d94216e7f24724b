/*
 * Counts the traffic of relays by listening to their signals and reports it as JSON. add() must
 * come before the relay starts, because starting may already transfer bytes or finish. Each
 * transfer raises the connection's count and the totals; a one-second timer turns the growth of
 * both into rates. The map finds a connection by id while order_ keeps the order of adding, so an
 * id has to enter and leave both together.
 */
#include "tracker.h"

#include "util.h"

#include <QUuid>

#include <algorithm>

namespace core {

ConnectionTracker::ConnectionTracker(QObject* parent) : QObject(parent) {
    // At one second, the difference between two samples is already bytes per second.
    sampler_.setInterval(1000);
    connect(&sampler_, &QTimer::timeout, this, [this] { sample(); });
    sampler_.start();
}

std::string ConnectionTracker::add(Relay* relay, Info info) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Connection c;
    c.relay = relay;
    c.info = std::move(info);
    c.start = isoNow();
    // Read before the connection is moved into the map; the lambda keeps its own copy.
    const bool proxied = c.info.proxied;
    connections_.emplace(id, std::move(c));
    order_.push_back(id);
    connect(relay, &Relay::transferred, this, [this, id, proxied](qint64 up, qint64 down) {
        auto it = connections_.find(id);
        if (it != connections_.end()) {
            it->second.bytes.up += up;
            it->second.bytes.down += down;
        }
        total_.up += up;
        total_.down += down;
        if (proxied) {
            proxyTotal_.up += up;
            proxyTotal_.down += down;
        }
    });
    connect(relay, &Relay::finished, this, [this, id, relay] {
        connections_.erase(id);
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
        // The relay is still inside its own signal here, so it must not be deleted at once.
        relay->deleteLater();
    });
    return id;
}

Json ConnectionTracker::trackerJson(const std::string& id) const {
    auto it = connections_.find(id);
    // An unknown id gives JSON null.
    if (it == connections_.end()) return nullptr;
    const Connection& c = it->second;
    Json o = Json::object();
    o["id"] = id;
    o["upload"] = c.bytes.up;
    o["download"] = c.bytes.down;
    o["start"] = c.start;
    o["metadata"] = c.info.metadata;
    o["chains"] = c.info.chains;
    o["rule"] = c.info.rule;
    o["rulePayload"] = c.info.rulePayload;
    o["downloadSpeed"] = c.speed.down;
    o["uploadSpeed"] = c.speed.up;
    return o;
}

Json ConnectionTracker::connectionsJson(qint64 memory) const {
    Json list = Json::array();
    for (const auto& id : order_)
        list.push_back(trackerJson(id));
    return Json{{"downloadTotal", total_.down},
                {"uploadTotal", total_.up},
                {"connections", std::move(list)},
                {"memory", memory}};
}

bool ConnectionTracker::close(const std::string& id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return false;
    // An abort can finish the relay during this call and erase the entry, so the iterator must not
    // be used afterwards.
    it->second.relay->close(true);
    return true;
}

void ConnectionTracker::closeAll(bool abort) {
    // close() may finish a relay at once, which erases it from the map.
    std::vector<Relay*> relays;
    // Finished relays are deleted later, from the event loop, so the collected pointers hold
    // through the second loop.
    for (auto& [id, c] : connections_)
        relays.push_back(c.relay);
    for (Relay* r : relays)
        r->close(abort);
}

void ConnectionTracker::resetTotals() {
    // The last samples are cleared with the totals; a total of 0 against an old sample of 5000
    // would give a rate of -5000. Counts of single connections stay.
    total_ = proxyTotal_ = lastTotal_ = lastProxyTotal_ = rate_ = proxyRate_ = {};
}

void ConnectionTracker::sample() {
    rate_ = {total_.up - lastTotal_.up, total_.down - lastTotal_.down};
    proxyRate_ = {proxyTotal_.up - lastProxyTotal_.up, proxyTotal_.down - lastProxyTotal_.down};
    // Taken after the subtraction: 5000 now and 3000 before give 2000, and 5000 is the next base.
    lastTotal_ = total_;
    lastProxyTotal_ = proxyTotal_;
    for (auto& [id, c] : connections_) {
        c.speed = {c.bytes.up - c.lastSample.up, c.bytes.down - c.lastSample.down};
        c.lastSample = c.bytes;
    }
}

} // namespace core
