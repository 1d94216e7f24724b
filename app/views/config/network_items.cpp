#include "views/config/network_items.h"

#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "widgets/input_page.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

// Calls apply with the value read from provider now and whenever that value (only it) changes, while owner
// lives.
template <typename P, typename Read, typename Apply>
void followSetting(ViewContext& ctx, const P& provider, QObject* owner, Read read, Apply apply) {
    using T = std::decay_t<decltype(read(ctx.state().read(provider)))>;
    auto last = std::make_shared<std::optional<T>>();
    bindState(ctx, provider, owner, [read, apply, last](const auto& value) {
        T next = read(value);
        if (*last && **last == next) return;
        *last = next;
        apply(next);
    });
}

// A switch row over one stored flag; a change goes through change, and a refused one shows the stored flag
// again.
template <typename P, typename Read>
ListItem* networkSwitch(ViewContext& ctx, const char* name, std::function<QString()> title,
                        std::function<QString()> subtitle, const P& provider, Read read,
                        std::function<void(bool)> change) {
    auto* row = new ListItem(ctx);
    row->setObjectName(QString::fromLatin1(name));
    onRetranslate(ctx, row, [row, title, subtitle] {
        row->setTitle(title());
        row->setSubtitle(subtitle());
    });
    StateContainer* state = &ctx.state();
    auto show = std::make_shared<std::function<void(bool)>>();
    *show = [row, change, state, &provider, read,
             weak = std::weak_ptr<std::function<void(bool)>>(show)](bool value) {
        const P* source = &provider;
        row->setDelegate(SwitchDelegate{value, [change, state, source, read, weak](bool next) {
                                            // A taken change replaces this delegate, and this function with
                                            // it: what is needed after it is copied first.
                                            const auto again = weak.lock();
                                            const auto readAgain = read;
                                            StateContainer* const container = state;
                                            const P* const from = source;
                                            const std::function<void(bool)> run = change;
                                            run(next);
                                            if (again) (*again)(readAgain(container->read(*from)));
                                        }});
    };
    // The subscription holds the function, so it lives as long as the row.
    followSetting(ctx, provider, row, read, [show](bool value) { (*show)(value); });
    return row;
}

TransportChange portChange(ViewContext& ctx, bool tun) {
    ModesPort* modes = ctx.ports().modes;
    return [modes, tun](bool on) {
        if (!modes) return false;
        return tun ? modes->setEnhancedByUser(on) : modes->setSystemProxyByUser(on);
    };
}

} // namespace

ListItem* systemProxyItem(ViewContext& ctx, TransportChange change) {
    if (!change) change = portChange(ctx, false);
    return networkSwitch(
        ctx, "systemProxyItem", [&ctx] { return ctx.l10n().ztSystemProxyCompat(ctx.l10n().systemProxy()); },
        [&ctx] { return ctx.l10n().ztConnModeCompatDesc(); }, networkSettingProvider,
        [](const NetworkProps& n) { return n.systemProxy; }, [change](bool on) { change(on); });
}

ListItem* tunItem(ViewContext& ctx, TransportChange change) {
    if (!change) change = portChange(ctx, true);
    return networkSwitch(
        ctx, "tunItem", [&ctx] { return ctx.l10n().ztTunDeviceWide(ctx.l10n().tun()); },
        [&ctx] { return ctx.l10n().ztConnModeEnhancedDesc(); }, patchClashConfigProvider,
        [](const PatchClashConfig& c) { return c.tun.enable; }, [change](bool on) { change(on); });
}

ListItem* vpnItem(ViewContext& ctx) {
    StateContainer* state = &ctx.state();
    return networkSwitch(
        ctx, "vpnItem", [] { return QStringLiteral("VPN"); }, [&ctx] { return ctx.l10n().vpnEnableDesc(); },
        vpnSettingProvider, [](const VpnProps& v) { return v.enable; },
        [state](bool on) {
            state->notifier(vpnSettingProvider).update([on](VpnProps v) {
                v.enable = on;
                return v;
            });
        });
}

ListItem* vpnSystemProxyItem(ViewContext& ctx) {
    StateContainer* state = &ctx.state();
    return networkSwitch(
        ctx, "vpnSystemProxyItem", [&ctx] { return ctx.l10n().systemProxy(); },
        [&ctx] { return ctx.l10n().systemProxyDesc(); }, vpnSettingProvider,
        [](const VpnProps& v) { return v.systemProxy; },
        [state](bool on) {
            state->notifier(vpnSettingProvider).update([on](VpnProps v) {
                v.systemProxy = on;
                return v;
            });
        });
}

// The stack as an options row: its name under the title, the choice written into the TUN settings.
ListItem* tunStackItem(ViewContext& ctx) {
    auto* row = new ListItem(ctx);
    row->setObjectName(QStringLiteral("tunStackItem"));
    StateContainer* state = &ctx.state();
    auto current = std::make_shared<TunStack>(state->read(patchClashConfigProvider).tun.stack);
    const auto show = [row, state, current, &ctx] {
        row->setTitle(ctx.l10n().stackMode());
        row->setSubtitle(storedName(*current));
        row->setDelegate(optionsDelegate<TunStack>(
            {TunStack::gvisor, TunStack::system, TunStack::mixed}, ctx.l10n().stackMode(), *current,
            [](const TunStack& s) { return storedName(s); },
            [state](std::optional<TunStack> stack) {
                if (!stack) return;
                state->notifier(patchClashConfigProvider).update([stack](PatchClashConfig c) {
                    c.tun.stack = *stack;
                    return c;
                });
            }));
    };
    onRetranslate(ctx, row, show);
    followSetting(
        ctx, patchClashConfigProvider, row, [](const PatchClashConfig& c) { return c.tun.stack; },
        [current, show](TunStack stack) {
            *current = stack;
            show();
        });
    return row;
}

// The bypass list opens the editable list page; the list it returns replaces the stored one.
ListItem* bypassDomainItem(ViewContext& ctx) {
    auto* row = new ListItem(ctx);
    row->setObjectName(QStringLiteral("bypassDomainItem"));
    onRetranslate(ctx, row, [row, &ctx] {
        row->setTitle(ctx.l10n().bypassDomain());
        row->setSubtitle(ctx.l10n().bypassDomainDesc());
    });
    StateContainer* state = &ctx.state();
    ViewContext* c = &ctx;
    OpenDelegate d;
    d.view = [c, state]() -> QWidget* {
        return new ListInputPage(*c, c->l10n().bypassDomain(),
                                 state->read(networkSettingProvider).bypassDomain);
    };
    d.onChanged = [state](std::optional<QVariant> result) {
        if (!result || !result->canConvert<QStringList>()) return;
        const QStringList list = result->toStringList();
        state->notifier(networkSettingProvider).update([list](NetworkProps n) {
            n.bypassDomain = list;
            return n;
        });
    };
    row->setDelegate(d);
    return row;
}

NetworkListView::NetworkListView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("networkListView"));
    QList<QWidget*> items =
        generateSection(ctx, {systemProxyItem(ctx), bypassDomainItem(ctx)}, true, true, ctx.l10n().system());
    items += generateSection(ctx, {tunItem(ctx), tunStackItem(ctx)}, false, true, ctx.l10n().options());
    for (QWidget* w : items)
        if (auto* header = qobject_cast<ListHeader*>(w)) {
            const bool system = header == items.first();
            onRetranslate(ctx, header, [header, system, &ctx] {
                header->setTitle(system ? ctx.l10n().system() : ctx.l10n().options());
            });
        }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(generateListView(items));
}

QWidget* networkPage(ViewContext& ctx) {
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().network(), {}, new NetworkListView(ctx));
    scaffold->setObjectName(QStringLiteral("networkPage"));
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().network()); });
    return scaffold;
}

} // namespace qv
