#pragma once

// A connection port for tests that does nothing: it never starts, applies nothing and has no start time, so
// that a fake overrides only what its test looks at.

#include "providers/state/connection_port.h"

namespace qvtest {

class ConnectionPortStub : public qv::ConnectionPort {
public:
    void requestStatus(bool) override {}
    QCoro::Task<void> updateStatus(bool, bool) override { co_return; }
    void applyProfileDebounce() override {}
    QCoro::Task<void> applyProfile(bool, bool) override { co_return; }
    std::optional<qint64> startTime() const override { return std::nullopt; }
};

} // namespace qvtest
