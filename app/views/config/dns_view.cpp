#include "views/config/dns_view.h"

#include "providers/state/config_state.h"
#include "views/config/config_dialogs.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/input_page.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

using L = AppLocalizations;
using DnsPage = SettingsPage<PatchClashConfigSetting>;
using Policy = OrderedMap<QString, QString>;

template <typename T> SettingsField<PatchClashConfig, T> dnsField(T Dns::*member) {
    return settingsField(&PatchClashConfig::dns, member);
}
template <typename T> SettingsField<PatchClashConfig, T> filterField(T FallbackFilter::*member) {
    return {[member](const PatchClashConfig& c) { return c.dns.fallbackFilter.*member; },
            [member](PatchClashConfig& c, const T& v) { c.dns.fallbackFilter.*member = v; }};
}

ListItem* dnsNamed(ListItem* row, const char* name) {
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

} // namespace

DnsListView::DnsListView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dnsListView"));
    auto* page = new DnsPage(ctx, patchClashConfigProvider);
    SettingsPage<OverrideDns>& overrideRows = settingsRowsOf(*page, ctx, overrideDnsProvider);
    const SettingsField<bool, bool> whole{[](const bool& on) { return on; },
                                          [](bool& on, const bool& v) { on = v; }};
    const auto modeName = [](const DnsMode& m) { return QString::fromLatin1(enumName(m)); };

    page->addSection(std::nullopt, {dnsNamed(overrideRows.switchRow(&L::overrideDns, whole,
                                                                    SettingsText(&L::overrideDnsDesc)),
                                             "overrideDns")});
    page->addSection(
        &L::options,
        {dnsNamed(page->switchRow(&L::status, dnsField(&Dns::enable), SettingsText(&L::statusDesc)),
                  "enable"),
         dnsNamed(page->textRow(&L::listen, dnsField(&Dns::listen)), "listen"),
         dnsNamed(page->switchRow(&L::useHosts, dnsField(&Dns::useHosts)), "useHosts"),
         dnsNamed(page->switchRow(&L::useSystemHosts, dnsField(&Dns::useSystemHosts)), "useSystemHosts"),
         dnsNamed(page->switchRow(QStringLiteral("IPv6"), dnsField(&Dns::ipv6)), "ipv6"),
         dnsNamed(page->switchRow(&L::respectRules, dnsField(&Dns::respectRules),
                                  SettingsText(&L::respectRulesDesc)),
                  "respectRules"),
         dnsNamed(page->switchRow(QStringLiteral("PreferH3"), dnsField(&Dns::preferH3),
                                  SettingsText(&L::preferH3Desc)),
                  "preferH3"),
         dnsNamed(page->choiceRow<DnsMode>(
                      &L::dnsMode, dnsField(&Dns::enhancedMode),
                      {DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts}, modeName),
                  "enhancedMode"),
         dnsNamed(page->textRow(&L::fakeipRange, dnsField(&Dns::fakeIpRange)), "fakeIpRange"),
         dnsNamed(page->listRow(&L::fakeipFilter, dnsField(&Dns::fakeIpFilter)), "fakeIpFilter"),
         dnsNamed(page->listRow(&L::defaultNameserver, dnsField(&Dns::defaultNameserver),
                                SettingsText(&L::defaultNameserverDesc)),
                  "defaultNameserver"),
         dnsNamed(page->openRow<Policy>(
                      &L::nameserverPolicy, dnsField(&Dns::nameserverPolicy),
                      [&ctx](const Policy& map) -> QWidget* {
                          return new MapInputPage(ctx, ctx.l10n().nameserverPolicy(), map);
                      },
                      [&ctx](const Policy&) { return ctx.l10n().nameserverPolicyDesc(); }),
                  "nameserverPolicy"),
         dnsNamed(page->listRow(&L::nameserver, dnsField(&Dns::nameserver), SettingsText(&L::nameserverDesc)),
                  "nameserver"),
         dnsNamed(page->listRow(&L::fallback, dnsField(&Dns::fallback), SettingsText(&L::fallbackDesc)),
                  "fallback"),
         dnsNamed(page->listRow(&L::proxyNameserver, dnsField(&Dns::proxyServerNameserver),
                                SettingsText(&L::proxyNameserverDesc)),
                  "proxyServerNameserver")});
    page->addSection(
        &L::fallbackFilter,
        {dnsNamed(page->switchRow(QStringLiteral("Geoip"), filterField(&FallbackFilter::geoip)), "geoip"),
         dnsNamed(page->textRow(&L::geoipCode, filterField(&FallbackFilter::geoipCode)), "geoipCode"),
         dnsNamed(page->listRow(QStringLiteral("Geosite"), filterField(&FallbackFilter::geosite)), "geosite"),
         dnsNamed(page->listRow(&L::ipcidr, filterField(&FallbackFilter::ipcidr)), "ipcidr"),
         dnsNamed(page->listRow(&L::domain, filterField(&FallbackFilter::domain)), "domain")});
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(page);
}

ListItem* DnsListView::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

DnsView::DnsView(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dnsView"));
    list_ = new DnsListView(ctx);
    auto* resetButton =
        new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::replay));
    resetButton->setObjectName(QStringLiteral("dnsResetButton"));
    connect(resetButton, &QAbstractButton::clicked, this, [this] { auto resetting = reset(); });
    auto* scaffold = CommonScaffold::base(ctx, QStringLiteral("DNS"), {resetButton}, list_, this);
    onRetranslate(ctx, resetButton, [&ctx, resetButton] { resetButton->setToolTip(ctx.l10n().reset()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

QCoro::Task<void> DnsView::reset() {
    ViewContext& ctx = ctx_;
    QPointer<DnsView> self(this);
    auto asking = askToConfirm(ctx, ctx.l10n().resetTip(), ctx.l10n().reset());
    if (!co_await std::move(asking) || !self) co_return;
    // The whole record, the fallback filter included; the override switch stays.
    ctx.state().notifier(patchClashConfigProvider).update([](const PatchClashConfig& old) {
        PatchClashConfig next = old;
        next.dns = defaultPatchClashConfig().dns;
        return next;
    });
}

} // namespace qv
