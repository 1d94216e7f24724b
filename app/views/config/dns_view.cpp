/*
 * Builds the DNS page in two layers: a body of settings rows, and around it a page with a title
 * bar and a reset button. The rows reach into the DNS record nested in the core's patch
 * configuration by composing field accessors, so an edit goes through the same provider as the
 * other core settings. The override switch has a provider of its own, which is why a reset of the
 * record leaves it alone. The reset is a coroutine that asks first and then replaces the record in
 * one update.
 */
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

// A field of the DNS settings, or of their fallback filter, under its own name.
template <typename T> SettingsField<PatchClashConfig, T> dnsField(SettingsField<Dns, T> field) {
    // Joins two steps into one field: the way from the configuration to its DNS record, then the
    // given field inside it. A row can thus work on the whole configuration while it changes a
    // single value of the nested record.
    return settingsField(&PatchClashConfig::dns, std::move(field));
}
// One level deeper, built on dnsField: geoip, for example, is reached as dns, then fallbackFilter,
// then geoip.
template <typename T> SettingsField<PatchClashConfig, T> filterField(SettingsField<FallbackFilter, T> field) {
    return dnsField(settingsField(&Dns::fallbackFilter, std::move(field)));
}

} // namespace

DnsListView::DnsListView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dnsListView"));
    auto* page = new DnsPage(ctx, patchClashConfigProvider);
    // These rows are bound to another provider but placed on the same page, so the switch can
    // stand above the rows of the DNS record.
    SettingsPage<OverrideDns>& overrideRows = settingsRowsOf(*page, ctx, overrideDnsProvider);
    // The override provider's state is itself a bool, not a record with members, so this field
    // passes the whole value through in both directions. The name has to be given by hand, as
    // there is no member to take it from.
    const SettingsField<bool, bool> whole{[](const bool& on) { return on; },
                                          [](bool& on, const bool& v) { on = v; },
                                          QStringLiteral("overrideDns")};
    const auto modeName = [](const DnsMode& m) { return QString::fromLatin1(enumName(m)); };

    // The switch stands apart from the record's rows, and nothing in this constructor disables
    // them when it is off: the DNS values can be prepared before they are put to use.
    page->addSection(std::nullopt,
                     {overrideRows.switchRow(&L::overrideDns, whole, SettingsText(&L::overrideDnsDesc))});
    // Each field here goes through dnsField, because the page's provider holds the whole
    // configuration and not the DNS record. A new row needs the same wrapping, and a field name
    // not yet used on this page, since row() searches by name.
    page->addSection(
        &L::options,
        {page->switchRow(&L::status, dnsField(QV_SETTINGS_FIELD(Dns, enable)), SettingsText(&L::statusDesc)),
         page->textRow(&L::listen, dnsField(QV_SETTINGS_FIELD(Dns, listen))),
         page->switchRow(&L::useHosts, dnsField(QV_SETTINGS_FIELD(Dns, useHosts))),
         page->switchRow(&L::useSystemHosts, dnsField(QV_SETTINGS_FIELD(Dns, useSystemHosts))),
         page->switchRow(QStringLiteral("IPv6"), dnsField(QV_SETTINGS_FIELD(Dns, ipv6))),
         page->switchRow(&L::respectRules, dnsField(QV_SETTINGS_FIELD(Dns, respectRules)),
                         SettingsText(&L::respectRulesDesc)),
         page->switchRow(QStringLiteral("PreferH3"), dnsField(QV_SETTINGS_FIELD(Dns, preferH3)),
                         SettingsText(&L::preferH3Desc)),
         page->choiceRow<DnsMode>(&L::dnsMode, dnsField(QV_SETTINGS_FIELD(Dns, enhancedMode)),
                                  {DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts},
                                  modeName),
         page->textRow(&L::fakeipRange, dnsField(QV_SETTINGS_FIELD(Dns, fakeIpRange))),
         page->listRow(&L::fakeipFilter, dnsField(QV_SETTINGS_FIELD(Dns, fakeIpFilter))),
         page->listRow(&L::defaultNameserver, dnsField(QV_SETTINGS_FIELD(Dns, defaultNameserver)),
                       SettingsText(&L::defaultNameserverDesc)),
         page->openRow<Policy>(
             &L::nameserverPolicy, dnsField(QV_SETTINGS_FIELD(Dns, nameserverPolicy)),
             [&ctx](const Policy& map) -> QWidget* {
                 // The title is looked up when the editor is opened, so it is in the language of
                 // that moment.
                 return new MapInputPage(ctx, ctx.l10n().nameserverPolicy(), map);
             },
             [&ctx](const Policy&) { return ctx.l10n().nameserverPolicyDesc(); }),
         page->listRow(&L::nameserver, dnsField(QV_SETTINGS_FIELD(Dns, nameserver)),
                       SettingsText(&L::nameserverDesc)),
         page->listRow(&L::fallback, dnsField(QV_SETTINGS_FIELD(Dns, fallback)),
                       SettingsText(&L::fallbackDesc)),
         page->listRow(&L::proxyNameserver, dnsField(QV_SETTINGS_FIELD(Dns, proxyServerNameserver)),
                       SettingsText(&L::proxyNameserverDesc))});
    // These fields belong to the filter inside the DNS record and need filterField, not dnsField.
    page->addSection(
        &L::fallbackFilter,
        {page->switchRow(QStringLiteral("Geoip"), filterField(QV_SETTINGS_FIELD(FallbackFilter, geoip))),
         page->textRow(&L::geoipCode, filterField(QV_SETTINGS_FIELD(FallbackFilter, geoipCode))),
         page->listRow(QStringLiteral("Geosite"), filterField(QV_SETTINGS_FIELD(FallbackFilter, geosite))),
         page->listRow(&L::ipcidr, filterField(QV_SETTINGS_FIELD(FallbackFilter, ipcidr))),
         page->listRow(&L::domain, filterField(QV_SETTINGS_FIELD(FallbackFilter, domain)))});
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(page);
}

// Gives null when no row has the name, so a caller must test the result unless it knows the name.
ListItem* DnsListView::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

// The context is kept as a reference for the later reset, so it must outlive the view. The list
// and the button are made without a parent and handed to the scaffold.
DnsView::DnsView(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dnsView"));
    list_ = new DnsListView(ctx);
    auto* resetButton =
        new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::replay));
    resetButton->setObjectName(QStringLiteral("dnsResetButton"));
    // The click does not wait for the task; reset itself checks whether the view still exists once
    // the question is answered.
    connect(resetButton, &QAbstractButton::clicked, this, [this] { auto resetting = reset(); });
    auto* scaffold = CommonScaffold::base(ctx, QStringLiteral("DNS"), {resetButton}, list_, this);
    onRetranslate(ctx, resetButton, [&ctx, resetButton] { resetButton->setToolTip(ctx.l10n().reset()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

QCoro::Task<void> DnsView::reset() {
    // Both are taken before the first wait. After it the view may be gone and its members with it,
    // so the rest of the coroutine uses only these two locals.
    ViewContext& ctx = ctx_;
    QPointer<DnsView> self(this);
    auto asking = askToConfirm(ctx, ctx.l10n().resetTip(), ctx.l10n().reset());
    // The answer is awaited first and the view tested second, so a view closed during the question
    // counts as a refusal.
    if (!co_await std::move(asking) || !self) co_return;
    // The whole record, the fallback filter included; the override switch stays.
    ctx.state().notifier(patchClashConfigProvider).update([](const PatchClashConfig& old) {
        // Starts from a copy of the present configuration and replaces one member, so the ports,
        // the hosts and the other core settings keep their values.
        PatchClashConfig next = old;
        next.dns = defaultPatchClashConfig().dns;
        return next;
    });
}

} // namespace qv
