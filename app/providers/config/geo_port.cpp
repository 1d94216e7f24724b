/*
 * Lists the geo data files, has the core update one of them, and reads a file's size and time from
 * the home directory. The file name in a GeoItem ties these together: it goes to the core and also
 * locates the file on disk.
 */
#include "providers/config/geo_port.h"

#include "core/core_port.h"
#include "models/error.h"
#include "providers/state/action_services.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

// Built once on first use, so the reference stays valid. The member pointer picks the address: for
// GEOSITE, urls.*item.url reads urls.geosite.
const QList<GeoItem>& geoItems() {
    static const QList<GeoItem> items = {
        {QStringLiteral("GEOIP"), &GeoXUrl::geoip, QStringLiteral("GEOIP.dat")},
        {QStringLiteral("GEOSITE"), &GeoXUrl::geosite, QStringLiteral("GEOSITE.dat")},
        {QStringLiteral("MMDB"), &GeoXUrl::mmdb, QStringLiteral("GEOIP.metadb")},
        {QStringLiteral("ASN"), &GeoXUrl::asn, QStringLiteral("ASN.mmdb")},
    };
    return items;
}

QCoro::Task<void> ClientGeoPort::updateGeoData(GeoItem item) {
    const std::shared_ptr<ActionServices> s = container_.read(actionServicesProvider);
    if (!s || !s->core) throw AppError(ErrorKind::internal, "there is no core to update the geo data");
    auto updating = s->core->updateGeoData(UpdateGeoDataParams{item.label, item.fileName});
    const std::optional<QString> answer = co_await std::move(updating);
    // Three answers are possible: none is a timeout, an empty text is success, any other text is
    // the core's error.
    if (!answer)
        throw AppError(ErrorKind::timeout,
                       QStringLiteral("The core gave no reply to the update of %1").arg(item.fileName));
    if (!answer->isEmpty()) throw AppError(std::nullopt, *answer);
}

std::optional<FileInfo> ClientGeoPort::geoFileInfo(const GeoItem& item) const {
    const std::shared_ptr<ActionServices> s = container_.read(actionServicesProvider);
    // Without services the path comes from appPath(), so the file can still be shown.
    const QString home = s ? s->paths.homeDirPath() : appPath().homeDirPath();
    const QFileInfo info(QDir(home).filePath(item.fileName));
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    FileInfo out;
    out.size = info.size();
    out.lastModified = DateTime::fromMillis(info.lastModified().toMSecsSinceEpoch());
    return out;
}

} // namespace qv
