/*
 * Lists the pages of the advanced configuration as rows that open them. Each row is made from
 * functions for its texts and a factory for its page, and the factory runs when the page is
 * opened, not when the list is built. Two of the factories come from the caller, and an empty one
 * disables its row.
 */
#include "views/config/advanced_config_view.h"

#include "views/config/dns_view.h"
#include "views/config/network_items.h"
#include "views/config/on_demand_view.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

AdvancedConfigView::AdvancedConfigView(ViewContext& ctx, AdvancedConfigPages pages, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("advancedConfigView"));
    using Text = std::function<QString()>;
    // Inside the constructor this local name hides the member entry(). The tap handling lies in
    // the delegate, and the object name given here is what the member looks up.
    const auto entry = [&ctx](const char* name, Text title, Text subtitle,
                              std::function<QWidget*(ViewContext&)> page) {
        auto* row = new ListItem(ctx);
        row->setObjectName(QString::fromLatin1(name));
        onRetranslate(ctx, row, [row, title, subtitle] {
            row->setTitle(title());
            row->setSubtitle(subtitle());
        });
        row->setEnabled(bool(page));
        OpenDelegate d;
        // The view is set just for a real factory, since calling an empty std::function would
        // throw.
        if (page) d.view = [&ctx, page] { return page(ctx); };
        row->setDelegate(d);
        return row;
    };
    // The order here is the order on the page. The first three factories are fixed.
    const QList<QWidget*> rows = {
        entry(
            "network", [&ctx] { return ctx.l10n().network(); }, [&ctx] { return ctx.l10n().networkDesc(); },
            [](ViewContext& c) { return networkPage(c); }),
        entry(
            "onDemand", [&ctx] { return ctx.l10n().onDemand(); },
            [&ctx] { return ctx.l10n().onDemandDesc(); },
            [](ViewContext& c) -> QWidget* { return new OnDemandView(c); }),
        entry(
            "dns", [] { return QStringLiteral("DNS"); }, [&ctx] { return ctx.l10n().dnsDesc(); },
            [](ViewContext& c) -> QWidget* { return new DnsView(c); }),
        entry(
            "addedRules", [&ctx] { return ctx.l10n().addedRules(); },
            [&ctx] { return ctx.l10n().controlGlobalAddedRules(); }, pages.addedRules),
        entry(
            "script", [&ctx] { return ctx.l10n().script(); }, [&ctx] { return ctx.l10n().overrideScript(); },
            pages.scripts),
    };
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().advancedConfig(), {},
                                          generateListView(generateSection(ctx, rows, true)), this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().advancedConfig()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

// Searches all descendants by object name and gives null for an unknown name.
ListItem* AdvancedConfigView::entry(const QString& name) const {
    return findChild<ListItem*>(name);
}

} // namespace qv
