#pragma once

// The port of the geo resources page: the four geo data files the core reads for its geo rules, each one's
// file in the home directory, and the core's download of one of them again. ClientGeoPort implements it over
// the core port; the client fills ViewPorts::geo with one.

#include "models/dns_options.h"
#include "models/view_editors.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

class StateContainer;

// One geo data file: its label (the core's geo type), its address in GeoXUrl, its file in the home directory.
struct GeoItem {
    QString label;
    QString GeoXUrl::*url = nullptr;
    QString fileName;
    bool operator==(const GeoItem&) const = default;
};

// GEOIP, GEOSITE, MMDB and ASN, in the order the page shows them.
const QList<GeoItem>& geoItems();

class GeoPort {
public:
    virtual ~GeoPort() = default;
    // Has the core download the item's file again. Throws the core's text when it fails, and when no reply
    // came: a silent core has not updated anything.
    virtual QCoro::Task<void> updateGeoData(GeoItem item) = 0;
    // The size and time of change of the item's file; none when it is missing or unreadable.
    virtual std::optional<FileInfo> geoFileInfo(const GeoItem& item) const = 0;
};

class ClientGeoPort final : public GeoPort {
public:
    explicit ClientGeoPort(StateContainer& container) : container_(container) {}
    QCoro::Task<void> updateGeoData(GeoItem item) override;
    std::optional<FileInfo> geoFileInfo(const GeoItem& item) const override;

private:
    StateContainer& container_;
};

} // namespace qv
