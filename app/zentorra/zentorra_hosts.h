#pragma once
// Layer: controller.

// Where the service lives: the panel origins in fail-over order and the tests of whether a host or URL
// belongs to the service.
//
// The built-in origins are a build setting (QUORVEL_ZENTORRA_PANEL_ORIGINS). Tests and the run command
// replace them at start with the environment variable QUORVEL_ZENTORRA_ORIGINS (origins separated by
// commas; a loopback address with a port is allowed there), and may name an extra certificate authority
// trusted besides the system's with QUORVEL_ZENTORRA_CA_FILE. The hosts of the origins in force count as
// the service's own.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace qv {

inline constexpr char kZentorraOriginsEnv[] = "QUORVEL_ZENTORRA_ORIGINS";
inline constexpr char kZentorraCaFileEnv[] = "QUORVEL_ZENTORRA_CA_FILE";

// The built-in origins in force: the environment's when it names any, else the build's.
QStringList zentorraBuiltInOrigins();
// Reads the environment again (tests change it between cases).
void reloadZentorraBuiltInOrigins();

// The remote panel origins (at most 8, vetted by their source), put before the built-in ones.
QStringList zentorraRemotePanelHosts();
void setZentorraRemotePanelHosts(QStringList origins);

// The ordered panel origins: the remote ones, then the built-in ones not already listed. Computed anew at
// every call.
QStringList zentorraHosts();

// The certificates of QUORVEL_ZENTORRA_CA_FILE; empty when unset or unreadable.
QList<QSslCertificate> zentorraExtraCaCertificates();
// Whether the host is one of the origins QUORVEL_ZENTORRA_ORIGINS names: the only hosts for which the extra
// authority is trusted, and the only ones that may speak plain http (on loopback).
bool isZentorraEnvironmentHost(const QString& host);

// Host tests. Hosts compare lower-cased; a host is "under" a domain when it equals it or ends with "."
// and the domain.
bool isZentorraCurrentHost(const QString& host);
bool isZentorraTrustedRemoteHost(const QString& host);
bool isZentorraOwnHost(const QString& host);
// The host of the trimmed URL text; empty when it does not parse or has none.
QString zentorraHostOf(const QString& url);
// Whether the URL's host is one of the service's own, whatever the scheme.
bool isZentorraProfileUrl(const QString& url);
bool isZentorraCurrentProfileUrl(const QString& url);
// An https URL whose host is one of trustedHosts or under an own domain.
bool isZentorraOwnSubscriptionUrl(const QString& url, const QStringList& trustedHosts = {});

} // namespace qv
