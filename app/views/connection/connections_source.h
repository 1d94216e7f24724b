#pragma once

// What the connections page asks of the core: the open connections and the two ways to close them. The page
// takes the core controller's through CoreConnectionsSource; tests hand in their own.

#include "models/core_payloads.h"

#include <QCoroTask>

#include <optional>

namespace qv {

class CoreController;

class ConnectionsSource {
public:
    virtual ~ConnectionsSource() = default;
    // None when the core gave no usable reply.
    virtual QCoro::Task<std::optional<QList<TrackerInfo>>> getConnections() = 0;
    virtual QCoro::Task<void> closeConnection(QString id) = 0;
    virtual QCoro::Task<void> closeConnections() = 0;
};

class CoreConnectionsSource final : public ConnectionsSource {
public:
    // The process-wide core controller when none.
    explicit CoreConnectionsSource(CoreController* core = nullptr);
    QCoro::Task<std::optional<QList<TrackerInfo>>> getConnections() override;
    QCoro::Task<void> closeConnection(QString id) override;
    QCoro::Task<void> closeConnections() override;

private:
    CoreController& core_;
};

} // namespace qv
