/*
 * Runs the openssl command in one directory to make a seven-day CA and a server certificate signed
 * by it, then loads the server's half into a QSslConfiguration. The steps hand their results on
 * through files there: ca.key and ca.pem come first, then server.ext, server.key and server.csr,
 * and the signing step turns these into server.pem. The helpers throw on failure, so a step runs
 * only once the openssl calls before it have succeeded.
 */
#include "tls_material.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

#include <stdexcept>

namespace standin {
namespace {

// Blocks the calling thread, up to 10 seconds for the start and 60 for the run. Relative file
// names in args resolve against dir.
void openssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // openssl complains on its error stream, while readAll() below reads standard output; merging
    // them puts the complaint into the exception.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10'000))
        throw std::runtime_error("cannot start openssl: " + p.errorString().toStdString());
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl " + args.value(0).toStdString() +
                                 " failed: " + p.readAll().toStdString());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

TlsMaterial makeTlsMaterial(const QString& dirPath, const QStringList& hosts) {
    QDir dir(dirPath);
    // Shared by both key-making calls. -nodes leaves the keys unencrypted, so openssl asks for no
    // passphrase and QSslKey can load server.key without one.
    const QStringList curve = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    openssl(dirPath,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + curve +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                            QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("7"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Quorvel stand-in service CA"),
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    QStringList names;
    for (const QString& host : hosts)
        names << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
    writeFile(dir.filePath(QStringLiteral("server.ext")),
              "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                  names.join(',').toLatin1() + "\n");
    // Without -x509, req writes a signing request instead of a certificate.
    openssl(dirPath, QStringList{QStringLiteral("req")} + curve +
                         QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                     QStringLiteral("-out"), QStringLiteral("server.csr"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=") + hosts.value(0)});
    // Needs ca.key, so it must come before the removal below.
    openssl(dirPath, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                      QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                      QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                      QStringLiteral("7"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    // The CA key has done its work; nothing else may sign with it.
    QFile::remove(dir.filePath(QStringLiteral("ca.key")));

    const QList<QSslCertificate> chain =
        QSslCertificate::fromData(readFile(dir.filePath(QStringLiteral("server.pem"))));
    // QSsl::Ec must match the "ec" of -newkey; with another algorithm the key would load as null.
    const QSslKey key(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec);
    // Qt reports unparsable data as an empty list or a null key, not by throwing.
    if (chain.isEmpty() || key.isNull())
        throw std::runtime_error("the generated server certificate does not load");
    TlsMaterial out;
    out.caFile = dir.filePath(QStringLiteral("ca.pem"));
    out.server = QSslConfiguration::defaultConfiguration();
    out.server.setLocalCertificate(chain.first());
    out.server.setPrivateKey(key);
    // As a server, this means clients are not asked for a certificate.
    out.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return out;
}

} // namespace standin
