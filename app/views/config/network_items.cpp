/*
 * Makes the network switches and lists as rows that each stand alone, and gathers four of them
 * into the network page. Each row gets a binder over the one provider it reads, so it can be
 * placed on any page without the others. The system proxy and TUN switches show a stored setting
 * but are moved through a change function, by default one that asks the modes port; the remaining
 * items write their setting directly.
 */
#include "views/config/network_items.h"

#include "enum/enum_traits.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

using L = AppLocalizations;

// A row of part on a binder of its own, under the name that the sheets' tests look up.
template <typename N, typename Make>
ListItem* networkRow(ViewContext& ctx, const NotifierProvider<N>& part, const char* name, Make make) {
    // The binder that make receives is over the same provider as part, so the fields used inside
    // it must belong to that provider's record.
    ListItem* row = settingsRowAlone(ctx, part, make);
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

TransportChange portChange(ViewContext& ctx, bool tun) {
    // The port is looked up once, when the item is built, and the pointer is kept in the closure;
    // a port put into the context later is not seen by an existing row.
    ModesPort* modes = ctx.ports().modes;
    return [modes, tun](bool on) {
        // Without a port the move is reported as not taken. Otherwise the port's own answer is
        // passed on, so a refusal reaches the switch as false.
        if (!modes) return false;
        return tun ? modes->setEnhancedByUser(on) : modes->setSystemProxyByUser(on);
    };
}

} // namespace

ListItem* systemProxyItem(ViewContext& ctx, TransportChange change) {
    // An empty function means that the caller has no handling of its own. It must be filled in
    // here, before it is copied into the closure below.
    if (!change) change = portChange(ctx, false);
    return networkRow(
        ctx, networkSettingProvider, "systemProxyItem", [change](SettingsPage<NetworkSetting>& rows) {
            // The title is made of two translations, the plain name put into a longer phrase, so
            // it is given as a function of the language and not as a single text. The field
            // supplies the state to show, and change is what a move of the switch calls.
            return rows.switchRow(
                SettingsText([](const L& l) { return l.ztSystemProxyCompat(l.systemProxy()); }),
                settingsField(&NetworkProps::systemProxy), SettingsText(&L::ztConnModeCompatDesc), change);
        });
}

ListItem* tunItem(ViewContext& ctx, TransportChange change) {
    if (!change) change = portChange(ctx, true);
    return networkRow(
        ctx, patchClashConfigProvider, "tunItem", [change](SettingsPage<PatchClashConfigSetting>& rows) {
            // Two member pointers lead to enable inside the TUN record, so the row follows that
            // one value and not the stack next to it.
            return rows.switchRow(SettingsText([](const L& l) { return l.ztTunDeviceWide(l.tun()); }),
                                  settingsField(&PatchClashConfig::tun, &Tun::enable),
                                  SettingsText(&L::ztConnModeEnhancedDesc), change);
        });
}

ListItem* vpnItem(ViewContext& ctx) {
    return networkRow(ctx, vpnSettingProvider, "vpnItem", [](SettingsPage<VpnSetting>& rows) {
        // No change function is passed, so this switch writes its setting without asking the modes
        // port.
        return rows.switchRow(QStringLiteral("VPN"), settingsField(&VpnProps::enable),
                              SettingsText(&L::vpnEnableDesc));
    });
}

ListItem* vpnSystemProxyItem(ViewContext& ctx) {
    return networkRow(ctx, vpnSettingProvider, "vpnSystemProxyItem", [](SettingsPage<VpnSetting>& rows) {
        return rows.switchRow(&L::systemProxy, settingsField(&VpnProps::systemProxy),
                              SettingsText(&L::systemProxyDesc));
    });
}

// The stack as an options row: its name under the title, the choice written into the TUN settings.
ListItem* tunStackItem(ViewContext& ctx) {
    return networkRow(
        ctx, patchClashConfigProvider, "tunStackItem", [](SettingsPage<PatchClashConfigSetting>& rows) {
            // The choice writes only the stack inside the TUN record and leaves its enable switch
            // as it was. The options are labelled with their stored names, which do not change
            // with the language.
            return rows.choiceRow<TunStack>(&L::stackMode, settingsField(&PatchClashConfig::tun, &Tun::stack),
                                            {TunStack::gvisor, TunStack::system, TunStack::mixed},
                                            [](const TunStack& s) { return storedName(s); });
        });
}

// The bypass list opens the editable list page; the list it returns replaces the stored one.
ListItem* bypassDomainItem(ViewContext& ctx) {
    return networkRow(ctx, networkSettingProvider, "bypassDomainItem",
                      [](SettingsPage<NetworkSetting>& rows) {
                          return rows.listRow(&L::bypassDomain, settingsField(&NetworkProps::bypassDomain),
                                              SettingsText(&L::bypassDomainDesc));
                      });
}

NetworkListView::NetworkListView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("networkListView"));
    // The system section has to come first: the loop below tells the two headers apart by
    // position.
    QList<QWidget*> items =
        generateSection(ctx, {systemProxyItem(ctx), bypassDomainItem(ctx)}, true, true, ctx.l10n().system());
    items += generateSection(ctx, {tunItem(ctx), tunStackItem(ctx)}, false, true, ctx.l10n().options());
    for (QWidget* w : items)
        if (auto* header = qobject_cast<ListHeader*>(w)) {
            // Worked out once and captured as a bool, because items is a local list that no longer
            // exists when the language changes. The first widget must be the header of the system
            // section; with anything put before it, both headers would get the options title.
            const bool system = header == items.first();
            onRetranslate(ctx, header, [header, system, &ctx] {
                header->setTitle(system ? ctx.l10n().system() : ctx.l10n().options());
            });
        }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(generateListView(items));
}

// The scaffold is made without a parent, so the caller has to take it over.
QWidget* networkPage(ViewContext& ctx) {
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().network(), {}, new NetworkListView(ctx));
    scaffold->setObjectName(QStringLiteral("networkPage"));
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().network()); });
    return scaffold;
}

} // namespace qv
