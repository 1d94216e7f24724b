/*
 * Builds the rule pages of the overrides. A RuleListEditor supplies the list, the selection and
 * the buttons; the pages lay those parts out, forward calls to the editor and decide what a back
 * does. StandardContent and AddedRulesView re-apply the rules when a back leaves the page, while
 * CustomRulesView only clears a selection. EditGlobalAddedRulesView has no editor: two state
 * bindings, the global rules and the ids turned off for the profile, feed refresh(), and a flipped
 * switch goes out through the overrides port.
 */
#include "views/overrides/standard_content.h"

#include "database/storage_notifiers.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "views/overrides/rule_editor.h"
#include "views/overrides/rule_item.h"
#include "views/overrides/rule_list_editor.h"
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

// Without global services nothing is shown. The answer is dropped, so the caller is not told when
// the message closes.
void showRuleInvalidInfo(ViewContext& ctx, const Rule& rule, QObject* owner) {
    GlobalServices* services = ctx.services();
    if (!services) return;
    runForView<std::optional<bool>>(services->showMessage(ruleInvalidMessage(ctx.l10n(), rule)), owner,
                                    [](std::optional<bool>) {});
}

// ---- StandardContent -----------------------------------------------------------------------------------

StandardContent::StandardContent(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId) {
    setObjectName(QStringLiteral("standardContent"));
    const AppLocalizations& l = ctx.l10n();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    // The editor is made first because its parts go to two places: its actions into the header,
    // its list into the column.
    editor_ = new RuleListEditor(ctx, RuleListRef::added(profileId),
                                 RuleListView::Options{.matchAccepted = true}, this);
    auto* header = new InfoHeader(ctx, Info{l.addedRules(), {}}, {editor_->actions()});
    header->setObjectName(QStringLiteral("addedRulesHeader"));
    column->addWidget(header);
    column->addSpacing(8);
    // The list is one row of this column, between the header and the button, so it is asked to fit
    // its content; in RuleListPage it fills the page and gets padding instead.
    editor_->list()->setFitContent(true);
    column->addWidget(editor_->list());
    column->addSpacing(16);

    auto* more = new MoreActionButton(ctx, l.controlGlobalAddedRules(), [this] { openGlobalRules(); });
    more->setObjectName(QStringLiteral("controlGlobalAddedRules"));
    // A long label wraps or is cut rather than widening the page past the window.
    more->setMinimumWidth(1);
    column->addWidget(more);

    // The texts are read again from ctx_ here; those passed to the constructors above would stay
    // in the old language.
    onRetranslate(ctx, this, [this, header, more] {
        const AppLocalizations& texts = ctx_.l10n();
        header->setInfo(Info{texts.addedRules(), {}});
        more->setLabel(texts.controlGlobalAddedRules());
    });
    // Back first clears a selection; otherwise the page goes and the rules are generated again.
    Navigator::setBackGuard(this, [this] { return handleBack(); });
}

// editor_ is set in the constructor and not replaced, so this and the forwards below use it
// without a null test.
RuleListView* StandardContent::list() const {
    return editor_->list();
}
const OrderedSet<QString>& StandardContent::selection() const {
    return editor_->selection();
}
CommonButton* StandardContent::addButton() const {
    return editor_->addButton();
}
CommonButton* StandardContent::selectAllButton() const {
    return editor_->selectAllButton();
}
CommonIconButton* StandardContent::deleteButton() const {
    return editor_->deleteButton();
}
QCoro::Task<void> StandardContent::addOrUpdate(std::optional<Rule> rule) {
    return editor_->addOrUpdate(std::move(rule));
}
void StandardContent::toggleSelected(const QString& id) {
    editor_->toggleSelected(id);
}
void StandardContent::selectAll() {
    editor_->selectAll();
}

// The page is pushed on the navigator around this widget; outside of one the call does nothing.
// Its result is ignored, as the page sends its changes through the port itself.
void StandardContent::openGlobalRules() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    runForView<std::optional<QVariant>>(navigator->push(new EditGlobalAddedRulesView(ctx_, profileId_)), this,
                                        [](std::optional<QVariant>) {});
}

// clearSelectionFirst() gives false when it had a selection to clear. With two rules selected, the
// first back clears them and returns false, so nothing is re-applied yet; the second re-applies
// the rules and returns true. A missing port does not hold the page.
bool StandardContent::handleBack() {
    if (!editor_->clearSelectionFirst()) return false;
    if (OverridesPort* port = ctx_.ports().overrides) port->reapplyRulesSoon();
    return true;
}

// ---- RuleListPage --------------------------------------------------------------------------------------

void RuleListPage::build(RuleListEditor* editor, PageText title, PageText emptyText, const QString& emptyName,
                         int paddingTop, int paddingBottom) {
    // Derived constructors call this once, before anything that uses editor_: the base constructor
    // leaves editor_, stack_ and empty_ null. The editor is passed in because each page picks its
    // own rule list and options.
    editor_ = editor;
    const AppLocalizations& l = ctx_.l10n();
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    editor_->list()->setListPadding(paddingTop, paddingBottom);
    empty_ = new NullStatus(ctx_, emptyText(l));
    empty_->setObjectName(emptyName);
    stack_->addWidget(editor_->list());
    stack_->addWidget(empty_);
    // The bar's actions end 8 px in from its edge; a text button ends 8 px further in, where the list's
    // cards end, as on the other pages.
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 8, 0);
    actionRow->addWidget(editor_->actions());
    auto* scaffold = CommonScaffold::base(ctx_, title(l), {actions}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    // Picks the page of the stack from the editor's present rules. It is run once by hand below
    // because the signal only tells of later changes.
    const auto show = [this] {
        stack_->setCurrentWidget(editor_->rules().isEmpty() ? static_cast<QWidget*>(empty_)
                                                            : editor_->list());
    };
    connect(editor_, &RuleListEditor::rulesChanged, this, show);
    show();
    // title and emptyText are functions rather than strings so that they can be asked again here
    // with the new language's texts.
    onRetranslate(ctx_, this, [this, scaffold, title, emptyText] {
        scaffold->setTitle(title(ctx_.l10n()));
        empty_->setLabel(emptyText(ctx_.l10n()));
    });
}

// Needs build() to have run, since stack_ is null before it.
bool RuleListPage::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

// ---- AddedRulesView ------------------------------------------------------------------------------------

AddedRulesView::AddedRulesView(ViewContext& ctx, QWidget* parent) : RuleListPage(ctx, parent) {
    setObjectName(QStringLiteral("addedRulesView"));
    // The two text lambdas must stay without captures: PageText is a plain function pointer, to
    // which a capturing lambda does not convert.
    build(
        new RuleListEditor(ctx, RuleListRef::global(), RuleListView::Options{.matchAccepted = true}, this),
        [](const AppLocalizations& l) { return l.addedRules(); },
        [](const AppLocalizations& l) { return l.nullTip(l.rule()); }, QStringLiteral("addedRulesEmpty"), 16,
        16);
    Navigator::setBackGuard(this, [this] { return handleBack(); });
}

// The same two steps as in StandardContent: a selection is cleared first and holds the page, and
// the rules are re-applied only by the back that leaves.
bool AddedRulesView::handleBack() {
    if (!editor_->clearSelectionFirst()) return false;
    if (OverridesPort* port = ctx_.ports().overrides) port->reapplyRulesSoon();
    return true;
}

// ---- CustomRulesView -----------------------------------------------------------------------------------

CustomRulesView::CustomRulesView(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : RuleListPage(ctx, parent) {
    setObjectName(QStringLiteral("customRulesView"));
    // Valid are the names the profile knows: DIRECT and REJECT, its file's proxies, its custom groups, and
    // for a SUB-RULE rule its file's sub-rules. The comparison is exact, so MATCH is invalid here.
    auto* names = new QObject(this);
    // The test below and the state binding further down share this one object. The binding writes
    // new names into it, so the test that went into the editor's options sees them; pointing known
    // at a new object instead would leave the test with the old names.
    auto known = std::make_shared<CustomOverwriteDate>();
    RuleListView::Options options;
    options.matchAccepted = false;
    options.invalidTest = [known](const Rule& rule) {
        // A SUB-RULE rule is judged by its sub-rule alone and any other rule by its target alone.
        // A missing name counts as invalid: a SUB-RULE rule without subRule is marked even if its
        // ruleTarget is known.
        if (rule.ruleAction == RuleAction::SUB_RULE)
            return !rule.subRule || !known->subRules.contains(*rule.subRule);
        return !rule.ruleTarget || !known->ruleTargets.contains(*rule.ruleTarget);
    };
    build(
        new RuleListEditor(ctx, RuleListRef::custom(profileId), std::move(options), this),
        [](const AppLocalizations& l) { return l.rule(); },
        [](const AppLocalizations& l) { return l.ruleEmpty(); }, QStringLiteral("customRulesEmpty"), 12, 24);
    // A custom rule is made and edited in the editor sheet, whose pickers offer every type and target.
    editor_->onEdit = [this, profileId](std::optional<Rule> rule) {
        // No rule means that one is being added, so the sheet starts from Rule::init(). The hook
        // can only be set after build(), which fills editor_.
        openCustomRuleEditor(ctx_, profileId, rule.value_or(Rule::init()), this);
    };
    bindState(ctx, customOverwriteDateProvider(profileId.value()), names,
              [this, known](const CustomOverwriteDate& d) {
                  *known = d;
                  // New names change no row, only what the test answers for it, so a repaint is
                  // enough; without it the marks would stay as last painted.
                  editor_->list()->viewport()->update();
              });
    // The page keeps no back step of its own, but a back with a selection clears it first.
    Navigator::setBackGuard(this, [this] { return editor_->clearSelectionFirst(); });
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
    // The handler leaves disabled_ alone: that set is filled only by the binding on the profile's
    // disabled ids below. Without a port a flipped switch is not stored.
    connect(list_, &RuleStatusListView::changed, this, [this](const Rule& rule, bool enabled) {
        if (OverridesPort* port = ctx_.ports().overrides)
            runUnwaited(port->setGlobalRuleEnabled(profileId_, rule.id, enabled),
                        QStringLiteral("switching a global rule"));
    });
    auto* scaffold = CommonScaffold::base(ctx, l.editGlobalRules(), {}, body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    onRetranslate(ctx, this, [this, scaffold] {
        const AppLocalizations& texts = ctx_.l10n();
        scaffold->setTitle(texts.editGlobalRules());
        // empty_ is kept as a plain QWidget, so it is cast back to the NullStatus it was made as.
        static_cast<NullStatus*>(empty_)->setLabel(texts.nullTip(texts.rule()));
    });
    // The two bindings come last because refresh() needs the list and the stack. Either may
    // deliver first: each replaces its own half, rules_ or disabled_, and refresh() combines what
    // is there. A value that is not available counts as an empty list.
    bindState(ctx, globalRulesProvider, this, [this](const AsyncValue<QList<Rule>>& rules) {
        rules_ = rules.valueOr({});
        refresh();
    });
    bindState(ctx, profileDisabledRuleIdsProvider(profileId), this,
              [this](const AsyncValue<QList<RuleId>>& ids) {
                  // The set starts empty each time, so a rule that was turned on again drops out
                  // of it.
                  disabled_ = {};
                  for (RuleId id : ids.valueOr({}))
                      disabled_.insert(id.toString());
                  refresh();
              });
}

bool EditGlobalAddedRulesView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

// Hands the list both halves at once. Only the rules decide between list and empty state; with all
// rules turned off the list still shows, so that they can be turned on again.
void EditGlobalAddedRulesView::refresh() {
    list_->setRules(rules_, disabled_);
    stack_->setCurrentWidget(rules_.isEmpty() ? empty_ : static_cast<QWidget*>(list_));
}

} // namespace qv
