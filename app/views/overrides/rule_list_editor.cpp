/*
 * Keeps one rule list, its header buttons and its selection in step with state that is held
 * elsewhere. Rules arrive from the provider that the list reference picks and selected ids from a
 * watch on the element host; both lead to refresh, which swaps the buttons and marks the rows.
 * User actions go the other way: a selection change is written to the host, while an edit, a
 * deletion or a move is sent to the overrides port. The editor's own copies change only when a new
 * snapshot or selection is reported back.
 */
#include "views/overrides/rule_list_editor.h"

#include "database/storage_notifiers.h"
#include "providers/state/global_services.h"
#include "views/overrides/standard_content.h"
#include "widgets/buttons.h"
#include "widgets/element_id.h"
#include "widgets/icons.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>

namespace qv {

RuleListEditor::RuleListEditor(ViewContext& ctx, RuleListRef ref, RuleListView::Options options,
                               QWidget* owner)
    : QObject(owner), ctx_(ctx), ref_(ref), owner_(owner), selectionKey_(freshElementId(ctx.clock())) {
    const AppLocalizations& l = ctx.l10n();
    delete_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_));
    delete_->setObjectName(QStringLiteral("deleteButton"));
    selectAll_ = new CommonButton(ctx, CommonButton::Kind::filled, l.selectAll());
    selectAll_->setObjectName(QStringLiteral("selectAllButton"));
    add_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.add());
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setCompact(true);
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { runUnwaited(deleteSelected(), QStringLiteral("deleting rules")); });
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { selectAll(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { onEdit(std::nullopt); });
    actions_ = new QWidget;
    auto* al = new QHBoxLayout(actions_);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    al->addWidget(new CommonMinIconButtonTheme(delete_));
    al->addWidget(new CommonMinFilledButtonTheme(selectAll_));
    al->addWidget(add_);

    list_ = new RuleListView(ctx, std::move(options));
    list_->ruleModel()->onReorder = [this](int from, int to) { reorder(from, to); };
    connect(list_, &RuleListView::selectToggled, this, [this](const QString& id) { toggleSelected(id); });
    connect(list_, &RuleListView::editRequested, this, [this](const Rule& rule) { onEdit(rule); });
    connect(list_, &RuleListView::infoRequested, this,
            [this](const Rule& rule) { showRuleInvalidInfo(ctx_, rule, this); });
    // The Add button and the row taps look onEdit up when they fire, so an owner that assigns
    // another function later replaces both adding and editing.
    onEdit = [this](std::optional<Rule> rule) {
        runUnwaited(addOrUpdate(std::move(rule)), QStringLiteral("storing a rule"));
    };

    onRetranslate(ctx, this, [this] {
        selectAll_->setText(ctx_.l10n().selectAll());
        add_->setText(ctx_.l10n().add());
    });
    // The one place that assigns selection_; setSelection only writes to the host under this key.
    selectionWatch_ = ctx.elements().watchSelection(selectionKey_, [this](const OrderedSet<QString>& next) {
        selection_ = next;
        refresh();
    });
    // Bound after the list and the buttons exist, since apply reaches both.
    const auto apply = [this](const AsyncValue<QList<Rule>>& rules) { this->apply(rules); };
    switch (ref.kind) {
    case RuleListRef::Kind::added:
        bindState(ctx, profileAddedRulesProvider(ref.profile), this, apply);
        break;
    case RuleListRef::Kind::custom:
        bindState(ctx, profileCustomRulesProvider(ref.profile), this, apply);
        break;
    case RuleListRef::Kind::global:
        bindState(ctx, globalRulesProvider, this, apply);
        break;
    }
}

void RuleListEditor::apply(const AsyncValue<QList<Rule>>& rules) {
    // While the state holds no value, the list is shown empty.
    rules_ = rules.valueOr({});
    list_->setRules(rules_);
    refresh();
    emit rulesChanged();
}

void RuleListEditor::refresh() {
    const bool any = !selection_.isEmpty();
    // Hidden through the parent wrapper, so that the wrapper goes from the row together with its
    // button; add_ sits in the row directly.
    delete_->parentWidget()->setVisible(any);
    selectAll_->parentWidget()->setVisible(any);
    add_->setVisible(!any);
    list_->setSelection(selection_);
}

void RuleListEditor::setSelection(OrderedSet<QString> selection) {
    ctx_.elements().setSelection(selectionKey_, std::move(selection));
}

void RuleListEditor::toggleSelected(const QString& id) {
    OrderedSet<QString> next = selection_;
    if (!next.remove(id)) next.insert(id);
    setSelection(std::move(next));
}

void RuleListEditor::selectAll() {
    OrderedSet<QString> all;
    for (const Rule& r : rules_)
        all.insert(r.id.toString());
    // Equal sizes alone would not do. With rules 1, 2 and 3, a selection of 1, 2 and 9 has the
    // right size but lacks 3, so it becomes 1, 2, 3; another press then finds all three and clears
    // them.
    const bool everything =
        selection_.size() == all.size() &&
        std::all_of(all.begin(), all.end(), [this](const QString& k) { return selection_.contains(k); });
    setSelection(everything ? OrderedSet<QString>() : all);
}

QCoro::Task<void> RuleListEditor::addOrUpdate(std::optional<Rule> rule) {
    QPointer<RuleListEditor> self(this);
    auto asking = AddOrEditRuleDialog::open(ctx_, std::move(rule));
    const std::optional<Rule> result = co_await std::move(asking);
    OverridesPort* port = ctx_.ports().overrides;
    if (!self || !result || !port) co_return;
    // The dialog keeps the id of a given rule and takes a fresh one for a new rule, so one call
    // stores both cases.
    auto putting = port->putRule(ref_, *result);
    co_await std::move(putting);
}

QCoro::Task<void> RuleListEditor::deleteSelected() {
    GlobalServices* services = ctx_.services();
    QPointer<RuleListEditor> self(this);
    if (services) {
        auto asking = services->showMessage(ctx_.l10n().deleteMultipTip(ctx_.l10n().rule()));
        const std::optional<bool> answer = co_await std::move(asking);
        // The editor may be gone once the question is answered, so self is tested before any
        // member is read again. An empty answer counts as no, just like false.
        if (!self || answer != true) co_return;
    }
    // Copied before the selection is cleared, because the watch then replaces selection_, which
    // this loop reads.
    QList<RuleId> ids;
    for (const QString& id : selection_)
        ids << RuleId(id.toLongLong());
    setSelection({});
    OverridesPort* port = ctx_.ports().overrides;
    if (!port) co_return;
    // One batch of the database however many rules go.
    auto deleting = port->deleteRules(ref_, ids);
    co_await std::move(deleting);
}

// Leaves rules_ as it is; the new order arrives through apply with the next snapshot.
void RuleListEditor::reorder(int oldIndex, int newIndex) {
    if (OverridesPort* port = ctx_.ports().overrides)
        runUnwaited(port->orderRules(ref_, oldIndex, newIndex), QStringLiteral("moving a rule"));
}

bool RuleListEditor::clearSelectionFirst() {
    if (selection_.isEmpty()) return true;
    setSelection({});
    return false;
}

} // namespace qv
