/*
 * Asks the user for one text, or for a key with its value, in themed fields inside a dialog.
 * InputField wraps a QTextEdit for the typing and paints the outline, label, hint, suffix, error
 * and counter around it. Its relayout places the editor, then fixes the field's height from
 * sizeHint, so whatever alters the text, font or error has to lead there. Enter becomes the
 * submitted signal; the dialogs answer it by validating and closing with a QVariant, which the
 * static open functions await and return as an optional.
 */
#include "widgets/input_dialog.h"

#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

// ---- InputField ----------------------------------------------------------------------------------------

namespace {
constexpr int kInputDialogPadX = 16;
constexpr int kInputDialogPadY = 14;
constexpr int kBelowGap = 4;
} // namespace

InputField::InputField(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("inputField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_ = new QTextEdit(this);
    edit_->setObjectName(QStringLiteral("inputEditor"));
    edit_->setAcceptRichText(false);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    edit_->setTabChangesFocus(true);
    edit_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->setAutoFillBackground(false);
    // Without a margin the text starts exactly at the editor's corner, where paintEvent draws the
    // resting label and the hint, and the document height is purely lines of text.
    edit_->document()->setDocumentMargin(0);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    connect(edit_, &QTextEdit::textChanged, this, [this] {
        // setPlainText fires textChanged again. The flag stops that nested call and keeps setText
        // from being announced as a user's edit.
        if (settingText_) return;
        QString t = text();
        // Typing or pasting past the cap keeps the start: with a cap of 5, "abcdefg" becomes
        // "abcde". setPlainText puts the cursor at the start, so it is moved back to the end.
        if (maxLength_ && t.size() > *maxLength_) {
            t.truncate(*maxLength_);
            settingText_ = true;
            edit_->setPlainText(t);
            edit_->moveCursor(QTextCursor::End);
            settingText_ = false;
        }
        if (mode_ == AutovalidateMode::onUserInteraction) validate();
        relayout();
        update();
        // Sent last, with the shortened text, once the error and the height are up to date.
        emit textEdited(t);
    });
    // Wrapping can also change with the width or the font, where no textChanged comes.
    connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { relayout(); });
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { restyle(); });
    restyle();
}

void InputField::restyle() {
    const Theme& t = ctx_.theme();
    // The font goes first, because relayout measures the line height from the editor's font.
    edit_->setFont(t.font(TextStyle::bodyLarge));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, t.color(SchemeRole::onSurface));
    // The editor lies on top of what paintEvent draws, so its background has to let the label and
    // hint show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, opacity38(t.color(SchemeRole::primary)));
    pal.setColor(QPalette::HighlightedText, t.color(SchemeRole::onSurface));
    edit_->setPalette(pal);
    relayout();
    updateGeometry();
    update();
}

// Sets the text without validating or emitting textEdited; an error already shown stays until the
// next validation.
void InputField::setText(const QString& text) {
    settingText_ = true;
    edit_->setPlainText(maxLength_ ? text.left(*maxLength_) : text);
    edit_->moveCursor(QTextCursor::End);
    settingText_ = false;
    relayout();
    update();
}

QString InputField::text() const {
    return edit_->toPlainText();
}

void InputField::setLabel(const QString& label) {
    label_ = label;
    update();
}

void InputField::setHint(const QString& hint) {
    hint_ = hint;
    update();
}

// The suffix takes its width from the editor, so the text may wrap anew.
void InputField::setSuffix(const QString& suffix) {
    suffix_ = suffix;
    relayout();
    update();
}

void InputField::setMaxLength(std::optional<int> maxLength) {
    maxLength_ = maxLength;
    // setText does the cutting, so a lower cap applies at once to text already there.
    if (maxLength_ && text().size() > *maxLength_) setText(text());
    updateGeometry();
    update();
}

// Keeps 1 <= minLines_ <= maxLines_, which std::clamp in editorHeight requires: setLines(3, 1)
// gives 3 and 3.
void InputField::setLines(int minLines, int maxLines) {
    minLines_ = std::max(1, minLines);
    maxLines_ = std::max(minLines_, maxLines);
    relayout();
    updateGeometry();
}

void InputField::setValidator(InputValidator validator) {
    validator_ = std::move(validator);
}

void InputField::setAutovalidateMode(AutovalidateMode mode) {
    mode_ = mode;
}

// Going borderless also removes the padding, the label and the space below for error and counter.
// validate still works, but its error is then not painted.
void InputField::setNoInputBorder(bool none) {
    borderless_ = none;
    relayout();
    updateGeometry();
    update();
}

// Validity depends on whether an error is returned, not on its text: an empty error string shows
// nothing yet still makes the field invalid.
bool InputField::validate() {
    const std::optional<QString> error = validator_ ? validator_(text()) : std::nullopt;
    showError(error.value_or(QString()));
    return !error;
}

void InputField::showError(const QString& error) {
    if (error_ == error) return;
    error_ = error;
    // The field's own height follows: the error line is added below the box, never taken from it.
    relayout();
    update();
}

// Turns the document height into whole lines within the limits. With 20 px lines and limits 1 to
// 5, a height of 61 rounds to 3 lines and gives 60; 140 would be 7 lines, is held at 5 and gives
// 100, and the editor scrolls.
int InputField::editorHeight() const {
    const QFontMetricsF fm(edit_->font());
    const qreal line = fm.lineSpacing();
    const qreal doc = edit_->document()->size().height();
    const qreal lines = std::clamp(std::round(doc / line), qreal(minLines_), qreal(maxLines_));
    return int(std::ceil(lines * line));
}

// 48 px are kept for the counter when there is a cap: a width of 300 leaves 300 - 32 - 48 = 220.
// The minimum of 1 keeps the measuring rectangle valid in a field not yet given a real width.
int InputField::errorWidth() const {
    return std::max(1, width() - 2 * kInputDialogPadX - (maxLength_ ? 48 : 0));
}

int InputField::belowHeight() const {
    if (borderless_) return 0;
    if (error_.isEmpty() && !maxLength_) return 0;
    const QFontMetrics fm(ctx_.theme().font(TextStyle::bodySmall));
    // A long error wraps instead of being cut.
    const int errorH =
        error_.isEmpty()
            ? 0
            : fm.boundingRect(QRect(0, 0, errorWidth(), 10000), Qt::TextWordWrap, error_).height();
    return kBelowGap + std::max(fm.height(), errorH);
}

// The floating label straddles the top edge, so half its height lies above the box. The room is
// kept while the label rests too, or the box would jump when it floats.
int InputField::labelInset() const {
    if (borderless_) return 0;
    return int(std::ceil(QFontMetricsF(ctx_.theme().font(TextStyle::bodySmall)).height() / 2));
}

QRect InputField::boxRect() const {
    const int top = labelInset();
    return QRect(0, top, width(), height() - belowHeight() - top);
}

QSize InputField::sizeHint() const {
    const int pad = borderless_ ? 0 : kInputDialogPadY;
    return {200, labelInset() + editorHeight() + 2 * pad + belowHeight()};
}

QSize InputField::minimumSizeHint() const {
    return {80, sizeHint().height()};
}

// The editor is placed before the height is computed, because its width decides the wrapping and
// so the document height. boxRect may still use the old height here, but only its left, top and
// width are read.
void InputField::relayout() {
    const int padX = borderless_ ? 0 : kInputDialogPadX, padY = borderless_ ? 0 : kInputDialogPadY;
    int suffixW = 0;
    if (!suffix_.isEmpty())
        suffixW = int(std::ceil(
                      QFontMetricsF(ctx_.theme().font(TextStyle::bodyLarge)).horizontalAdvance(suffix_))) +
                  8;
    const QRect box = boxRect();
    edit_->setGeometry(box.left() + padX, box.top() + padY, std::max(0, box.width() - 2 * padX - suffixW),
                       editorHeight());
    const int h = sizeHint().height();
    // setFixedHeight leads back here through resizeEvent; the comparison ends that loop once the
    // height matches the hint.
    if (height() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
}

void InputField::resizeEvent(QResizeEvent*) {
    relayout();
}

void InputField::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

// Watches the editor, which receives the keys and the focus in place of this widget.
bool InputField::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edit_) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Modifiers are not looked at, so Shift+Enter submits as well. Returning true keeps
            // the key from the editor, which would otherwise insert a line break.
            if (submitOnEnter_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
                emit submitted();
                return true;
            }
        } else if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            if (e->type() == QEvent::FocusOut && mode_ == AutovalidateMode::onUnfocus) validate();
            // The outline, label, hint and suffix depend on the focus, so both gaining and losing
            // it repaint.
            update();
        }
    }
    return QWidget::eventFilter(watched, e);
}

void InputField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const bool focused = edit_->hasFocus();
    const bool hasError = !error_.isEmpty();
    const QRect box = boxRect();
    const QFont bodyLarge = t.font(TextStyle::bodyLarge), bodySmall = t.font(TextStyle::bodySmall);
    const QColor accent = hasError ? t.color(SchemeRole::error) : t.color(SchemeRole::primary);
    const QColor muted = t.color(SchemeRole::onSurfaceVariant);
    // The label rests where the text would be while the field is empty and unfocused, and moves up
    // to the edge otherwise.
    const bool floating = focused || !text().isEmpty();

    if (!borderless_) {
        const QFontMetricsF sfm(bodySmall);
        const qreal labelW = label_.isEmpty() || !floating ? 0 : sfm.horizontalAdvance(label_) + 8;
        // Insets the outline by half the pen width, 0.5 for the 1 px line and 1 for the 2 px one,
        // so the stroke stays inside the box.
        const QRectF r =
            QRectF(box).adjusted(focused || hasError ? 1 : 0.5, focused || hasError ? 1 : 0.5,
                                 focused || hasError ? -1 : -0.5, focused || hasError ? -1 : -0.5);
        QPainterPath outline;
        outline.addRoundedRect(r, 4, 4);
        if (labelW > 0) {
            // A gap in the top edge where the floating label sits.
            QPainterPath gap;
            // A label 40 px wide gives labelW 48: the gap runs from x = 8 to 60 and the text from
            // 12 to 52.
            gap.addRect(QRectF(kInputDialogPadX - 4 - 4, r.top() - 2, labelW + 4, 4));
            // Clips to the whole widget minus the gap, so the rounded outline can be drawn as one
            // path and still be open there.
            p.setClipPath(QPainterPath().united([&] {
                QPainterPath all;
                all.addRect(QRectF(rect()));
                return all.subtracted(gap);
            }()));
        }
        const QColor line = focused || hasError ? accent : t.color(SchemeRole::outline);
        // The disabled colour takes precedence over the error and focus colours.
        p.setPen(QPen(isEnabled() ? line : opacity15(t.color(SchemeRole::onSurface)),
                      focused || hasError ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        // The clip must end before the label is drawn, since the label sits right in the gap.
        p.setClipping(false);
        if (!label_.isEmpty()) {
            p.setPen(focused || hasError ? accent : muted);
            if (floating) {
                p.setFont(bodySmall);
                p.drawText(QRectF(kInputDialogPadX - 4, r.top() - sfm.height() / 2, labelW, sfm.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, label_);
            } else {
                p.setFont(bodyLarge);
                // Uses the editor's rectangle and font size, so the resting label stands where
                // typed text will appear.
                p.drawText(edit_->geometry(), Qt::AlignLeft | Qt::AlignTop, label_);
            }
        }
    }
    // The hint and a resting label share the same place, so with a label the hint waits for the
    // focus, when the label has floated up.
    if (text().isEmpty() && !hint_.isEmpty() && (focused || label_.isEmpty() || borderless_)) {
        p.setPen(muted);
        p.setFont(bodyLarge);
        // A field several lines high from the start wraps its hint within them.
        const int wrap = minLines_ > 1 ? int(Qt::TextWordWrap) : 0;
        p.drawText(edit_->geometry(), Qt::AlignLeft | Qt::AlignTop | wrap, hint_);
    }
    if (!suffix_.isEmpty() && floating) {
        p.setPen(muted);
        p.setFont(bodyLarge);
        const QRect g = edit_->geometry();
        p.drawText(QRect(g.right() + 8, g.top(), box.right() - kInputDialogPadX - g.right() - 8 + 1,
                         QFontMetrics(bodyLarge).height()),
                   Qt::AlignRight | Qt::AlignTop, suffix_);
    }
    if (belowHeight() > 0) {
        const QRect below(kInputDialogPadX, box.bottom() + 1 + kBelowGap, width() - 2 * kInputDialogPadX,
                          belowHeight() - kBelowGap);
        p.setFont(bodySmall);
        if (hasError) {
            p.setPen(t.color(SchemeRole::error));
            // Wraps at the same errorWidth that belowHeight measured with, so the lines fit the
            // reserved height.
            p.drawText(QRect(below.left(), below.top(), errorWidth(), below.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, error_);
        }
        if (maxLength_) {
            p.setPen(muted);
            // Counts the same QString units as the cap, so a full field shows equal numbers.
            p.drawText(below, Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("%1/%2").arg(text().size()).arg(*maxLength_));
        }
    }
}

// ---- InputDialog -------------------------------------------------------------------------------------

namespace {
// The layout makes the items children of the new widget, which has no parent yet; the caller hands
// it to setChild. The final stretch keeps the fields at the top when there is spare height.
QWidget* column(QList<QWidget*> items, int spacing) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    for (QWidget* i : items)
        v->addWidget(i);
    v->addStretch(1);
    return w;
}
} // namespace

// The base class is built from props.title before props is moved into props_, so the body reads
// props_ alone.
InputDialog::InputDialog(ViewContext& ctx, InputDialogProps props)
    : CommonDialog(ctx, props.title, nullptr), props_(std::move(props)) {
    setObjectName(QStringLiteral("inputDialog"));
    field_ = new InputField(ctx);
    field_->setLines(1, 5);
    field_->setText(props_.value);
    field_->setLabel(props_.labelText.value_or(QString()));
    field_->setHint(props_.hintText.value_or(QString()));
    field_->setSuffix(props_.suffixText.value_or(QString()));
    field_->setMaxLength(props_.maxLength);
    field_->setValidator(props_.validator);
    field_->setAutovalidateMode(props_.autovalidateMode);
    connect(field_, &InputField::submitted, this, [this] { handleUpdate(); });

    // Reset is offered only when it would change something at the time the dialog opens.
    QList<QWidget*> actions;
    const AppLocalizations& l10n = ctx.l10n();
    // Compares with the field's text, not props_.value, so the cap counts: "abcdef" capped at 3
    // equals a reset value of "abc" and gets Cancel. The dialog has either Cancel or Reset, not
    // both.
    if (!props_.resetValue || field_->text() == *props_.resetValue) {
        auto* cancel = new CommonButton(ctx, CommonButton::Kind::text, l10n.cancel());
        cancel->setObjectName(QStringLiteral("cancelButton"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { close(std::nullopt); });
        actions.append(cancel);
    } else {
        auto* reset = new CommonButton(ctx, CommonButton::Kind::text, l10n.reset());
        reset->setObjectName(QStringLiteral("resetButton"));
        connect(reset, &QAbstractButton::clicked, this, [this] { close(QVariant(*props_.resetValue)); });
        actions.append(reset);
    }
    auto* submit = new CommonButton(ctx, CommonButton::Kind::text, l10n.submit());
    submit->setObjectName(QStringLiteral("submitButton"));
    connect(submit, &QAbstractButton::clicked, this, [this] { handleUpdate(); });
    actions.append(submit);

    // Buttons are looked up by object name because just one of Cancel and Reset exists; the lookup
    // of the other gives null and is skipped.
    onRetranslate(ctx, this, [this, &ctx] {
        const AppLocalizations& texts = ctx.l10n();
        for (auto [name, text] :
             {std::pair{"cancelButton", texts.cancel()}, std::pair{"resetButton", texts.reset()},
              std::pair{"submitButton", texts.submit()}})
            if (auto* b = findChild<CommonButton*>(QLatin1String(name))) b->setText(text);
    });

    auto* body = column({field_}, 0);
    setChild(body);
    setActions(actions);
    // Focus given to the dialog passes to the field, whose own proxy hands it on to the editor.
    setFocusProxy(field_);
}

// Both Enter and the Submit button end here. A second press while the dialog is closing is
// ignored, and an invalid text keeps it open with its error shown.
void InputDialog::handleUpdate() {
    if (isClosing()) return;
    if (!field_->validate()) return;
    close(QVariant(field_->text()));
}

// Suspends until the dialog closes. The type given to show matches the QString that the buttons
// put into the QVariant.
QCoro::Task<std::optional<QString>> InputDialog::open(ViewContext& ctx, InputDialogProps props) {
    auto* dialog = new InputDialog(ctx, std::move(props));
    auto shown = CommonDialog::show<QString>(ctx, dialog);
    std::optional<QString> result = co_await std::move(shown);
    co_return result;
}

// ---- AddDialog ---------------------------------------------------------------------------------------

namespace {
// Copies the field's validator into the returned function, which therefore does not depend on the
// Field staying alive. The field's own message wins for an empty text; emptyError covers what that
// validator lets through.
InputValidator fieldValidator(const std::optional<editor::Field>& field, QString emptyError) {
    auto own = field ? field->validator : std::nullopt;
    return [own, emptyError](const std::optional<QString>& text) -> std::optional<QString> {
        // The optional may be set and still hold an empty function, and calling that would throw,
        // so both are checked.
        if (own && *own) {
            if (std::optional<QString> error = (*own)(text)) return error;
        }
        if (!text || text->isEmpty()) return emptyError;
        return std::nullopt;
    };
}
} // namespace

AddDialog::AddDialog(ViewContext& ctx, QString title, std::optional<editor::Field> keyField,
                     editor::Field valueField)
    : CommonDialog(ctx, title, nullptr) {
    setObjectName(QStringLiteral("addDialog"));
    const AppLocalizations& l10n = ctx.l10n();
    QList<QWidget*> fields;
    if (keyField) {
        key_ = new InputField(ctx);
        key_->setObjectName(QStringLiteral("keyField"));
        key_->setLines(1, 3);
        key_->setLabel(keyField->label);
        key_->setText(keyField->value);
        key_->setValidator(fieldValidator(keyField, l10n.emptyTip(l10n.key())));
        key_->setAutovalidateMode(AutovalidateMode::onUserInteraction);
        // Enter moves on from the key to the value. value_ is created further down, but it is read
        // only when the signal comes.
        connect(key_, &InputField::submitted, this, [this] { value_->setFocus(); });
        fields.append(key_);
    }
    value_ = new InputField(ctx);
    value_->setObjectName(QStringLiteral("valueField"));
    value_->setLines(1, 3);
    value_->setLabel(valueField.label);
    value_->setText(valueField.value);
    value_->setValidator(fieldValidator(valueField, l10n.emptyTip(QStringLiteral("Value"))));
    value_->setAutovalidateMode(AutovalidateMode::onUserInteraction);
    connect(value_, &InputField::submitted, this, [this] { submit(); });
    fields.append(value_);

    auto* confirm = new CommonButton(ctx, CommonButton::Kind::text, l10n.confirm());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    connect(confirm, &QAbstractButton::clicked, this, [this] { submit(); });

    setChild(column(fields, 16));
    onRetranslate(ctx, confirm, [confirm, &ctx] { confirm->setText(ctx.l10n().confirm()); });
    setActions({confirm});
    // Typing starts at the key when there is one. key_ stays null in a dialog for a value alone,
    // and submit relies on that too.
    setFocusProxy(key_ ? key_ : value_);
}

void AddDialog::submit() {
    if (isClosing()) return;
    // Both fields show their errors at once.
    const bool keyOk = !key_ || key_->validate();
    // Kept as a separate statement: joined by && to the key's check, it would be skipped whenever
    // the key is invalid.
    const bool valueOk = value_->validate();
    if (!keyOk || !valueOk) return;
    // The type put into the QVariant has to match what the opener awaits: a pair for openPair, a
    // QString for openValue.
    if (key_)
        close(QVariant::fromValue(std::pair<QString, QString>(key_->text(), value_->text())));
    else
        close(QVariant(value_->text()));
}

// Passing no key field leaves key_ null, which makes submit close with the value alone.
QCoro::Task<std::optional<QString>> AddDialog::openValue(ViewContext& ctx, QString title,
                                                         editor::Field valueField) {
    auto* dialog = new AddDialog(ctx, std::move(title), std::nullopt, std::move(valueField));
    auto shown = CommonDialog::show<QString>(ctx, dialog);
    std::optional<QString> result = co_await std::move(shown);
    co_return result;
}

// The key field is always passed here, so submit closes with the pair of key and value that show
// is told to expect.
QCoro::Task<std::optional<std::pair<QString, QString>>>
AddDialog::openPair(ViewContext& ctx, QString title, editor::Field keyField, editor::Field valueField) {
    auto* dialog = new AddDialog(ctx, std::move(title), std::move(keyField), std::move(valueField));
    auto shown = CommonDialog::show<std::pair<QString, QString>>(ctx, dialog);
    std::optional<std::pair<QString, QString>> result = co_await std::move(shown);
    co_return result;
}

} // namespace qv
