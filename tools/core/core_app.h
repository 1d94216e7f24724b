#pragma once

// The core process: the pipe to the client, requests to actions, replies and events back.

#include "actions.h"
#include "core_log.h"
#include "pipe_link.h"

#include <QObject>
#include <QString>

#include <memory>

namespace core {

class CoreApp : public QObject {
public:
    // Faults a test can ask for through QUORVEL_CORE_FAULT: "no-connect" (never connects back) and "silent"
    // (connects, reads and never answers).
    enum class Fault { none, noConnect, silent };

    explicit CoreApp(Fault fault, QObject* parent = nullptr);
    // Connects back to the client; false with the reason when that fails.
    bool start(const QString& pipeName, QString* error);

private:
    void onMessage(const QByteArray& payload);
    void send(const std::string& method, const Json& id, Json data, bool ok);
    void sendEvent(const std::string& type, Json data);
    void quitSoon(int code);

    Fault fault_;
    PipeLink link_;
    CoreLog log_;
    std::unique_ptr<Actions> actions_;
};

} // namespace core
