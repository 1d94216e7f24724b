// The proxies page with its sheets open: the providers (proxy and rule providers with their figures, a quota,
// one provider updating, one that is not downloaded), and the style settings in the list form.

#include "checks/screen_checks.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "views/proxies/proxies_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QTimer>
#include <QVBoxLayout>

namespace providers_gallery {

using namespace qv;

// Shows the proxies page with either its providers or its settings sheet open. provider() makes
// the sample entries, which the constructor seeds into a child state container before it sets the
// style, mounts the page under a navigator and marks one provider as updating. A zero-delay timer
// then opens the sheet. The flag passed by the two registrations chooses both the sheet and the
// page's list or tab style.
ExternalProvider provider(const QString& name, const QString& type, const QString& vehicle, qint64 count,
                          qint64 hoursAgo, std::optional<SubscriptionInfo> quota = {}) {
    ExternalProvider p;
    p.name = name;
    p.type = type;
    p.vehicleType = vehicle;
    p.count = count;
    p.path = QStringLiteral("providers/") + name + QStringLiteral(".yaml");
    p.subscriptionInfo = quota;
    // A negative hoursAgo leaves updateAt unset: local-nodes passes -1 and has no update time,
    // while 0 means updated just now.
    if (hoursAgo >= 0) p.updateAt = DateTime::fromMicros(DateTime::now().micros - hoursAgo * 3'600'000'000LL);
    return p;
}

// The LL factor makes the product 64 bits wide; 200 * kGiB is 214,748,364,800, beyond a 32-bit
// int.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

class ProvidersGallery : public QWidget {
public:
    ProvidersGallery(ScreenFrame& f, bool settings) : QWidget(f.window) {
        // The providers' names are the user's configuration.
        declareSampleData(f.window, {QStringLiteral("Airport Subscription"), QStringLiteral("Backup lines"),
                                     QStringLiteral("local-nodes")});
        ProxiesStyleProps style;
        style.type = settings ? ProxiesType::list : ProxiesType::tab;
        // Index 1, "Backup lines", is the provider marked as updating further down, so it has to
        // keep its place.
        const QList<ExternalProvider> providers = {
            provider(QStringLiteral("Airport Subscription"), QStringLiteral("Proxy"), QStringLiteral("HTTP"),
                     128, 3, SubscriptionInfo{12 * kGiB, 61 * kGiB, 200 * kGiB, 1'790'000'000}),
            provider(QStringLiteral("Backup lines"), QStringLiteral("Proxy"), QStringLiteral("HTTP"), 36, 26),
            provider(QStringLiteral("local-nodes"), QStringLiteral("Proxy"), QStringLiteral("File"), 4, -1),
            provider(QStringLiteral("gfw"), QStringLiteral("Rule"), QStringLiteral("HTTP"), 4204, 1),
            provider(QStringLiteral("cncidr"), QStringLiteral("Rule"), QStringLiteral("HTTP"), 8649, 0),
            provider(QStringLiteral("private"), QStringLiteral("Rule"), QStringLiteral("Inline"), 0, 0)};
        state_ = std::make_unique<StateContainer>(f.ctx.state(),
                                                  QList<StateSeed>{providersProvider.seed(providers)});
        // Set before the page is created, so the page is built in the chosen style from the start.
        state_->notifier(proxiesStyleSettingProvider).setValue(style);
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), nullptr, nullptr, &f.ctx.elements()}, this);
        ctx_->setOverlay(f.ctx.overlay());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // Under a navigator, as on the home page: the narrow window pushes the providers as a page.
        auto* page = qobject_cast<ProxiesView*>(f.screen(routes::kProxies, ctx_));
        column->addWidget(new Navigator(*ctx_, page, this));
        // The spinner of a provider whose update runs (held, so that the flag is not released unwatched).
        hold_ = state_->listen(isUpdatingProvider(providers[1].updatingKey()), [](bool) {});
        // The listener above and this call use the same updatingKey(), so the value lands on the
        // flag that is being held.
        state_->notifier(isUpdatingProvider(providers[1].updatingKey())).setValue(true);
        // Waits for the event loop, so the sheet opens over a page that is already mounted. The
        // call is dropped if the page is deleted first.
        QTimer::singleShot(0, page, [page, settings] {
            if (settings) {
                page->openSettings();
            } else {
                page->openProviders();
            }
        });
    }

private:
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
    // Declared after state_, so it is released before the container it listens to.
    Subscription hold_;
};

ScreenRegistration providers(QStringLiteral("proxies_providers"), routes::kProxies,
                             [](ScreenFrame& f) { return new ProvidersGallery(f, false); });
ScreenRegistration settings(QStringLiteral("proxies_setting"), routes::kProxies,
                            [](ScreenFrame& f) { return new ProvidersGallery(f, true); });

} // namespace providers_gallery
