#pragma once

// Runs the stand-in Zentorra service (quorvel_stand_in_service) for a test: starts it, reads its READY
// line, and offers its origins, CA file, demo credentials, fault switches and request log. The service
// stops when the object goes.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace qvtest {

class StandInService {
public:
    using Json = nlohmann::ordered_json;

    // args: extra command-line options of the service (for example "--plan", "none").
    explicit StandInService(QStringList args = {});
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // Starts the program and waits for its READY line; false when it did not come, with the reason in
    // error(): how the service ended, or what it was doing when the bound ran out, and its last output.
    bool start(int timeoutMs = 20000);
    void stop();
    bool running() const;
    QString error() const { return error_; }

    // What the READY line said.
    const Json& ready() const { return ready_; }
    QStringList origins() const; // the HTTPS origins, in order
    QString origin(int index = 0) const { return origins().value(index); }
    QString httpOrigin() const; // the plain HTTP origin
    QString caFile() const;
    QString email() const;
    QString password() const;
    quint16 controlPort() const;
    // The environment the client needs (QUORVEL_ZENTORRA_ORIGINS, QUORVEL_ZENTORRA_CA_FILE, ...).
    QMap<QString, QString> clientEnv() const;
    // Sets clientEnv() in this process; the previous values come back when the object goes.
    void applyClientEnv();

    // The control port. Each call blocks until the service answered and gives its JSON answer (null when it
    // sent none); an unreachable port fails the current test. lastStatus() is the answer's status.
    Json control(const QByteArray& method, const QString& path, const Json& body = nullptr);
    int lastStatus() const { return lastStatus_; }
    // Changes fault switches: {"plan": "expired"}, {"failing_hosts": 2, "fail_mode": "refuse"},
    // {"slow_ms": 3000}, {"hang": true}, {"freeze": true}, {"captcha": false}, ... (see
    // tools/service/README.md); the switches in force. A switch the service refuses fails the current test.
    Json setFaults(const Json& faults);
    // The requests the origins answered, oldest first (after the given sequence number).
    Json requests(qint64 since = 0);
    void clearRequests();
    // The e-mail code last "sent" to the address; empty when none.
    QString mailCode(const QString& email);
    // A one-use sign-in link code for the account (default: the demo account), valid 60 s.
    QString webLoginCode(const QString& email = {});

private:
    // Hands what the service wrote to its standard error on to the test's, keeping its last lines.
    void forwardErrors();

    QStringList args_;
    QProcess process_;
    Json ready_;
    QString error_;
    QByteArray errorTail_;
    int lastStatus_ = 0;
    QMap<QString, std::optional<QByteArray>> savedEnv_;
};

} // namespace qvtest
