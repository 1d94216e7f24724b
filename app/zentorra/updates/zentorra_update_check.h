#pragma once

// The update check: the manifest "version.json" fetched over the service's origins, its remote values
// (invite base, panel hosts, app configuration) applied, and whether a newer version exists with a download
// that may be fetched and verified inside the client.
//
// The four manifest origins and the two download origins are build settings
// (QUORVEL_ZENTORRA_MANIFEST_ORIGINS, QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS). When QUORVEL_ZENTORRA_ORIGINS names
// origins, its first four stand for the manifest origins, and the environment variable
// QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS may name two of them as the download origins. A download address must be
// https without user information on a download origin or on an origin that QUORVEL_ZENTORRA_ORIGINS names,
// with no port other than that origin's own.

#include "models/json_fwd.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

struct ActionServices;
class StateContainer;
class ZentorraTransport;

inline constexpr char kZentorraDownloadOriginsEnv[] = "QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS";

// The value trimmed and lower-cased when it is a text of 64 hexadecimal digits, else none.
std::optional<QString> normalizeSha256(const Json& value);

struct VettedUpdateDownload {
    QString sha256; // lower case
    QString url;    // trimmed
    bool operator==(const VettedUpdateDownload&) const = default;
};
// The manifest's download address and digest when both pass the rules, else none.
std::optional<VettedUpdateDownload> vetUpdateDownload(const Json& url, const Json& sha256);

// The two download origins, in mirror order.
QStringList zentorraDownloadOrigins();
// The manifest addresses in the order they are tried: the remote panel hosts', then the built-in ones.
QStringList zentorraManifestUrls();

// The result that says no manifest could be fetched or read: {"__net_error__": true}.
Json zentorraUpdateNetError();

// One check: none when there is no newer version (or no usable Windows entry), the network-error record, or
// the update record {"tag_name", "body", "download_url", "sha256"}. Never throws.
QCoro::Task<std::optional<Json>> checkZentorraUpdate(ZentorraTransport& transport, QString runningVersion);

// Fills the actions' update-check hook with the check over the service API's transport.
void attachZentorraUpdateCheck(ActionServices& services, StateContainer& container);

} // namespace qv
