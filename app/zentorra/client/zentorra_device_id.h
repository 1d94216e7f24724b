#pragma once

// The device header of subscription downloads from the service's own hosts: a random install id made once
// per installation, a short device model and the client's version, so that the service can count the
// account's devices. It never goes to the API or to any other host.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace qv {

class PreferencesStore;

inline constexpr char kZentorraDeviceHeader[] = "X-OB-Device";
inline constexpr char kZentorraInstallIdKey[] = "zentorra_install_id";

using ZentorraHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Where the parts of the value come from; the defaults are the process's preference store, the machine's
// name and product, and the application's version.
struct ZentorraDeviceSources {
    std::function<PreferencesStore*()> store; // none: the install id cannot be kept
    std::function<QList<std::optional<QString>>()> modelCandidates;
    std::function<std::optional<QString>()> appVersion;
};
// Replaces the sources (an empty one: the default) and forgets the memo (tests, start-up).
void setZentorraDeviceSources(ZentorraDeviceSources sources);

// The headers for a download of url: the device header when the URL is an own subscription URL for these
// trusted hosts and a value can be built, else none.
QCoro::Task<ZentorraHeaders> zentorraDeviceHeadersFor(QString url, QStringList trustedHosts = {});
// The same at once, for callers that cannot wait (the loads are immediate here).
ZentorraHeaders zentorraDeviceHeadersNow(const QString& url, const QStringList& trustedHosts = {});

// The value, or none when a part failed to load; the parts are loaded once per run.
QCoro::Task<std::optional<QString>> zentorraDeviceHeaderValue();

// "v1;" id ";windows;" model, and ";" version when there is one; model and version are cleaned here.
QString formatZentorraDeviceHeader(const std::optional<QString>& appVersion, const QString& installId,
                                   const QString& model);
// At most 64 characters of letters, digits, space and "_.,()+-", single spaces, trimmed.
QString sanitizeZentorraDeviceModel(const QString& model);
// A digit and at most 15 digits and dots after a leading "v" is dropped, without trailing dots.
std::optional<QString> sanitizeZentorraAppVersion(const std::optional<QString>& version);
// The first candidate that is not empty once cleaned, cleaned; empty when none is.
QString pickZentorraDeviceModel(const QList<std::optional<QString>>& candidates);

// 16 secure random bytes as 32 lower-case hex digits.
QString newZentorraInstallId();
bool isValidZentorraInstallId(const std::optional<QString>& id);
// The stored id when valid; else a new one, handed to write.
QString loadOrCreateZentorraInstallId(const std::function<std::optional<QString>()>& read,
                                      const std::function<void(const QString&)>& write);

} // namespace qv
