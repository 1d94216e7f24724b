#pragma once

// The connections that pass through the mixed port: what the core reports of each, the byte counts (all and
// through proxies only), and the traffic rate of the last second.

#include "relay.h"
#include "yaml_json.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

namespace core {

class ConnectionTracker : public QObject {
public:
    struct Counts {
        qint64 up = 0;
        qint64 down = 0;
    };
    struct Info {
        Json metadata;
        std::vector<std::string> chains;
        std::string rule;
        std::string rulePayload;
        bool proxied = false; // the chain ends at a proxy rather than at DIRECT
    };

    explicit ConnectionTracker(QObject* parent = nullptr);

    // Starts tracking a relay (it is started by the caller afterwards); returns the connection's id.
    std::string add(Relay* relay, Info info);
    Json trackerJson(const std::string& id) const;
    // {"downloadTotal", "uploadTotal", "connections": [...], "memory"}
    Json connectionsJson(qint64 memory) const;

    bool close(const std::string& id);
    void closeAll(bool abort);
    size_t size() const { return connections_.size(); }

    Counts total(bool onlyProxy) const { return onlyProxy ? proxyTotal_ : total_; }
    // Bytes in the last whole second.
    Counts rate(bool onlyProxy) const { return onlyProxy ? proxyRate_ : rate_; }
    void resetTotals();

private:
    struct Connection {
        Relay* relay = nullptr;
        Info info;
        std::string start;
        Counts bytes;
        Counts lastSample;
        Counts speed;
    };
    void sample();

    std::map<std::string, Connection> connections_;
    std::vector<std::string> order_;
    Counts total_, proxyTotal_, rate_, proxyRate_, lastTotal_, lastProxyTotal_;
    QTimer sampler_;
};

} // namespace core
