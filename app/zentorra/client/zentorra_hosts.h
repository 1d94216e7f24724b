#pragma once

// Where the service lives: the panel origins in fail-over order and the tests of whether a host or URL
// belongs to the service.
//
// The built-in origins are a build setting (QUORVEL_ZENTORRA_PANEL_ORIGINS). Tests and the run command
// replace them at start with the environment variable QUORVEL_ZENTORRA_ORIGINS (origins separated by
// commas; a loopback address with a port is allowed there), and may name an extra certificate authority
// trusted besides the system's with QUORVEL_ZENTORRA_CA_FILE. Those origins count as the service's own by
// scheme, host and port: a loopback host is shared with whatever else listens there.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkRequest;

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
// Whether the URL lies at one of the origins QUORVEL_ZENTORRA_ORIGINS names: the same scheme, host and port
// (the scheme's default when none is written). The only origins for which the extra authority is trusted,
// and the only ones that may speak plain http (on loopback).
bool isZentorraEnvironmentOrigin(const QUrl& url);
// The authorities a request to url trusts besides the system's: the extra ones (by default those of
// QUORVEL_ZENTORRA_CA_FILE) at an origin of the environment, none anywhere else.
QList<QSslCertificate> zentorraExtraAuthoritiesFor(const QUrl& url,
                                                   const std::optional<QList<QSslCertificate>>& extra = {});
// Every request of the client to the service takes its TLS settings from here: at an origin of the
// environment the default settings with the extra authorities added; any other request is left as it is.
void trustZentorraAuthorities(QNetworkRequest& request,
                              const std::optional<QList<QSslCertificate>>& extra = std::nullopt);

// Host tests over the built-in domains. Hosts compare lower-cased; a host is "under" a domain when it
// equals it or ends with "." and the domain.
bool isZentorraCurrentHost(const QString& host);
bool isZentorraTrustedRemoteHost(const QString& host);
bool isZentorraOwnHost(const QString& host);
// The host of the trimmed URL text; empty when it does not parse or has none.
QString zentorraHostOf(const QString& url);
// Whether the URL is the service's: its host under an own domain whatever the scheme, or at an origin of
// the environment.
bool isZentorraProfileUrl(const QString& url);
bool isZentorraCurrentProfileUrl(const QString& url);
// An https URL whose host is one of trustedHosts or under an own domain, or a URL at an origin of the
// environment.
bool isZentorraOwnSubscriptionUrl(const QString& url, const QStringList& trustedHosts = {});

} // namespace qv
