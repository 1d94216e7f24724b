/*
 * Builds a sheet with two transport switches and the list of global rules, plus a dialog that adds
 * a rule. The body binds to the state providers and redraws its tiles and rule rows from them,
 * while user actions go out through the modes and overrides ports. The dialog holds the chosen
 * action and target itself and checks them with the content on save. Adding and deleting both wait
 * for the port's write before asking for the rules to be re-applied. Ports may be null, so each is
 * tested before use.
 */
#include "views/quick_settings/zentorra_quick_settings.h"

#include "database/storage_notifiers.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/quick_settings/zentorra_quick_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qv {

namespace {

// Private-use code points for icon glyphs; each is wrapped in a one-character QString where it is
// set on a label or button.
constexpr char16_t kQuickShield = 0xe9e0, kQuickGlobe = 0xe894, kQuickDelete = 0xe872, kQuickAdd = 0xe145;
// Base colour of the fallback warning; restyle() adjusts it against the theme before it reaches
// the label.
const QColor kQuickAmber(0xF5, 0x9E, 0x0B);

ZentorraLabel* quickWrapped(ViewContext& ctx, TextStyle style, SchemeRole role) {
    auto* l = new ZentorraLabel(ctx, style, role);
    l->setWordWrap(true);
    // Mouse events pass through the text to the widget beneath, so a press on a tile's title or
    // description is handled by the tile.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

ZentorraLabel* quickSectionTitle(ViewContext& ctx, const QString& name) {
    auto* l = new ZentorraLabel(ctx, TextStyle::titleSmall, SchemeRole::primary);
    l->setObjectName(name);
    l->setWeight(QFont::DemiBold);
    return l;
}

// One line of outside text, cut with an ellipsis where it does not fit; text() keeps the whole.
class QuickElidedLabel : public ZentorraLabel {
public:
    using ZentorraLabel::ZentorraLabel;

protected:
    // Replaces the base painting entirely. The text is cut to the current width on each paint, so
    // a resize needs no extra work, and an alignment set on the label has no effect here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A rule's row: a flat rounded surface.
class QuickRuleTile : public QWidget {
public:
    QuickRuleTile(ViewContext& ctx) : ctx_(ctx) {
        // The colour is read from the theme while painting, so a repaint is enough to follow a
        // theme change.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ctx_.theme().color(SchemeRole::surfaceContainer));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    ViewContext& ctx_;
};

// A drop-down field: an outlined box with its label in the top edge, the chosen value and an arrow.
class QuickSelectField : public QAbstractButton {
public:
    QuickSelectField(ViewContext& ctx, QString name) : ctx_(ctx) {
        setObjectName(std::move(name));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    // The label is separate from the button's text(), which holds the chosen value, so it needs
    // its own repaint request.
    void setLabel(const QString& label) {
        label_ = label;
        update();
    }
    // The height matters most here: the vertical policy is Fixed, so the field stays 56 high while
    // its width can grow past 240 or shrink to 120.
    QSize sizeHint() const override { return {240, 56}; }
    QSize minimumSizeHint() const override { return {120, 56}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        const QFont small = t.font(TextStyle::bodySmall), large = t.font(TextStyle::bodyLarge);
        const QFontMetricsF sfm(small);
        // The box starts half a label height down, so the label is centred on the top border. With
        // a small font 16 high, the border is at y = 8 and the label fills 0 to 16.
        const QRectF box = QRectF(rect()).adjusted(0.5, sfm.height() / 2, -0.5, -0.5);
        // Adds 4 pixels of air on both sides of the label. A text 60 wide gives 68, so the gap
        // runs from x = 8 to 76 and the text from 12 to 72. An empty label gives 0 and leaves the
        // outline whole.
        const qreal labelW = label_.isEmpty() ? 0 : sfm.horizontalAdvance(label_) + 8;
        QPainterPath all;
        all.addRect(QRectF(rect()));
        QPainterPath gap;
        gap.addRect(QRectF(8, box.top() - 2, labelW, 4));
        // Clipping the gap out breaks the outline behind the label without painting a background
        // colour over it, so the field works on any surface.
        p.setClipPath(all.subtracted(gap));
        p.setPen(QPen(hasFocus() ? t.color(SchemeRole::primary) : t.color(SchemeRole::outline),
                      hasFocus() ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
        // The label is drawn inside the gap just excluded, so the clip must be off before the text
        // is painted.
        p.setClipping(false);
        p.setFont(small);
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.drawText(QRectF(12, 0, labelW, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
        const QRectF arrow(box.right() - 36, box.top(), 32, box.height());
        p.setFont(Theme::iconFont(24));
        p.drawText(arrow, Qt::AlignCenter, QString(QChar(0xe5c5)));
        p.setFont(large);
        p.setPen(t.color(SchemeRole::onSurface));
        // The value takes what is left between a 16 pixel inset and the arrow. In a field 240 wide
        // the arrow starts at 203.5 and the value at 16.5, leaving 187; the maximum with 0 keeps a
        // very narrow field from getting a negative width.
        const QRectF value(box.left() + 16, box.top(), std::max<qreal>(0, arrow.left() - box.left() - 16),
                           box.height());
        p.drawText(value, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(large).elidedText(text(), Qt::ElideRight, value.width()));
    }

private:
    ViewContext& ctx_;
    QString label_;
};

} // namespace

// The task stays suspended until the sheet's own task completes. The context is held by reference
// and by pointer across that wait, so it must outlive the sheet.
QCoro::Task<void> showZentorraQuickSettings(ViewContext& ctx) {
    ViewContext* c = &ctx;
    SheetProps props;
    props.isScrollControlled = true;
    auto opened = showSheet(
        ctx,
        [c] {
            auto* sheet = new AdaptiveSheetScaffold(*c, c->l10n().ztQuickSettingsTitle(),
                                                    new ZentorraFitScroll(new ZentorraQuickSettingsBody(*c)));
            sheet->setObjectName(QStringLiteral("zentorraQuickSettings"));
            return sheet;
        },
        props);
    co_await std::move(opened);
}

// ---- the transport tiles -------------------------------------------------------------------------------

ZentorraModeSwitch::ZentorraModeSwitch(ViewContext& ctx, char16_t glyph, QWidget* parent)
    : QWidget(parent), ctx_(ctx), icon_(new ZentorraLabel(ctx, TextStyle::bodyLarge, SchemeRole::primary)),
      title_(quickWrapped(ctx, TextStyle::titleSmall, SchemeRole::onSurface)),
      description_(quickWrapped(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant)),
      warning_(quickWrapped(ctx, TextStyle::bodySmall, SchemeRole::onSurface)), switch_(new Switch(ctx)) {
    setCursor(Qt::PointingHandCursor);
    icon_->setIconSize(24);
    icon_->setText(QString(QChar(glyph)));
    // Like the wrapped texts, the icon lets presses through to the tile.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon_->setFixedWidth(28);
    title_->setWeight(QFont::DemiBold);
    warning_->setObjectName(QStringLiteral("modeWarning"));
    warning_->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    // Top alignment keeps the icon beside the title when the description or the warning wraps to
    // more lines.
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(description_);
    texts->addWidget(warning_);
    row->addLayout(texts, 1);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // Asks for the opposite of value_, not of whatever the switch shows, so the tile and its
    // switch make the same request. Without a callback the click does nothing.
    connect(switch_, &QAbstractButton::clicked, this, [this] {
        if (onChange_) onChange_(!value_);
    });
    // The theme signal reports later changes only, so the first warning colour is set here, once
    // warning_ exists.
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
}

// The one place that changes value_. It does not call onChange_ itself, so showing the current
// state is not a new request. An empty warning hides its label, which then takes no room in the
// layout.
void ZentorraModeSwitch::set(bool value, const QString& title, const QString& description,
                             const QString& warning) {
    value_ = value;
    switch_->setValue(value);
    title_->setText(title);
    description_->setText(description);
    warning_->setText(warning);
    warning_->setVisible(!warning.isEmpty());
    update();
}

QString ZentorraModeSwitch::warning() const {
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the tile's window is not yet shown.
    return warning_->isHidden() ? QString() : warning_->text();
}

// Runs again on each theme change because the adjusted amber depends on the surface colour.
void ZentorraModeSwitch::restyle() {
    // Amber reads on the tile's light and dark surfaces alike once darkened as far as it needs.
    QPalette pal = warning_->palette();
    pal.setColor(QPalette::WindowText, contrastingOn(kQuickAmber, ctx_.theme().color(SchemeRole::surface)));
    warning_->setPalette(pal);
    update();
}

void ZentorraModeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    // The half-pixel inset centres the 1 pixel border on whole pixels and keeps its outer half
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = t.color(SchemeRole::surfaceContainer);
    // While on, the fill is blended with the primary colour at 0.1 and the border is primary at
    // 60% opacity; while off, both use the neutral colours.
    if (value_) fill = blendColors(fill, t.color(SchemeRole::primary), 0.1);
    QColor border = value_ ? t.color(SchemeRole::primary) : t.color(SchemeRole::outlineVariant);
    if (value_) border.setAlphaF(0.6);
    p.setBrush(fill);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(r, 14, 14);
}

void ZentorraModeSwitch::mousePressEvent(QMouseEvent* e) {
    // A press of another button while the left one is held clears the flag, so it cancels the
    // pending tap.
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

// A tap counts only when a left press is followed by a left release inside the tile. Dragging off
// before letting go cancels it: on a tile 80 high, a release at y = 95 does nothing. The flag is
// cleared first, so no early return leaves it set.
void ZentorraModeSwitch::mouseReleaseEvent(QMouseEvent* e) {
    const bool was = std::exchange(pressed_, false);
    if (!was || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (onChange_) onChange_(!value_);
}

// ---- the body ------------------------------------------------------------------------------------------

ZentorraQuickSettingsBody::ZentorraQuickSettingsBody(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), enhanced_(new ZentorraModeSwitch(ctx, kQuickShield)),
      systemProxy_(new ZentorraModeSwitch(ctx, kQuickGlobe)), rulesColumn_(new QVBoxLayout),
      empty_(quickWrapped(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant)),
      add_(new CommonButton(ctx, CommonButton::Kind::tonal)) {
    setObjectName(QStringLiteral("zentorraQuickSettingsBody"));
    enhanced_->setObjectName(QStringLiteral("quickEnhanced"));
    systemProxy_->setObjectName(QStringLiteral("quickSystemProxy"));
    empty_->setObjectName(QStringLiteral("quickRulesEmpty"));
    empty_->setAlpha(0.7);
    add_->setObjectName(QStringLiteral("quickAddRule"));
    add_->setIconGlyph(QString(QChar(kQuickAdd)));

    auto* modeTitle = quickSectionTitle(ctx, QStringLiteral("quickModeTitle"));
    auto* rulesTitle = quickSectionTitle(ctx, QStringLiteral("quickRulesTitle"));
    auto* rulesDesc = quickWrapped(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant);
    auto* tip = quickWrapped(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant);
    tip->setObjectName(QStringLiteral("quickSettingsTip"));
    tip->setAlpha(0.7);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(0);
    column->addWidget(modeTitle);
    column->addSpacing(8);
    column->addWidget(enhanced_);
    column->addSpacing(10);
    column->addWidget(systemProxy_);
    column->addSpacing(24);
    column->addWidget(rulesTitle);
    column->addSpacing(4);
    column->addWidget(rulesDesc);
    column->addSpacing(10);
    rulesColumn_->setSpacing(6);
    // Nested here while still empty, so the rule cards added later appear between the description
    // and the empty-list text.
    column->addLayout(rulesColumn_);
    column->addWidget(empty_);
    column->addSpacing(10);
    column->addWidget(add_, 0, Qt::AlignLeft);
    column->addSpacing(20);
    column->addWidget(tip);
    // Takes up spare height, so the content stays packed at the top of a tall sheet.
    column->addStretch(1);

    // The refresh after the request reads the state again, so the tile shows the real value even
    // if the port is absent or the request changed nothing. Later changes arrive through the
    // bindings below.
    enhanced_->setOnChange([this](bool on) {
        if (ModesPort* modes = ctx_.ports().modes) modes->setEnhancedByUser(on);
        refreshModes();
    });
    systemProxy_->setOnChange([this](bool on) {
        if (ModesPort* modes = ctx_.ports().modes) modes->setSystemProxyByUser(on);
        refreshModes();
    });
    connect(add_, &QAbstractButton::clicked, this, [this] {
        // The returned rule is not needed: the dialog stores it through the port, and the list
        // follows the binding on globalRulesProvider.
        runForView(ZentorraQuickRuleDialog::open(ctx_), this, std::function<void(std::optional<Rule>)>{});
    });

    // A generic lambda, since the four providers carry different types. The argument is ignored
    // because refreshModes() reads all of them together.
    const auto modes = [this](const auto&) { refreshModes(); };
    bindState(ctx, patchClashConfigProvider, this, modes);
    bindState(ctx, networkSettingProvider, this, modes);
    bindState(ctx, isStartProvider, this, modes);
    bindState(ctx, realTunEnableProvider, this, modes);
    bindState(ctx, globalRulesProvider, this, [this](const auto&) { refreshRules(); });
    onRetranslate(ctx, this, [this, modeTitle, rulesTitle, rulesDesc, tip] {
        modeTitle->setText(ctx_.l10n().ztConnModeTitle());
        rulesTitle->setText(ctx_.l10n().ztExtraRulesTitle());
        rulesDesc->setText(ctx_.l10n().ztExtraRulesDesc());
        tip->setText(ctx_.l10n().ztQuickSettingsTip());
        empty_->setText(ctx_.l10n().ztExtraRulesEmpty());
        add_->setText(ctx_.l10n().addRule());
        // The tiles and the rule cards hold translated texts too, so a language change has to go
        // through both refreshes.
        refreshModes();
        refreshRules();
    });
}

void ZentorraQuickSettingsBody::refreshModes() {
    const AppLocalizations& l = ctx_.l10n();
    StateContainer& s = ctx_.state();
    const bool running = s.read(isStartProvider);
    const bool tunSetting = s.read(patchClashConfigProvider).tun.enable;
    const bool granted = s.read(realTunEnableProvider);
    // True only when enhanced mode is wanted and the connection runs without it. With running and
    // tunSetting true and granted false, the tile shows off with the warning; once stopped, the
    // same setting shows on without it.
    const bool fellBack = running && tunSetting && !granted;
    // While running, the tile reports what is in effect; while stopped, it reports what has been
    // asked for.
    enhanced_->set(running ? granted : tunSetting, l.ztConnModeEnhancedRec(), l.ztConnModeEnhancedDesc(),
                   fellBack ? l.ztConnModeFellBack() : QString());
    systemProxy_->set(s.read(networkSettingProvider).systemProxy, l.ztConnModeCompat(),
                      l.ztConnModeCompatDesc(), QString());
}

void ZentorraQuickSettingsBody::refreshRules() {
    const AsyncValue<QList<Rule>>& value = ctx_.state().read(globalRulesProvider);
    // No value from the provider is treated as an empty list, so the empty-list text shows in that
    // case as well.
    const QList<Rule> rules = value.valueOrNull() ? *value.valueOrNull() : QList<Rule>{};
    // The cards carry their texts: a language change or a new list makes them again (a short list).
    for (QWidget* card : std::as_const(cards_))
        delete card;
    // The deleted cards have already left the layout; their pointers must go too before the new
    // cards are appended.
    cards_.clear();
    // rules_ and cards_ are filled in the same order, which is what lets a delete button's index
    // match the rule's.
    rules_ = rules;
    for (const Rule& r : rules_) {
        QWidget* card = ruleCard(r);
        rulesColumn_->addWidget(card);
        cards_ << card;
    }
    empty_->setVisible(rules_.isEmpty());
}

// Returns a card without a parent. Adding it to rulesColumn_ gives it to the body, and cards_
// keeps the pointer so that the next refresh can delete it.
QWidget* ZentorraQuickSettingsBody::ruleCard(const Rule& rule) {
    const AppLocalizations& l = ctx_.l10n();
    auto* card = new QuickRuleTile(ctx_);
    card->setObjectName(QStringLiteral("quickRule"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 6, 4, 6);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Shows the rule's content, or its provider's name when there is no content, or an empty line
    // when both are missing.
    auto* title = new QuickElidedLabel(ctx_, TextStyle::bodyLarge, SchemeRole::onSurface,
                                       rule.content.value_or(rule.ruleProvider.value_or(QString())));
    title->setObjectName(QStringLiteral("quickRuleTitle"));
    // A rule without a target still gets its subtitle, with nothing after the arrow.
    const QString target = rule.ruleTarget ? quickRuleTargetLabel(l, *rule.ruleTarget) : QString();
    auto* subtitle =
        new QuickElidedLabel(ctx_, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                             quickRuleActionLabel(l, rule.ruleAction) + QStringLiteral(" → ") + target);
    subtitle->setObjectName(QStringLiteral("quickRuleSubtitle"));
    for (ZentorraLabel* label : {title, subtitle}) {
        // One line each: the whole text shows as the tip when it does not fit.
        label->setMinimumWidth(1);
        // With the width hint ignored, a long rule is cut to the row instead of widening the whole
        // sheet.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(label->text());
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    auto* del = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(QChar(kQuickDelete)));
    del->setObjectName(QStringLiteral("quickRuleDelete"));
    del->setToolTip(l.delete_());
    // Copied, because the rule is a reference into rules_, which the next refresh replaces while
    // the handler needs only the id.
    const RuleId id = rule.id;
    connect(del, &QAbstractButton::clicked, this, [this, id] { deleteRule(id); });
    row->addWidget(del, 0, Qt::AlignVCenter);
    return card;
}

// Finds the buttons by the object name that ruleCard() sets; if the two names differ, the list
// holds null pointers.
QList<QAbstractButton*> ZentorraQuickSettingsBody::deleteButtons() const {
    QList<QAbstractButton*> buttons;
    for (QWidget* card : cards_)
        buttons << card->findChild<QAbstractButton*>(QStringLiteral("quickRuleDelete"));
    return buttons;
}

// Does not touch the listed cards: the row goes when globalRulesProvider reports the new list.
void ZentorraQuickSettingsBody::deleteRule(RuleId id) {
    OverridesPort* overrides = ctx_.ports().overrides;
    if (!overrides) return;
    // The port and id are parameters, not captures. A coroutine copies its parameters into its
    // frame, whereas captures would live in the lambda object, which is gone once this method
    // returns.
    auto deleting = [](OverridesPort* port, RuleId id) -> QCoro::Task<void> {
        auto del = port->deleteRules(RuleListRef::global(), {id});
        co_await std::move(del);
        // Comes after the awaited deletion, so the re-apply is not requested while the rule is
        // still being removed.
        port->reapplyRulesSoon();
    };
    runForView(deleting(overrides, id), this, std::function<void()>{});
}

// ---- the add dialog ------------------------------------------------------------------------------------

ZentorraQuickRuleDialog::ZentorraQuickRuleDialog(ViewContext& ctx)
    : CommonDialog(ctx, ctx.l10n().addRule(), new QWidget), ctx_(ctx), typeButton_(nullptr),
      content_(new InputField(ctx)), targetButton_(nullptr), errorLabel_(new QLabel) {
    setObjectName(QStringLiteral("quickRuleDialog"));
    const AppLocalizations& l = ctx.l10n();
    // As wide as the house's dialogs let their content be (300), where the Part asks 360.
    QWidget* body = child();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);

    // Kept in a local of its own type because setLabel() is not part of QAbstractButton, the type
    // of the member.
    auto* type = new QuickSelectField(ctx, QStringLiteral("quickRuleType"));
    type->setLabel(l.ztRuleMatchLabel());
    auto* target = new QuickSelectField(ctx, QStringLiteral("quickRuleTarget"));
    target->setLabel(l.ztRuleTargetLabel());
    // Both members are null until here, and refreshFields() dereferences them, so they must be set
    // before it is called.
    typeButton_ = type;
    targetButton_ = target;
    connect(type, &QAbstractButton::clicked, this, [this] { chooseAction(); });
    connect(target, &QAbstractButton::clicked, this, [this] { chooseTarget(); });

    content_->setObjectName(QStringLiteral("quickRuleContent"));
    content_->setLabel(l.ztRuleContentLabel());
    connect(content_, &InputField::submitted, this, [this] { submit(); });
    // Typing clears a shown error, as it may no longer hold for the new text; the content is
    // checked again on submit.
    connect(content_->editor(), &QTextEdit::textChanged, this, [this] {
        if (!error_.isEmpty()) showError(QString());
    });

    errorLabel_->setObjectName(QStringLiteral("quickRuleError"));
    // The message is shown literally and never parsed as rich text.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(ctx.theme().font(TextStyle::bodySmall));
    QPalette pal = errorLabel_->palette();
    pal.setColor(QPalette::WindowText, ctx.theme().color(SchemeRole::error));
    errorLabel_->setPalette(pal);
    errorLabel_->hide();

    column->addWidget(type);
    column->addWidget(content_);
    column->addWidget(target);
    column->addWidget(errorLabel_);

    auto* cancel = new CommonButton(ctx, CommonButton::Kind::text, l.cancel());
    cancel->setObjectName(QStringLiteral("quickRuleCancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    auto* save = new CommonButton(ctx, CommonButton::Kind::text, l.save());
    save->setObjectName(QStringLiteral("quickRuleSave"));
    connect(save, &QAbstractButton::clicked, this, [this] { submit(); });
    setActions({cancel, save});
    // Fills in the default action and its hint. No target is preselected, so that field starts
    // blank and the user has to choose one.
    refreshFields();
    // Queued, so the focus request runs from the event loop after the constructor has returned.
    QMetaObject::invokeMethod(content_->editor(), qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
}

// Reads the groups on each call, so a changed group list is offered the next time the choice is
// opened.
QStringList ZentorraQuickRuleDialog::targets() const {
    return quickRuleTargets(ctx_.state().read(groupsProvider));
}

void ZentorraQuickRuleDialog::refreshFields() {
    const AppLocalizations& l = ctx_.l10n();
    typeButton_->setText(quickRuleActionLabel(l, action_));
    targetButton_->setText(target_ ? quickRuleTargetLabel(l, *target_) : QString());
    // A value longer than its field shows elided; the tip reads it whole.
    for (QAbstractButton* field : {typeButton_, targetButton_})
        field->setToolTip(field->text());
    // The hint depends on the action, so it changes with every new rule type.
    content_->setHint(quickRuleHint(l, action_));
}

// The typed content is kept when the type changes and is checked against the new type on submit.
void ZentorraQuickRuleDialog::setAction(RuleAction action) {
    action_ = action;
    showError(QString());
    refreshFields();
}

void ZentorraQuickRuleDialog::setTarget(const QString& target) {
    // Holds the raw target; its translated label is made only for display in refreshFields().
    target_ = target;
    showError(QString());
    refreshFields();
}

// error_ drives both error() and the check made while typing. An empty string clears the message
// and hides its label.
void ZentorraQuickRuleDialog::showError(const QString& error) {
    error_ = error;
    errorLabel_->setText(error);
    errorLabel_->setVisible(!error.isEmpty());
}

void ZentorraQuickRuleDialog::chooseAction() {
    QList<QVariant> options;
    // The enum travels as an int inside the QVariant and is cast back both for the option's label
    // and for the result.
    for (RuleAction a : quickRuleActions())
        options << QVariant(int(a));
    // Turns null if this dialog is destroyed while the options are open, which the coroutine
    // checks before touching it.
    QPointer<ZentorraQuickRuleDialog> self(this);
    auto asking = [](ViewContext* ctx, QList<QVariant> options, int current,
                     QPointer<ZentorraQuickRuleDialog> self) -> QCoro::Task<void> {
        auto shown = showOptionsDialog(
            *ctx, ctx->l10n().ztRuleMatchLabel(), options, QVariant(current),
            [ctx](const QVariant& v) { return quickRuleActionLabel(ctx->l10n(), RuleAction(v.toInt())); });
        const std::optional<QVariant> chosen = co_await std::move(shown);
        // No choice leaves the current action as it was.
        if (self && chosen) self->setAction(RuleAction(chosen->toInt()));
    };
    runForView(asking(&ctx_, options, int(action_), self), this, [] {});
}

void ZentorraQuickRuleDialog::chooseTarget() {
    QList<QVariant> options;
    // The options are the raw target names; the label function translates them for display, so the
    // stored target does not depend on the language.
    for (const QString& t : targets())
        options << QVariant(t);
    QPointer<ZentorraQuickRuleDialog> self(this);
    auto asking = [](ViewContext* ctx, QList<QVariant> options, QVariant current,
                     QPointer<ZentorraQuickRuleDialog> self) -> QCoro::Task<void> {
        auto shown = showOptionsDialog(
            *ctx, ctx->l10n().ztRuleTargetLabel(), options, current,
            [ctx](const QVariant& v) { return quickRuleTargetLabel(ctx->l10n(), v.toString()); });
        const std::optional<QVariant> chosen = co_await std::move(shown);
        if (self && chosen) self->setTarget(chosen->toString());
    };
    // An invalid QVariant stands for no current choice when no target has been set.
    runForView(asking(&ctx_, options, target_ ? QVariant(*target_) : QVariant(), self), this, [] {});
}

bool ZentorraQuickRuleDialog::submit() {
    const AppLocalizations& l = ctx_.l10n();
    // From here on the normalized content is used, not the text as typed.
    const std::optional<QString> content = normalizeQuickRuleContent(action_, content_->text());
    if (!content) {
        showError(l.ztRuleInvalidContent());
        return false;
    }
    // Tested after the content, so with both wrong the content error is the one shown.
    if (!target_) {
        showError(l.ztRuleNoTarget());
        return false;
    }
    // A line the rule reader would take for another rule is refused, never stored.
    const std::optional<Rule> rule = makeQuickRule(action_, *content, *target_);
    if (!rule) {
        showError(l.ztRuleInvalidContent());
        return false;
    }
    if (OverridesPort* overrides = ctx_.ports().overrides) {
        // Takes the rule by value: the coroutine moves its own copy into the port, and the
        // caller's rule is still intact for close().
        auto putting = [](OverridesPort* port, Rule rule) -> QCoro::Task<void> {
            auto put = port->putRule(RuleListRef::global(), std::move(rule));
            co_await std::move(put);
            port->reapplyRulesSoon();
        };
        // The store and the re-apply outlive the dialog, which closes now.
        runForView(putting(overrides, *rule), &ctx_, std::function<void()>{});
    }
    // The rule becomes the dialog's result, which open() hands to its caller.
    close(QVariant::fromValue(*rule));
    return true;
}

// Completes when the dialog closes: submit() closes it with a rule, while Cancel closes it without
// one, which is why the result is optional.
QCoro::Task<std::optional<Rule>> ZentorraQuickRuleDialog::open(ViewContext& ctx) {
    auto* dialog = new ZentorraQuickRuleDialog(ctx);
    auto shown = CommonDialog::show<Rule>(ctx, dialog);
    std::optional<Rule> result = co_await std::move(shown);
    co_return result;
}

} // namespace qv
