#pragma once

// Delay tests: the time until a connection to the test address is ready through the proxy under test (the
// proxy has answered the CONNECT), or until the address itself accepted it for DIRECT.

#include "outbound.h"

#include <QObject>
#include <QString>

#include <functional>

namespace core {

class DelayTester : public QObject {
public:
    static constexpr int kFailed = -1;

    using QObject::QObject;
    // Calls done once with the time in whole milliseconds (at least 1, since 0 means "not tested" to the
    // client), or with kFailed when the proxy refuses, answers with a failure or takes longer than timeoutMs.
    void measure(const Carrier& carrier, const QString& host, quint16 port, int timeoutMs,
                 std::function<void(int)> done);
};

} // namespace core
