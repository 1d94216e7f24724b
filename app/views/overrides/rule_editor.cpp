/*
 * Edits one custom rule as a working copy in the state scope of its sheet and hands it to the
 * profile's custom rules only on save. Fields, switches and pickers change the copy through
 * update(); the page is bound to the same provider, so a change comes back through apply(), which
 * sets the title, the visible rows, the texts and the warnings. A picker is a page pushed onto the
 * sheet that gives back a string, which pick() writes into the copy. The page and the sheet both
 * save through saveCustomRule(), so the same checks run on either path.
 */
#include "views/overrides/rule_editor.h"

#include "base/snowflake.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/overrides/rule_item.h"
#include "widgets/decorated_list_item.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/info_message_button.h"
#include "widgets/list_item.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

QString ruleEditorWord(RuleAction action) {
    // The name comes as a view, which need not end in a null byte, so its length is passed along.
    // chooseType() finds an action again by this word, so two actions must not share one.
    const std::string_view name = enumName(action);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QLabel* ruleEditorIcon(ViewContext& ctx, char16_t glyph, const QColor& color) {
    // The label is made without a parent, so the caller has to place it in a layout or a row.
    auto* l = new QLabel(icons::glyph(glyph));
    l->setFont(Theme::iconFont(ctx.theme().ap(16)));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

void ruleEditorColour(QLabel* label, const QColor& color) {
    // Starts from the label's own palette, so that only the text colour changes and the other
    // roles stay as they are.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// The rule's content: a text wider than the field (a long process name or path) is told whole by its tooltip.
class RuleContentField : public QLineEdit {
public:
    RuleContentField() {
        // Text, width and font together decide whether the text is cut, so it is measured again
        // when one of the three changes.
        connect(this, &QLineEdit::textChanged, this, [this] { fitToolTip(); });
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLineEdit::resizeEvent(e);
        fitToolTip();
    }
    void changeEvent(QEvent* e) override {
        QLineEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange) fitToolTip();
    }

private:
    void fitToolTip() {
        // The line edit keeps 2 px on each side of its text besides the margins.
        const QMargins m = textMargins();
        // With a contents width of 200 and no margins the room is 196: a text 196 wide fits and
        // clears the tooltip, one 197 wide sets it.
        const int room = contentsRect().width() - m.left() - m.right() - 4;
        setToolTip(fontMetrics().horizontalAdvance(text()) > room ? text() : QString());
    }
};

// The scrolling column of a sheet page, with the sheet's padding.
QScrollArea* ruleEditorScroll(QWidget* page, QWidget* column, const QString& name) {
    // The padding is set on the column's own layout, so a caller must give the column its
    // QVBoxLayout before this call, as both callers here do.
    auto* box = qobject_cast<QVBoxLayout*>(column->layout());
    box->setContentsMargins(16, sheetTopPadding(page), 16, 20);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, and with the horizontal bar off only its
    // height can scroll.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    scroll->setWidget(column);
    return scroll;
}

} // namespace

// ---- the save ------------------------------------------------------------------------------------------

bool saveCustomRule(ViewContext& ctx, ProfileId profileId) {
    const AppLocalizations& l = ctx.l10n();
    // A copy: the content and the id set further down go into the stored rule and not back into
    // the working copy. The checks run in order, the first that fails shows its message and ends
    // the save, and an id is given only after the last one has passed.
    Rule rule = ctx.state().read(ruleProvider);
    // A missing value and an empty one are refused alike.
    const auto empty = [](const std::optional<QString>& v) { return !v || v->isEmpty(); };
    if (rule.ruleAction == RuleAction::RULE_SET && empty(rule.ruleProvider)) {
        tellWorkingCopyRefusal(ctx, l.proxyProvidersNotEmpty());
        return false;
    }
    // RULE_SET has its second value in ruleProvider, checked above, and MATCH has no condition.
    // The remaining types, SUB_RULE among them, need a content.
    if (rule.ruleAction != RuleAction::RULE_SET && rule.ruleAction != RuleAction::MATCH &&
        empty(rule.content)) {
        tellWorkingCopyRefusal(ctx, l.contentNotEmpty());
        return false;
    }
    // A SUB_RULE rule ends in the name of a sub-rule where the other types end in a target, so
    // just one of the two fields is required. A value left in the other one from an earlier choice
    // of type is not looked at.
    if (rule.ruleAction == RuleAction::SUB_RULE ? empty(rule.subRule) : empty(rule.ruleTarget)) {
        tellWorkingCopyRefusal(ctx, rule.ruleAction == RuleAction::SUB_RULE ? l.subRuleNotEmpty()
                                                                            : l.splitStrategyNotEmpty());
        return false;
    }
    // MATCH takes no condition: its line carries the target in that place, as a MATCH read from a file does.
    if (rule.ruleAction == RuleAction::MATCH) rule.content = rule.ruleTarget;
    // A line the core would read as another rule is never kept.
    if (const QString differs = ruleLineMismatch(l, rule); !differs.isEmpty()) {
        tellWorkingCopyRefusal(ctx, differs);
        return false;
    }
    // A rule that already has an id keeps it, so putRule() gets the id with which the rule was
    // opened.
    if (rule.id.value() == -1) rule.id = snowflake().next<RuleIdTag>();
    // The result does not depend on the write: true says that the checks passed, also where no
    // overrides port is present.
    if (OverridesPort* port = ctx.ports().overrides)
        runUnwaited(port->putRule(RuleListRef::custom(profileId), rule), QStringLiteral("storing a rule"));
    return true;
}

// ---- the sheet -----------------------------------------------------------------------------------------

RuleEditorSheet::RuleEditorSheet(ViewContext& ctx, ProfileId profileId, Rule rule, QWidget* parent)
    : WorkingCopySheet(ctx, ruleProvider.seed(rule), parent), profileId_(profileId), origin_(rule) {
    setObjectName(QStringLiteral("ruleEditorSheet"));
    keepLoaded(ruleProvider);
    keepLoaded(customOverwriteDateProvider(profileId.value()));
    // The page works through inner(), the same context that saveWorking() passes on, so what it
    // edits is the copy that gets saved.
    edit_ = new EditRuleView(inner(), profileId);
    setFirstPage(edit_);
}

const Rule& RuleEditorSheet::working() const {
    // Read from the scope on each call, so changed() compares the copy as it is now with origin_,
    // which stays as it was on opening.
    return scope().read(ruleProvider);
}

QCoro::Task<bool> RuleEditorSheet::saveWorking() {
    // Nothing is awaited here: the coroutine only gives the result the form that the base class
    // asks for. On false the user has already been told the reason.
    co_return saveCustomRule(inner(), profileId_);
}

void openCustomRuleEditor(ViewContext& ctx, ProfileId profileId, Rule rule, QObject* owner) {
    // The factory holds ctx by reference and the rule by value, so ctx must live until the sheet
    // has been built, while the caller's rule need not.
    openWorkingCopySheet(
        ctx, [&ctx, profileId, rule] { return new RuleEditorSheet(ctx, profileId, rule); }, owner);
}

// ---- the editor page -----------------------------------------------------------------------------------

EditRuleView::EditRuleView(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId) {
    setObjectName(QStringLiteral("editRuleView"));
    // This has to come first: both handlers bound below end in apply(), which uses the widgets and
    // the lookups filled here.
    build();
    bindState(ctx, customOverwriteDateProvider(profileId.value()), this,
              [this](const CustomOverwriteDate& d) {
                  // A target can become valid or invalid when the profile's groups or proxies
                  // change, without an edit to the rule. So the new targets are stored first, and
                  // then the same rule is applied again to renew the warning.
                  targets_ = d.ruleTargets;
                  apply(ctx_.state().read(ruleProvider));
              });
    bindState(ctx, ruleProvider, this, [this](const Rule& r) { apply(r); });
}

DecorationListItem* EditRuleView::makeItem(const QString& key, const QString& label, QWidget* trailing,
                                           std::function<void()> onTap) {
    auto* item = new DecorationListItem(ctx_);
    // The key names the widget and is also its place in items_. apply() looks rows up by these
    // keys and uses the result directly, so a key changed here must be changed there too.
    item->setObjectName(key);
    item->row()->setTitle(label);
    if (trailing) item->row()->setTrailing(trailing);
    // The content row passes an empty function and so gets no press handler.
    if (onTap) item->setOnPressed(std::move(onTap));
    items_.insert(key, item);
    return item;
}

QWidget* EditRuleView::pickerTrailing(const QString& key, InfoMessageButton* info) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (info) row->addWidget(info);
    auto* text = new QLabel;
    text->setObjectName(key + QStringLiteral("Value"));
    // Names come from the profile and may contain what looks like markup; plain text shows them as
    // they are.
    text->setTextFormat(Qt::PlainText);
    text->setFont(ctx_.theme().font(TextStyle::bodyLarge));
    // apply() reads this maximum back as the width to which it cuts the text, so the limit is set
    // in this one place.
    text->setMaximumWidth(200);
    row->addWidget(text);
    auto* arrow =
        ruleEditorIcon(ctx_, icons::arrowForward, opacity60(ctx_.theme().color(SchemeRole::onSurface)));
    row->addWidget(arrow);
    // Both lookups use the row's key: apply() sets the text of the label through trailing_, and
    // through arrows_ it recolours the arrow of an invalid target.
    trailing_.insert(key, text);
    arrows_.insert(key, arrow);
    return box;
}

void EditRuleView::build() {
    const AppLocalizations& l = ctx_.l10n();
    content_ = new RuleContentField;
    content_->setObjectName(QStringLiteral("contentField"));
    content_->setFrame(false);
    content_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    content_->setPlaceholderText(l.inputRuleContent());
    content_->setFont(ctx_.theme().font(TextStyle::bodyLarge));
    content_->setMinimumWidth(140);
    content_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
    QPalette pal = content_->palette();
    // Lets the face of the row show behind the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ctx_.theme().color(SchemeRole::onSurface));
    content_->setPalette(pal);
    // textEdited comes from the user's typing and not from setText(), so the text that apply()
    // puts into the field does not start another update.
    connect(content_, &QLineEdit::textEdited, this,
            [this](const QString& text) { update([text](Rule& r) { r.content = text; }); });
    connect(content_, &QLineEdit::returnPressed, this, [this] { save(); });

    // Needed before the rows are made, because pickerTrailing() places it in the target row. Its
    // message is empty until apply() fills it.
    targetInfo_ = new InfoMessageButton(ctx_, QString());
    targetInfo_->setObjectName(QStringLiteral("targetInfo"));
    // Makes the switch of one flag from a pointer to the Rule member, so the same code serves
    // noResolve and src. A click flips the field in the working copy, and apply() then sets the
    // switch from the rule.
    const auto flag = [this](const QString& key, bool Rule::*field) {
        auto* sw = new Switch(ctx_);
        sw->setObjectName(key + QStringLiteral("Switch"));
        switches_.insert(key, sw);
        connect(sw, &QAbstractButton::clicked, this,
                [this, field] { update([field](Rule& r) { r.*field = !(r.*field); }); });
        return sw;
    };

    // These rows are made once, and apply() shows those that fit the type: RULE_SET has type, rule
    // set and target, SUB_RULE has type, content and sub-rule, MATCH has only type and target.
    QList<QWidget*> basic{
        makeItem(QStringLiteral("proxyType"), l.proxyType(), pickerTrailing(QStringLiteral("proxyType")),
                 [this] { chooseType(); }),
        makeItem(QStringLiteral("content"), l.content(), content_, {}),
        makeItem(QStringLiteral("ruleSet"), l.ruleSet(), pickerTrailing(QStringLiteral("ruleSet")),
                 [this] { chooseRuleSet(); }),
        makeItem(QStringLiteral("subRule"), l.subRule(), pickerTrailing(QStringLiteral("subRule")),
                 [this] { chooseSubRule(); }),
        makeItem(QStringLiteral("splitStrategy"), l.splitStrategy(),
                 pickerTrailing(QStringLiteral("splitStrategy"), targetInfo_), [this] { chooseTarget(); }),
    };
    // A tap on the row flips the same field as a click on its switch, so the whole row works as
    // the control.
    QList<QWidget*> params{
        makeItem(QStringLiteral("noResolveHostname"), l.noResolveHostname(),
                 flag(QStringLiteral("noResolveHostname"), &Rule::noResolve),
                 [this] { update([](Rule& r) { r.noResolve = !r.noResolve; }); }),
        makeItem(QStringLiteral("matchSourceIp"), l.matchSourceIp(),
                 flag(QStringLiteral("matchSourceIp"), &Rule::src),
                 [this] { update([](Rule& r) { r.src = !r.src; }); }),
    };
    DecorationListItem* del =
        makeItem(QStringLiteral("delete"), l.delete_(), nullptr, [this] { deleteRule(); });
    del->row()->setTitleRole(SchemeRole::error);

    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setSpacing(12);
    box->addWidget(generateSectionV3(ctx_, basic, l.basicInfo()));
    // Kept in a member because apply() hides the whole section for types without parameters, and
    // likewise the action section for a new rule.
    paramsSection_ = generateSectionV3(ctx_, params, l.additionalParameters());
    box->addWidget(paramsSection_);
    actionSection_ = generateSectionV3(ctx_, {del}, l.action());
    box->addWidget(actionSection_);
    box->addStretch(1);

    scaffold_ = new AdaptiveSheetScaffold(ctx_, l.addRule(),
                                          ruleEditorScroll(this, column, QStringLiteral("editRuleScroll")));
    scaffold_->setActions({IconButtonData{icons::glyph(icons::check), [this] { save(); }}});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);
}

void EditRuleView::update(const std::function<void(Rule&)>& change) {
    // The current rule is copied, changed and given back as the new state, which leads to apply()
    // through the binding. change is captured by reference, so the function must run before
    // update() returns.
    ctx_.state().notifier(ruleProvider).update([&change](const Rule& r) {
        Rule next = r;
        change(next);
        return next;
    });
}

void EditRuleView::apply(const Rule& r) {
    const AppLocalizations& l = ctx_.l10n();
    const Theme& t = ctx_.theme();
    const RuleAction type = r.ruleAction;
    scaffold_->setTitle(r.id.value() == -1 ? l.addRule() : l.editRule());
    actionSection_->setVisible(r.id.value() != -1);
    paramsSection_->setVisible(hasParams(type));
    items_.value(QStringLiteral("content"))
        ->setVisible(type != RuleAction::MATCH && type != RuleAction::RULE_SET);
    items_.value(QStringLiteral("ruleSet"))->setVisible(type == RuleAction::RULE_SET);
    items_.value(QStringLiteral("subRule"))->setVisible(type == RuleAction::SUB_RULE);
    items_.value(QStringLiteral("splitStrategy"))->setVisible(type != RuleAction::SUB_RULE);
    const QString content = r.content.value_or(QString());
    // Typed text comes back here unchanged. Setting it again would put the cursor at the end, and
    // a user typing in the middle of the text would lose the place at each key.
    if (content_->text() != content) {
        content_->setText(content);
        // A long condition shows from its start until the field is used.
        if (!content_->hasFocus()) content_->setCursorPosition(0);
    }
    switches_.value(QStringLiteral("noResolveHostname"))->setValue(r.noResolve);
    switches_.value(QStringLiteral("matchSourceIp"))->setValue(r.src);

    const QColor muted = t.color(SchemeRole::onSurfaceVariant);
    // Shows the value, or the hint when the value is missing or empty, cut to the label's maximum
    // width. The uncut text goes into the tooltip, where trailingText() finds it. The colour is
    // set each time, which clears an error colour from an earlier call.
    const auto show = [this, &muted](const QString& key, const std::optional<QString>& value,
                                     const QString& hint) {
        QLabel* label = trailing_.value(key);
        const QString text = value && !value->isEmpty() ? *value : hint;
        label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->maximumWidth()));
        label->setToolTip(text);
        ruleEditorColour(label, muted);
    };
    show(QStringLiteral("proxyType"), ruleEditorWord(type), QString());
    show(QStringLiteral("ruleSet"), r.ruleProvider, l.selectRuleSet());
    show(QStringLiteral("subRule"), r.subRule, l.selectSubRule());
    show(QStringLiteral("splitStrategy"), r.ruleTarget, l.selectSplitStrategy());
    // The comparison is exact: "direct" is not DIRECT here, although it is stored as typed.
    targetInvalid_ = !r.ruleTarget || !targets_.contains(*r.ruleTarget);
    targetInfo_->setVisible(targetInvalid_);
    // A rule without a target counts as invalid too; its message is then built with an empty name.
    targetInfo_->setMessage(l.invalidPolicy(r.ruleTarget.value_or(QString())));
    // This must follow show(), which has just given the label the muted colour. show() leaves the
    // arrows alone, so the other branch has to bring back the arrow's normal colour.
    if (targetInvalid_) {
        ruleEditorColour(trailing_.value(QStringLiteral("splitStrategy")), t.color(SchemeRole::error));
        ruleEditorColour(arrows_.value(QStringLiteral("splitStrategy")), t.color(SchemeRole::error));
    } else {
        ruleEditorColour(arrows_.value(QStringLiteral("splitStrategy")),
                         opacity60(t.color(SchemeRole::onSurface)));
    }
    items_.value(QStringLiteral("splitStrategy"))->setWarning(targetInvalid_);
}

QString EditRuleView::trailingText(const QString& key) const {
    const QLabel* label = trailing_.value(key);
    // Gives the uncut text, which may be the hint. A key without a picker row, such as "content",
    // gives an empty string.
    return label ? label->toolTip() : QString();
}

void EditRuleView::save() {
    // After a refusal the sheet stays open with its fields as they are, so the rule can be
    // corrected.
    if (!saveCustomRule(ctx_, profileId_)) return;
    if (NestedSheet* sheet = NestedSheet::of(this)) sheet->close();
}

QCoro::Task<void> EditRuleView::pick(QWidget* page, std::function<void(Rule&, const QString&)> write) {
    // The view can be destroyed while the picker is open; after the wait this pointer tells
    // whether its members may still be used.
    QPointer<EditRuleView> self(this);
    NestedSheet* sheet = NestedSheet::of(this);
    if (!sheet) {
        // The page has no parent yet and no sheet takes it over, so it is freed here.
        delete page;
        co_return;
    }
    auto pushed = sheet->push(page);
    const std::optional<QVariant> chosen = co_await std::move(pushed);
    // No result means that the picker was closed without a choice. The rule then stays as it is,
    // as it does for a result that is not a string.
    if (!self || !chosen || !chosen->canConvert<QString>()) co_return;
    const QString value = chosen->toString();
    update([&write, &value](Rule& r) { write(r, value); });
}

void EditRuleView::chooseType() {
    const AppLocalizations& l = ctx_.l10n();
    RulePickerView::Section all;
    for (RuleAction a : enumValues<RuleAction>())
        all.entries.append({ruleEditorWord(a), ruleEditorWord(a),
                            getDesc(a, [&l](const QString& key) { return l.byKey(key); })});
    const Rule& r = ctx_.state().read(ruleProvider);
    auto* page = new RulePickerView(ctx_, l.proxyType(), {all}, ruleEditorWord(r.ruleAction), QString());
    // The type alone changes: the other fields stay in the working copy.
    runForView(pick(page,
                    [](Rule& rule, const QString& word) {
                        // The picker gives back only a word, so the action is found by making the
                        // word of each action again with the function that filled the entries. A
                        // word that matches none would leave the rule unchanged.
                        for (RuleAction a : enumValues<RuleAction>()) {
                            if (ruleEditorWord(a) != word) continue;
                            rule.ruleAction = a;
                            rule.otherType.reset(); // a listed type chosen in place of an unlisted one
                        }
                    }),
               this, [] {});
}

void EditRuleView::chooseTarget() {
    const AppLocalizations& l = ctx_.l10n();
    const CustomOverwriteDate data = ctx_.state().read(customOverwriteDateProvider(profileId_.value()));
    // The picker shows the sections in this order: built-in targets, proxy groups, proxies. One
    // without names, such as the groups of a profile that has none, gets no heading.
    RulePickerView::Section basic{l.basicStrategy(), {}}, groups{l.ruleTarget(), {}},
        proxies{l.proxies(), {}};
    for (const QString& name : baseTargets())
        basic.entries.append({name, name, QString()});
    for (const ProxyGroup& g : data.proxyGroups)
        groups.entries.append({g.name, g.name, groupTypeName(g.type)});
    for (const Proxy& p : data.proxies)
        proxies.entries.append({p.name, p.name, p.type});
    auto* page = new RulePickerView(ctx_, l.splitStrategy(), {basic, groups, proxies},
                                    ctx_.state().read(ruleProvider).ruleTarget, QString());
    runForView(pick(page, [](Rule& rule, const QString& name) { rule.ruleTarget = name; }), this, [] {});
}

void EditRuleView::chooseRuleSet() {
    const AppLocalizations& l = ctx_.l10n();
    RulePickerView::Section names;
    // A config that has no value is taken as an empty one, so the picker opens with its empty text
    // in place of names.
    const ClashConfig config = ctx_.state().read(clashConfigProvider(profileId_.value())).valueOr({});
    for (const QString& name : config.ruleProviders)
        names.entries.append({name, name, QString()});
    auto* page = new RulePickerView(ctx_, l.ruleSet(), {names}, ctx_.state().read(ruleProvider).ruleProvider,
                                    l.proxyProvidersEmpty());
    runForView(pick(page, [](Rule& rule, const QString& name) { rule.ruleProvider = name; }), this, [] {});
}

void EditRuleView::chooseSubRule() {
    const AppLocalizations& l = ctx_.l10n();
    RulePickerView::Section names;
    // As in chooseRuleSet(), no value means no names and the empty text.
    const ClashConfig config = ctx_.state().read(clashConfigProvider(profileId_.value())).valueOr({});
    for (const QString& name : config.subRules)
        names.entries.append({name, name, QString()});
    auto* page = new RulePickerView(ctx_, l.subRule(), {names}, ctx_.state().read(ruleProvider).subRule,
                                    l.subRuleEmpty());
    runForView(pick(page, [](Rule& rule, const QString& name) { rule.subRule = name; }), this, [] {});
}

void EditRuleView::deleteRule() {
    runForView(askDelete(), this, [] {});
}

QCoro::Task<void> EditRuleView::askDelete() {
    QPointer<EditRuleView> self(this);
    ViewContext& ctx = ctx_;
    const ProfileId profileId = profileId_;
    auto asking = ctx.elements().showMessage(ctx.l10n().deleteTip(ctx.l10n().rule()));
    const std::optional<bool> answer = co_await std::move(asking);
    // Only a yes deletes: a no and a dialog closed without an answer both keep the rule and leave
    // the sheet open.
    if (!self || answer != true) co_return;
    // The stored rule goes, whatever the fields hold now.
    const RuleId id = ctx.state().read(ruleProvider).id;
    if (OverridesPort* port = ctx.ports().overrides)
        runUnwaited(port->deleteRules(RuleListRef::custom(profileId), {id}),
                    QStringLiteral("deleting a rule"));
    if (NestedSheet* sheet = NestedSheet::of(this)) sheet->close();
}

// ---- the pickers ---------------------------------------------------------------------------------------

RulePickerView::RulePickerView(ViewContext& ctx, QString title, QList<Section> sections,
                               std::optional<QString> current, QString emptyText, QWidget* parent)
    : QWidget(parent), sections_(std::move(sections)) {
    setObjectName(QStringLiteral("rulePicker"));
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setSpacing(12);
    // Becomes true with the first section that has rows, so the empty text needs all sections to
    // be empty.
    bool any = false;
    for (const Section& section : sections_) {
        QList<QWidget*> rows;
        for (const Entry& e : section.entries) {
            auto* item = new DecorationListItem(ctx);
            item->setObjectName(e.value);
            // The title is cut to 280 pixels and stays whole in the tooltip. The value is not cut,
            // since it names the row and is what choose() gives back.
            auto* text = new QLabel(QFontMetrics(ctx.theme().font(TextStyle::bodyLarge))
                                        .elidedText(e.title, Qt::ElideRight, 280));
            text->setTextFormat(Qt::PlainText);
            text->setFont(ctx.theme().font(TextStyle::bodyLarge));
            text->setToolTip(e.title);
            item->row()->setTitleWidget(text);
            if (!e.subtitle.isEmpty()) item->row()->setSubtitle(e.subtitle);
            // The comparison is exact. A current name that is not among the entries marks nothing,
            // and marked_ then stays empty; entries that share the value are all marked.
            const bool on = current && *current == e.value;
            if (on) {
                marked_ = e.value;
                item->setSelected(true);
                item->row()->setTrailing(
                    ruleEditorIcon(ctx, icons::check, ctx.theme().color(SchemeRole::primary)));
            }
            const QString value = e.value;
            item->setOnPressed([this, value] { choose(value); });
            rows << item;
            items_ << item;
        }
        any = any || !rows.isEmpty();
        if (!rows.isEmpty()) box->addWidget(generateSectionV3(ctx, rows, section.title));
    }
    if (!any && !emptyText.isEmpty()) {
        empty_ = new NullStatus(ctx, emptyText);
        empty_->setObjectName(QStringLiteral("rulePickerEmpty"));
        box->addWidget(empty_, 1);
    }
    box->addSpacing(16);
    box->addStretch(1);
    auto* scaffold = new AdaptiveSheetScaffold(
        ctx, std::move(title), ruleEditorScroll(this, column, QStringLiteral("rulePickerScroll")));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
}

QList<QString> RulePickerView::sectionTitles() const {
    QList<QString> out;
    // Leaves out the empty sections as the constructor does, so the titles match the headings on
    // the page.
    for (const Section& s : sections_)
        if (!s.entries.isEmpty()) out << s.title;
    return out;
}

void RulePickerView::choose(const QString& value) {
    // The value becomes the result of the push() for which pick() is waiting. Without a navigator
    // around the page the call does nothing.
    if (Navigator* n = Navigator::of(this)) n->pop(QVariant(value));
}

} // namespace qv
