#pragma once

// The service's own certificate authority and the server certificate it signs for the loopback addresses,
// made with the openssl command at start into the state directory. Clients trust the CA file only.

#include <QSslConfiguration>
#include <QString>
#include <QStringList>

namespace standin {

struct TlsMaterial {
    QString caFile;
    QSslConfiguration server;
};

// Makes the CA and a server certificate for hosts (IP addresses or names); throws std::runtime_error with
// openssl's complaint when a step fails.
TlsMaterial makeTlsMaterial(const QString& dir, const QStringList& hosts);

} // namespace standin
