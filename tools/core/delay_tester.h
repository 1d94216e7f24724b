#pragma once

// Delay tests: the time a TCP connection to a proxy's server takes to open.

#include <QObject>
#include <QString>

#include <functional>

namespace core {

class DelayTester : public QObject {
public:
    static constexpr int kFailed = -1;

    using QObject::QObject;
    // Calls done once with the connect time in whole milliseconds (at least 1, since 0 means "not tested" to
    // the client), or with kFailed when the connection fails or takes longer than timeoutMs.
    void measure(const QString& host, quint16 port, int timeoutMs, std::function<void(int)> done);
};

} // namespace core
