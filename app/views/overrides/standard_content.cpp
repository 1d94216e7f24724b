#include "views/overrides/standard_content.h"

#include "providers/database.h"
#include "providers/global_services.h"
#include "providers/overrides_port.h"
#include "views/overrides/rule_item.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/element_id.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/more_action_button.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

QList<QString> ruleIdTexts(const QList<Rule>& rules) {
    QList<QString> ids;
    ids.reserve(rules.size());
    for (const Rule& r : rules)
        ids << r.id.toString();
    return ids;
}

} // namespace

void showRuleInvalidInfo(ViewContext& ctx, const Rule& rule, QObject* owner) {
    GlobalServices* services = ctx.services();
    if (!services) return;
    // The message dialog reads rich text; a rule's words are shown as they stand.
    runForView<std::optional<bool>>(
        services->showMessage(ruleInvalidMessage(ctx.l10n(), rule).toHtmlEscaped()), owner,
        [](std::optional<bool>) {});
}

// ---- StandardContent -----------------------------------------------------------------------------------

StandardContent::StandardContent(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(ctx.ports().overrides), profileId_(profileId),
      selectionKey_(freshElementId(ctx.clock())) {
    setObjectName(QStringLiteral("standardContent"));
    const AppLocalizations& l = ctx.l10n();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);

    delete_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_));
    delete_->setObjectName(QStringLiteral("deleteButton"));
    selectAll_ = new CommonButton(ctx, CommonButton::Kind::filled, l.selectAll());
    selectAll_->setObjectName(QStringLiteral("selectAllButton"));
    add_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.add());
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setCompact(true);
    connect(delete_, &QAbstractButton::clicked, this, [this] { runForView(deleteSelected(), this, [] {}); });
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { selectAll(); });
    connect(add_, &QAbstractButton::clicked, this,
            [this] { runForView(addOrUpdate(std::nullopt), this, [] {}); });
    auto* actions = new QWidget;
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    al->addWidget(new CommonMinIconButtonTheme(delete_));
    al->addWidget(new CommonMinFilledButtonTheme(selectAll_));
    al->addWidget(add_);
    auto* header = new InfoHeader(ctx, Info{l.addedRules(), {}}, {actions});
    header->setObjectName(QStringLiteral("addedRulesHeader"));
    column->addWidget(header);
    column->addSpacing(8);

    list_ = new RuleListView(ctx, RuleListView::Options{.matchAccepted = true});
    list_->setFitContent(true);
    list_->ruleModel()->onReorder = [this](int from, int to) { reorder(from, to); };
    connect(list_, &RuleListView::selectToggled, this, [this](const QString& id) { toggleSelected(id); });
    connect(list_, &RuleListView::editRequested, this,
            [this](const Rule& rule) { runForView(addOrUpdate(rule), this, [] {}); });
    connect(list_, &RuleListView::infoRequested, this,
            [this](const Rule& rule) { showRuleInvalidInfo(ctx_, rule, this); });
    column->addWidget(list_);
    column->addSpacing(16);

    auto* more = new MoreActionButton(ctx, l.controlGlobalAddedRules(), [this] { openGlobalRules(); });
    more->setObjectName(QStringLiteral("controlGlobalAddedRules"));
    // A long label wraps or is cut rather than widening the page past the window.
    more->setMinimumWidth(1);
    column->addWidget(more);

    onRetranslate(ctx, this, [this, header, more] {
        const AppLocalizations& texts = ctx_.l10n();
        header->setInfo(Info{texts.addedRules(), {}});
        selectAll_->setText(texts.selectAll());
        add_->setText(texts.add());
        more->setLabel(texts.controlGlobalAddedRules());
    });

    selectionWatch_ = ctx.elements().watchSelection(selectionKey_, [this](const OrderedSet<QString>& next) {
        selection_ = next;
        refresh();
    });
    bindState(ctx, profileAddedRulesProvider(profileId), this, [this](const AsyncValue<QList<Rule>>& rules) {
        rules_ = rules.valueOr({});
        list_->setRules(rules_);
        refresh();
    });
    // Back first clears a selection; otherwise the page goes and the rules are generated again.
    Navigator::setBackGuard(this, [this] { return handleBack(); });
}

void StandardContent::refresh() {
    const bool any = !selection_.isEmpty();
    delete_->parentWidget()->setVisible(any);
    selectAll_->parentWidget()->setVisible(any);
    add_->setVisible(!any);
    list_->setSelection(selection_);
}

void StandardContent::setSelection(OrderedSet<QString> selection) {
    ctx_.elements().setSelection(selectionKey_, std::move(selection));
}

void StandardContent::toggleSelected(const QString& id) {
    OrderedSet<QString> next = selection_;
    if (!next.remove(id)) next.insert(id);
    setSelection(std::move(next));
}

void StandardContent::selectAll() {
    const QList<QString> all = ruleIdTexts(rules_);
    const bool everything =
        selection_.size() == all.size() &&
        std::all_of(all.begin(), all.end(), [this](const QString& k) { return selection_.contains(k); });
    setSelection(everything ? OrderedSet<QString>() : OrderedSet<QString>(all));
}

QCoro::Task<void> StandardContent::addOrUpdate(std::optional<Rule> rule) {
    QPointer<StandardContent> self(this);
    auto asking = AddOrEditRuleDialog::open(ctx_, std::move(rule));
    const std::optional<Rule> result = co_await std::move(asking);
    if (!self || !result || !port_) co_return;
    auto putting = port_->putRule(RuleListRef::added(profileId_), *result);
    co_await std::move(putting);
}

QCoro::Task<void> StandardContent::deleteSelected() {
    GlobalServices* services = ctx_.services();
    QPointer<StandardContent> self(this);
    if (services) {
        auto asking = services->showMessage(ctx_.l10n().deleteMultipTip(ctx_.l10n().rule()));
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self || answer != true) co_return;
    }
    QList<RuleId> ids;
    for (const QString& id : selection_)
        ids << RuleId(id.toLongLong());
    setSelection({});
    if (!port_) co_return;
    auto deleting = port_->deleteRules(RuleListRef::added(profileId_), ids);
    co_await std::move(deleting);
}

void StandardContent::reorder(int oldIndex, int newIndex) {
    if (port_) runForView(port_->orderRules(RuleListRef::added(profileId_), oldIndex, newIndex), this, [] {});
}

void StandardContent::openGlobalRules() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    runForView<std::optional<QVariant>>(navigator->push(new EditGlobalAddedRulesView(ctx_, profileId_)), this,
                                        [](std::optional<QVariant>) {});
}

bool StandardContent::handleBack() {
    if (!selection_.isEmpty()) {
        setSelection({});
        return false;
    }
    if (port_) port_->reapplyRulesSoon();
    return true;
}

// ---- EditGlobalAddedRulesView --------------------------------------------------------------------------

EditGlobalAddedRulesView::EditGlobalAddedRulesView(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId) {
    setObjectName(QStringLiteral("editGlobalAddedRules"));
    const AppLocalizations& l = ctx.l10n();
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    list_ = new RuleStatusListView(ctx);
    empty_ = new NullStatus(ctx, l.nullTip(l.rule()));
    empty_->setObjectName(QStringLiteral("globalRulesEmpty"));
    stack_->addWidget(list_);
    stack_->addWidget(empty_);
    connect(list_, &RuleStatusListView::changed, this, [this](const Rule& rule, bool enabled) {
        if (OverridesPort* port = ctx_.ports().overrides)
            runForView(port->setGlobalRuleEnabled(profileId_, rule.id, enabled), this, [] {});
    });
    auto* scaffold = CommonScaffold::base(ctx, l.editGlobalRules(), {}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    onRetranslate(ctx, this, [this, scaffold] {
        const AppLocalizations& texts = ctx_.l10n();
        scaffold->setTitle(texts.editGlobalRules());
        static_cast<NullStatus*>(empty_)->setLabel(texts.nullTip(texts.rule()));
    });
    bindState(ctx, globalRulesProvider, this, [this](const AsyncValue<QList<Rule>>& rules) {
        rules_ = rules.valueOr({});
        refresh();
    });
    bindState(ctx, profileDisabledRuleIdsProvider(profileId), this,
              [this](const AsyncValue<QList<RuleId>>& ids) {
                  disabled_ = {};
                  for (RuleId id : ids.valueOr({}))
                      disabled_.insert(id.toString());
                  refresh();
              });
}

bool EditGlobalAddedRulesView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void EditGlobalAddedRulesView::refresh() {
    list_->setRules(rules_, disabled_);
    stack_->setCurrentWidget(rules_.isEmpty() ? empty_ : static_cast<QWidget*>(list_));
}

} // namespace qv
