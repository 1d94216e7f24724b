// The quick dialog that makes or edits an added rule (declared with the rule rows in rule_item.h).

#include "views/overrides/rule_item.h"

#include "base/snowflake.h"
#include "l10n/app_localizations.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

// ---- AddOrEditRuleDialog -------------------------------------------------------------------------------

AddOrEditRuleDialog::AddOrEditRuleDialog(ViewContext& ctx, std::optional<Rule> rule)
    : CommonDialog(ctx, rule ? ctx.l10n().editRule() : ctx.l10n().addRule(), new QWidget), ctx_(ctx),
      given_(std::move(rule)), newId_(given_ ? given_->id : snowflake().next<RuleIdTag>()) {
    setObjectName(QStringLiteral("ruleDialog"));
    const AppLocalizations& l = ctx.l10n();
    QWidget* body = child();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Made without a text; the call to setAction() at the end of the constructor supplies the
    // word.
    type_ = new CommonButton(ctx, CommonButton::Kind::tonal);
    type_->setObjectName(QStringLiteral("ruleType"));
    connect(type_, &QAbstractButton::clicked, this, [this] { chooseType(); });
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(type_);
    typeRow->addStretch();
    column->addLayout(typeRow);
    column->addSpacing(24);

    content_ = new InputField(ctx);
    content_->setObjectName(QStringLiteral("ruleContent"));
    content_->setLabel(l.content());
    // The context is held by reference and must outlive the field. The message is looked up on
    // each check, not when the dialog is made.
    content_->setValidator([&ctx](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text || text->isEmpty()) return ctx.l10n().emptyTip(ctx.l10n().content());
        return std::nullopt;
    });
    connect(content_, &InputField::submitted, this, [this] { submit(); });
    column->addWidget(content_);
    column->addSpacing(24);

    // The target: typed, or one of the entries of the menu button beside it.
    target_ = new InputField(ctx);
    target_->setObjectName(QStringLiteral("ruleTarget"));
    target_->setLabel(l.ruleTarget());
    target_->setValidator([&ctx](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text || text->isEmpty()) return ctx.l10n().emptyTip(ctx.l10n().ruleTarget());
        return std::nullopt;
    });
    connect(target_, &InputField::submitted, this, [this] { submit(); });
    target_->setFixedWidth(200);
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(4);
    targetRow->addWidget(target_);
    auto* entries = new QVBoxLayout;
    entries->setSpacing(2);
    // A chip replaces whatever the target field holds and does not submit, so the user can still
    // edit the text.
    for (const QString& entry :
         {QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("MATCH")}) {
        auto* chip = new CommonButton(ctx, CommonButton::Kind::text, entry);
        chip->setCompact(true);
        chip->setObjectName(QStringLiteral("ruleTarget_") + entry);
        connect(chip, &QAbstractButton::clicked, this, [this, entry] { target_->setText(entry); });
        entries->addWidget(chip);
    }
    targetRow->addLayout(entries);
    targetRow->addStretch();
    column->addLayout(targetRow);

    flagsRow_ = new QWidget;
    // A plain QBoxLayout and not a QHBoxLayout, because eventFilter() turns its direction.
    auto* flags = new QBoxLayout(QBoxLayout::LeftToRight, flagsRow_);
    flags->setContentsMargins(0, 20, 0, 0);
    flags->setSpacing(8);
    srcCard_ = new CommonButton(ctx, CommonButton::Kind::outlined, l.sourceIp());
    srcCard_->setObjectName(QStringLiteral("ruleSrc"));
    noResolveCard_ = new CommonButton(ctx, CommonButton::Kind::outlined, l.noResolve());
    noResolveCard_->setObjectName(QStringLiteral("ruleNoResolve"));
    // Each card flips its own flag and hands the other one on unchanged.
    connect(srcCard_, &QAbstractButton::clicked, this, [this] { setFlags(!src_, noResolve_); });
    connect(noResolveCard_, &QAbstractButton::clicked, this, [this] { setFlags(src_, !noResolve_); });
    flags->addWidget(srcCard_);
    flags->addWidget(noResolveCard_);
    flags->addStretch();
    column->addWidget(flagsRow_);
    // The two cards stand side by side when they fit the dialog's width, one above the other when not (long
    // labels), rather than widening the dialog past its box.
    flagsRow_->setMinimumWidth(1);
    flagsRow_->installEventFilter(this);

    refusalLabel_ = new QLabel;
    refusalLabel_->setObjectName(QStringLiteral("ruleRefusal"));
    refusalLabel_->setTextFormat(Qt::PlainText);
    refusalLabel_->setWordWrap(true);
    refusalLabel_->setFont(ctx.theme().font(TextStyle::bodySmall));
    refusalLabel_->setStyleSheet(
        QStringLiteral("color: %1").arg(hexText(ctx.theme().color(SchemeRole::error))));
    // Stays hidden until submit() has a refusal to show.
    refusalLabel_->hide();
    column->addSpacing(8);
    column->addWidget(refusalLabel_);
    column->addSpacing(12);

    auto* confirm = new CommonButton(ctx, CommonButton::Kind::text, l.confirm());
    confirm->setObjectName(QStringLiteral("ruleConfirm"));
    connect(confirm, &QAbstractButton::clicked, this, [this] { submit(); });
    setActions({confirm});

    if (given_) {
        action_ = given_->ruleAction;
        // A stored rule may lack a content or a target. Its field then starts empty, and the
        // validator asks for a text before the rule can be confirmed.
        content_->setText(given_->content.value_or(QString()));
        target_->setText(given_->ruleTarget.value_or(QString()));
        noResolve_ = given_->noResolve;
        src_ = given_->src;
    } else {
        // A new rule starts with the first offered type, so that list must not be empty.
        action_ = addedRuleActions().first();
        target_->setText(QStringLiteral("DIRECT"));
    }
    // Comes last because it goes on to refreshFlags(), which reads the flags set above and uses
    // both cards.
    setAction(action_);
}

bool AddOrEditRuleDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == flagsRow_ && e->type() == QEvent::Resize) {
        auto* flags = static_cast<QBoxLayout*>(flagsRow_->layout());
        // The width both cards need side by side. With cards of 90 and 110 and a spacing of 8 that
        // is 208: a row 208 wide keeps them in line, a row of 200 stacks them.
        const int side = srcCard_->sizeHint().width() + flags->spacing() + noResolveCard_->sizeHint().width();
        const auto direction = side <= flagsRow_->width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Set on a real change only, as each call makes the layout start over.
        if (flags->direction() != direction) flags->setDirection(direction);
    }
    // The event is passed on, so the row is still laid out after the direction has been chosen.
    return CommonDialog::eventFilter(watched, e);
}

void AddOrEditRuleDialog::setAction(RuleAction action) {
    action_ = action;
    type_->setText(ruleActionWord(action));
    // The words differ in length, so the button has to be measured again.
    type_->updateGeometry();
    refreshFlags();
}

void AddOrEditRuleDialog::setFlags(bool src, bool noResolve) {
    src_ = src;
    noResolve_ = noResolve;
    refreshFlags();
}

void AddOrEditRuleDialog::refreshFlags() {
    // The flags stay in the rule while a type without parameters hides them.
    flagsRow_->setVisible(hasParams(action_));
    // The check glyph is the visible sign of a flag that is on; an empty text takes it away again.
    srcCard_->setIconGlyph(src_ ? icons::glyph(icons::check) : QString());
    noResolveCard_->setIconGlyph(noResolve_ ? icons::glyph(icons::check) : QString());
    srcCard_->setProperty("selected", src_);
    noResolveCard_->setProperty("selected", noResolve_);
}

void AddOrEditRuleDialog::chooseType() {
    QList<QVariant> options;
    for (RuleAction a : addedRuleActions())
        options << QVariant(int(a));
    QPointer<AddOrEditRuleDialog> self(this);
    // The lambda is a coroutine and captures nothing. Captures would live in the lambda object,
    // which is gone when chooseType() returns, while parameters are copied into the coroutine's
    // own frame and last through the wait for the dialog.
    auto asking = [](ViewContext* ctx, QList<QVariant> options, int current,
                     QPointer<AddOrEditRuleDialog> self) -> QCoro::Task<void> {
        auto shown =
            showOptionsDialog(*ctx, ctx->l10n().ruleName(), options, QVariant(current),
                              [](const QVariant& v) { return ruleActionWord(RuleAction(v.toInt())); });
        const std::optional<QVariant> chosen = co_await std::move(shown);
        // The dialog may have closed while the options were open, which the guarded pointer shows.
        // Without a choice the type stays.
        if (self && chosen) self->setAction(RuleAction(chosen->toInt()));
    };
    runForView(asking(&ctx_, options, int(action_), self), this, [] {});
}

Rule AddOrEditRuleDialog::currentRule() const {
    Rule r;
    // The id was fixed when the dialog was made: the given rule's own, or one new id. Confirming
    // again after a refusal therefore does not use up another.
    r.id = newId_;
    r.ruleAction = action_;
    r.content = content_->text();
    r.ruleTarget = target_->text();
    r.noResolve = noResolve_;
    r.src = src_;
    // An edited rule keeps its place, while a new one has no order yet.
    r.order = given_ ? given_->order : std::nullopt;
    return r;
}

bool AddOrEditRuleDialog::submit() {
    // Both fields are checked before the result is used, so that two empty fields both show their
    // message at once.
    const bool contentOk = content_->validate();
    const bool targetOk = target_->validate();
    // The refusal of an earlier attempt is cleared first; otherwise it would stay on view beside a
    // field error that has nothing to do with it.
    refusal_.clear();
    refusalLabel_->hide();
    if (!contentOk || !targetOk) return false;
    const Rule rule = currentRule();
    // What is kept is what the core will read: a line that reads back as another rule is refused.
    refusal_ = ruleLineMismatch(ctx_.l10n(), rule);
    // An empty text means the rule reads back as itself. Otherwise the text is shown and the
    // dialog stays open with the input as it was.
    if (!refusal_.isEmpty()) {
        refusalLabel_->setText(refusal_);
        refusalLabel_->show();
        return false;
    }
    // The rule leaves as the dialog's result, which open() waits for.
    close(QVariant::fromValue(rule));
    return true;
}

QCoro::Task<std::optional<Rule>> AddOrEditRuleDialog::open(ViewContext& ctx, std::optional<Rule> rule) {
    auto* dialog = new AddOrEditRuleDialog(ctx, std::move(rule));
    auto shown = CommonDialog::show<Rule>(ctx, dialog);
    // Callers have to expect an empty optional, since the dialog can end without a confirmed rule.
    std::optional<Rule> result = co_await std::move(shown);
    co_return result;
}

} // namespace qv
