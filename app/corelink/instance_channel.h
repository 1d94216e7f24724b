#pragma once

// The running client's door for later starts of the same user: a second start hands its arguments (a deep
// link) to the running client over a local socket and ends. The socket lives in a directory of the home that
// only the user may enter, and the socket itself is the user's only.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace qv {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // "<home>/.instance/client": the directory is made (mode 0700) when missing.
    static QString socketPath(const QString& homeDir);

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Serves the socket, replacing one left by a client that died (the caller holds the single-instance
    // lock, so no other client serves it). False, with the reason, when it cannot.
    bool listen(QString* error = nullptr);

    // A second start: hands arguments to the running client and waits at most timeoutMs for its receipt.
    // True when it confirmed them. Blocking: for the moments before the second start's event loop runs.
    static bool forward(const QString& socketPath, const QStringList& arguments, int timeoutMs = 3000);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();
    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace qv
