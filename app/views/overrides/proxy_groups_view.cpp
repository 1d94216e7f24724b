/*
 * Shows a profile's proxy groups as a list and opens the editor for a new or a tapped group. The
 * binding on the profile's custom override data calls apply(), which keeps a copy, turns each
 * group into a row and switches to the empty page when there are none. Taps read that copy by row
 * number, so rows and groups must stay in the same order. Moving a row goes to the overrides port.
 */
#include "views/overrides/proxy_groups_view.h"

#include "database/storage_notifiers.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/proxy_group_editor.h"
#include "widgets/buttons.h"
#include "widgets/empty_state.h"
#include "widgets/scaffold.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

QString groupTypeName(GroupType type) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    const std::string_view name = enumName(type);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

bool proxyGroupIsValid(const CustomOverwriteDate& data, const ProxyGroup& group) {
    // The first unknown name settles it. A group with neither list passes, and the "include all"
    // flags play no part.
    for (const QString& name : group.proxies.value_or(QList<QString>{}))
        if (!data.ruleTargets.contains(name)) return false;
    for (const QString& name : group.use.value_or(QList<QString>{}))
        if (!data.proxyProviders.contains(name)) return false;
    return true;
}

CustomProxyGroupsView::CustomProxyGroupsView(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId) {
    setObjectName(QStringLiteral("customProxyGroupsView"));
    const AppLocalizations& l = ctx.l10n();
    list_ = new GroupEntryListView(ctx, {GroupEntryListView::Lead::icon, GroupEntryListView::Trail::handle});
    list_->setObjectName(QStringLiteral("proxyGroupList"));
    list_->setListPadding(12, 24);
    list_->entryModel()->onReorder = [this](int from, int to) { reorder(from, to); };
    connect(list_, &GroupEntryListView::tapped, this, [this](const QString&, int row) {
        // The row indexes the copy kept by apply(); the range check drops a tap whose row has no
        // group there.
        if (row >= 0 && row < data_.proxyGroups.size()) edit(data_.proxyGroups[row]);
    });

    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(ctx, l.proxyGroupEmpty());
    empty_->setObjectName(QStringLiteral("proxyGroupEmpty"));
    stack_->addWidget(list_);
    stack_->addWidget(empty_);

    add_ = new CommonButton(ctx, CommonButton::Kind::filled, l.add());
    add_->setObjectName(QStringLiteral("addProxyGroup"));
    add_->setCompact(true);
    connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 8, 0);
    row->addWidget(add_);

    auto* scaffold = CommonScaffold::base(ctx, l.proxyGroup(), {actions}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    bindState(ctx, customOverwriteDateProvider(profileId.value()), this,
              [this](const CustomOverwriteDate& d) { apply(d); });
    // Some texts are baked into the rows, such as the message on an invalid group, so a language
    // change has to build the entries again from the kept data.
    onRetranslate(ctx, this, [this, scaffold] {
        scaffold->setTitle(ctx_.l10n().proxyGroup());
        add_->setText(ctx_.l10n().add());
        static_cast<NullStatus*>(empty_)->setLabel(ctx_.l10n().proxyGroupEmpty());
        apply(data_);
    });
}

bool CustomProxyGroupsView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void CustomProxyGroupsView::apply(const CustomOverwriteDate& data) {
    data_ = data;
    const QString abnormal = ctx_.l10n().proxyGroupDetectedAbnormal();
    QList<GroupEntry> entries;
    entries.reserve(data.proxyGroups.size());
    for (const ProxyGroup& g : data.proxyGroups) {
        const bool valid = proxyGroupIsValid(data, g);
        // The id becomes the entry's key as text, and the message is filled in for invalid groups
        // only.
        entries.append(GroupEntry{QString::number(g.id.value()), g.name, groupTypeName(g.type),
                                  g.icon.value_or(QString()), !valid, valid ? QString() : abnormal});
    }
    list_->setEntries(entries);
    // The cast gives both branches of the conditional the common type QWidget*.
    stack_->setCurrentWidget(entries.isEmpty() ? empty_ : static_cast<QWidget*>(list_));
}

void CustomProxyGroupsView::add() {
    // A default group stands for a new one.
    openProxyGroupEditor(ctx_, profileId_, ProxyGroup{}, this);
}

void CustomProxyGroupsView::edit(const ProxyGroup& group) {
    openProxyGroupEditor(ctx_, profileId_, group, this);
}

void CustomProxyGroupsView::reorder(int oldIndex, int newIndex) {
    // Passes the two positions on as they came, without touching data_ here. Without a port the
    // move is dropped.
    if (OverridesPort* port = ctx_.ports().overrides)
        runUnwaited(port->orderProxyGroups(profileId_, oldIndex, newIndex),
                    QStringLiteral("moving a proxy group"));
}

} // namespace qv
