// The geo resources page: three files present (one just replaced) and one missing.

#include "providers/config/geo_port.h"
#include "views/resources/resources_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QTimer>
#include <QVBoxLayout>

namespace resources_gallery {

using namespace qv;

// Fixed files; the ASN file is missing. Updates do nothing here.
class GalleryGeoPort final : public GeoPort {
public:
    // The time is taken once, so the files' dates stay the same however often the page asks.
    explicit GalleryGeoPort(qint64 nowMicros) : now_(nowMicros) {}
    // Completes without changing anything, so the file info reads the same after an update.
    QCoro::Task<void> updateGeoData(GeoItem) override { co_return; }
    std::optional<FileInfo> geoFileInfo(const GeoItem& item) const override {
        // One hour in microseconds, 3600 times 1,000,000. The ages below come to 26 hours, 10
        // seconds and 3 hours.
        const qint64 hour = 3'600'000'000LL;
        if (item.label == QLatin1String("GEOIP"))
            return FileInfo{4'312'000, DateTime::fromMicros(now_ - 26 * hour)};
        if (item.label == QLatin1String("GEOSITE"))
            return FileInfo{2'050'000, DateTime::fromMicros(now_ - 10'000'000)};
        if (item.label == QLatin1String("MMDB"))
            return FileInfo{8'600'000, DateTime::fromMicros(now_ - 3 * hour)};
        // A label other than the three above counts as a missing file.
        return std::nullopt;
    }

private:
    qint64 now_;
};

class ResourcesGallery : public QWidget {
public:
    // port_ is built in the initializer list, so it exists before the body takes its address.
    explicit ResourcesGallery(ScreenFrame& f) : QWidget(f.window), port_(f.ctx.clock().nowMicros()) {
        ctx_ = new ViewContext(
            {&f.ctx.state(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr, &f.ctx.elements()},
            this);
        ctx_->setOverlay(f.ctx.overlay());
        ViewPorts ports;
        // A plain pointer: the port remains a member of this widget.
        ports.geo = &port_;
        ctx_->setPorts(ports);
        // Built after the ports are set, so the page has the sample port from the start.
        QWidget* page = f.screen(routes::kResources, ctx_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Navigator(*ctx_, page, this));
    }

private:
    GalleryGeoPort port_;
    ViewContext* ctx_;
};

ScreenRegistration resources(QStringLiteral("resources"), routes::kResources,
                             [](ScreenFrame& f) { return new ResourcesGallery(f); });

} // namespace resources_gallery
