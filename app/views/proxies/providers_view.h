#pragma once

// The providers sheet: the proxy and rule providers of the running configuration as the core reports
// them, each with when it was last updated, its entries and quota, an upload chip that replaces its content
// with a picked file and, for a provider downloaded from a URL, its update control.

#include "models/core_payloads.h"
#include "providers/proxies/providers_control.h"
#include "widgets/list_item.h"

#include <QPointer>
#include <QScrollArea>

namespace qv {

class AppLocalizations;
class CommonChip;
class CommonCircularProgress;
class ViewContext;

// "3 hours ago  ·  120 entries"; the time alone with no entries, nothing for a provider never updated.
QString providerDesc(const ExternalProvider& provider, qint64 nowMicros, const AppLocalizations& l10n);

class ProviderItem : public ListItem {
    Q_OBJECT
public:
    ProviderItem(ViewContext& ctx, ExternalProvider provider, ProvidersControl* control,
                 ProvidersControl::PickBytes pick, QWidget* parent = nullptr);
    // The same provider with new figures.
    void setProvider(ExternalProvider provider);
    const ExternalProvider& provider() const { return provider_; }
    QString descText() const;
    CommonChip* uploadChip() const { return upload_; }
    // None for a provider that is not downloaded from a URL.
    CommonChip* syncChip() const { return sync_; }
    CommonCircularProgress* spinner() const { return spinner_; }
    bool hasQuota() const;

private:
    void refresh();
    void showUpdating(bool updating);
    ViewContext& ctx_;
    ExternalProvider provider_;
    ProvidersControl* control_;
    ProvidersControl::PickBytes pick_;
    class ProviderDetails* details_ = nullptr;
    CommonChip* upload_ = nullptr;
    CommonChip* sync_ = nullptr;
    CommonCircularProgress* spinner_ = nullptr;
};

class ProvidersView : public QScrollArea {
    Q_OBJECT
public:
    ProvidersView(ViewContext& ctx, ProvidersControl* control, ProvidersControl::PickBytes pick,
                  QWidget* parent = nullptr);
    QList<ProviderItem*> items() const { return items_; }
    // Updates every provider at once.
    void updateProviders();

private:
    void apply(const QList<ExternalProvider>& providers);
    void rebuild();
    ViewContext& ctx_;
    ProvidersControl* control_;
    ProvidersControl::PickBytes pick_;
    QList<ExternalProvider> providers_;
    QList<ProviderItem*> items_;
    QPointer<QWidget> content_;
};

// The sheet body titled "Providers" with the update-all action.
QWidget* buildProvidersSheet(ViewContext& ctx, ProvidersControl* control, ProvidersControl::PickBytes pick);

} // namespace qv
