#pragma once

// Runs the built core against a local socket server of the test's own, and speaks the pipe protocol to it.

#include "support/free_port.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_pipe/core_pipe.h"

namespace coretest {

using Json = nlohmann::ordered_json;

class CoreHarness {
public:
    // env: extra "NAME=value" entries for the core's environment.
    explicit CoreHarness(const QStringList& env = {});
    ~CoreHarness();

    // Starts the core and waits until it has connected back.
    bool start(int timeoutMs = 10000);
    // Closes the client's end of the pipe.
    void closePeer();
    // Sends a request and waits for its reply; null when none came in time.
    Json request(const std::string& method, const Json& data = nullptr, int timeoutMs = 10000);
    // The "data" of a reply.
    Json call(const std::string& method, const Json& data = nullptr, int timeoutMs = 10000);
    // Sends a request without waiting.
    std::string send(const std::string& method, const Json& data);
    Json waitReply(const std::string& id, int timeoutMs);

    // Events ({"type", "data"}) received so far, and a wait for one that satisfies pred.
    const std::vector<Json>& events() const { return events_; }
    Json waitEvent(const std::string& type, const std::function<bool(const Json&)>& pred = {},
                   int timeoutMs = 5000);

    // Initialises the core with the harness's home directory.
    bool init();
    // Writes config.yaml into the home directory and has the core load it; the core's answer.
    std::string setup(const std::string& yaml, const Json& selected = Json::object());
    QString home() const { return home_.path(); }
    QString homeFile(const QString& relative) const { return home_.file(relative); }

    QProcess& process() { return process_; }
    bool peerConnected() const { return peer_ && peer_->state() == QLocalSocket::ConnectedState; }
    QString pipeName() const { return pipeName_; }

private:
    void readFrames();

    qvtest::TempHome home_;
    QString pipeName_;
    QLocalServer server_;
    QLocalSocket* peer_ = nullptr;
    QProcess process_;
    qv::pipe::FrameReader reader_;
    std::map<std::string, Json> replies_;
    std::vector<Json> events_;
    int counter_ = 0;
};

// A loopback HTTP server answering every request with 200 and a fixed body (optionally extra headers).
class HttpTarget {
public:
    explicit HttpTarget(QByteArray body = "hello", QByteArray headers = {});
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path = "/") const;
    const std::vector<QByteArray>& requests() const { return requests_; }

private:
    QTcpServer server_;
    QByteArray body_, headers_;
    std::vector<QByteArray> requests_;
};

// A loopback server that echoes what it receives.
class EchoTarget {
public:
    EchoTarget();
    quint16 port() const { return server_.serverPort(); }
    int accepted() const { return accepted_; }

private:
    QTcpServer server_;
    int accepted_ = 0;
};

// A loopback server that echoes what it receives and counts it by the address it came from: each upstream
// proxy of a test sends from a loopback address of its own, so the count tells which one carried the bytes.
class CountingSink {
public:
    CountingSink();
    quint16 port() const { return server_.serverPort(); }
    qint64 received(const QString& from) const;
    int accepted(const QString& from) const;
    int acceptedTotal() const;

private:
    QTcpServer server_;
    std::map<QString, qint64> received_;
    std::map<QString, int> accepted_;
};

// A third-party proxy server started for the test: Debian's microsocks (SOCKS5) or tinyproxy (HTTP
// CONNECT), on a free loopback port, with its outgoing connections bound to `outgoing`.
class ThirdPartyProxy {
public:
    enum class Kind { socks5, http };
    ThirdPartyProxy(Kind kind, QString outgoing, QString user = {}, QString password = {});
    ~ThirdPartyProxy();
    static bool available(Kind kind);

    // Starts it and waits until its port accepts connections.
    bool start();
    // Ends it at once (SIGKILL), as a crashing server would go.
    void kill();
    quint16 port() const { return port_; }
    // Its line in a configuration's proxy list, with the given password (the right one by default).
    std::string yaml(const std::string& name, const std::optional<std::string>& password = {}) const;

private:
    Kind kind_;
    QString outgoing_, user_, password_;
    quint16 port_ = 0;
    qvtest::TempHome dir_;
    QProcess process_;
};

using qvtest::freePort;

// Reads from a socket until it has at least n bytes or the time is up.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype n, int timeoutMs = 5000);

// A text member that holds JSON, decoded; null when it is no JSON text.
inline Json parseText(const Json& data) {
    return data.is_string() ? Json::parse(data.get<std::string>(), nullptr, false) : Json();
}

} // namespace coretest
