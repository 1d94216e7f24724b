/*
 * Paints the box, the leading glyph and the error line itself and lays a frameless, transparent
 * QLineEdit over the box to hold the text and take the focus. Theme changes arrive in restyle,
 * which sets font and palette and then calls relayout; a resize and the creation of the eye go to
 * relayout directly. Nothing in the class calls validate, so a message kept in error_ stays until
 * the owner validates again. That message drives both the extra height in sizeHint and the border
 * and text in paintEvent.
 */
#include "views/service/zentorra_text_field.h"

#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {
constexpr int kFieldPadX = 14;
constexpr int kIconGap = 12;
constexpr int kErrorGap = 4;
constexpr char16_t kVisibility = 0xe8f4;
constexpr char16_t kVisibilityOff = 0xe8f5;
} // namespace

ZentorraTextField::ZentorraTextField(ViewContext& ctx, QString iconGlyph, QWidget* parent)
    : QWidget(parent), ctx_(ctx), glyph_(std::move(iconGlyph)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    // Focus events go to the line edit while the border is painted by this widget; without the
    // filter the border would not follow the focus.
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, [this] { updateHintTip(); });
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::returnPressed, this, &ZentorraTextField::submitted);
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { restyle(); });
    restyle();
}

QString ZentorraTextField::text() const {
    return edit_->text();
}

void ZentorraTextField::setText(const QString& text) {
    edit_->setText(text);
}

void ZentorraTextField::setHint(const QString& hint) {
    edit_->setPlaceholderText(hint);
    updateHintTip();
}

void ZentorraTextField::updateHintTip() {
    // A hint longer than the field shows elided; its tooltip reads it whole.
    const QString hint = edit_->placeholderText();
    const QMargins m = edit_->textMargins();
    // With no text margins an edit 200 px wide leaves room for 196, so a hint of 210 px gets the
    // tooltip and one of 190 px does not.
    const int room = edit_->width() - m.left() - m.right() - 4; // the line edit's own inner margin
    // The placeholder shows only while the field is empty, so typing the first character has to
    // take the tooltip away again; the empty string does that.
    const bool cut = edit_->text().isEmpty() && QFontMetrics(edit_->font()).horizontalAdvance(hint) > room;
    edit_->setToolTip(cut ? hint : QString());
}

void ZentorraTextField::setPasswordMode(bool password) {
    edit_->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // The eye is created on the first call with true and kept, so repeated calls do not stack
    // buttons.
    if (password && !eye_) {
        eye_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(QChar(kVisibilityOff)),
                                    this);
        eye_->setObjectName(QStringLiteral("passwordEye"));
        eye_->setCompact(true);
        // A click on the eye leaves the focus, and with it the caret and the focused border, in
        // the line edit.
        eye_->setFocusPolicy(Qt::NoFocus);
        connect(eye_, &QAbstractButton::clicked, this, [this] {
            // Read before the echo mode flips, so both lines below work from the old state: masked
            // true leads to plain characters and kVisibility.
            const bool masked = isMasked();
            edit_->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
            eye_->setGlyph(QString(QChar(masked ? kVisibility : kVisibilityOff)));
        });
        relayout();
    }
}

bool ZentorraTextField::isMasked() const {
    return edit_->echoMode() == QLineEdit::Password;
}

bool ZentorraTextField::validate() {
    // No validator, an empty optional and an empty message all count as valid.
    const std::optional<QString> error = validator_ ? validator_(text()) : std::nullopt;
    const QString next = error.value_or(QString());
    // Only a changed message costs a new layout. The vertical size policy is Fixed, so
    // updateGeometry is what makes the parent layout ask sizeHint for the new height.
    if (next != error_) {
        error_ = next;
        updateGeometry();
        relayout();
        update();
    }
    return error_.isEmpty();
}

int ZentorraTextField::boxHeight() const {
    return int(ctx_.theme().ap(48));
}

QRect ZentorraTextField::boxRect() const {
    return QRect(0, 0, width(), boxHeight());
}

QSize ZentorraTextField::sizeHint() const {
    int h = boxHeight();
    // With a 48 px box and a line height of 16.5 the hint is 48 + 4 + 17 + 2 = 71 px; without an
    // error it is 48.
    if (!error_.isEmpty()) h += kErrorGap + int(std::ceil(ctx_.theme().lineHeight(TextStyle::bodySmall))) + 2;
    return {280, h};
}

void ZentorraTextField::restyle() {
    const Theme& t = ctx_.theme();
    edit_->setFont(t.font(TextStyle::bodyLarge));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, t.color(SchemeRole::onSurface));
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, t.color(SchemeRole::onSurfaceVariant));
    pal.setColor(QPalette::Highlight, opacity38(t.color(SchemeRole::primary)));
    pal.setColor(QPalette::HighlightedText, t.color(SchemeRole::onSurface));
    edit_->setPalette(pal);
    updateGeometry();
    relayout();
    update();
}

void ZentorraTextField::relayout() {
    const QRect box = boxRect();
    const int icon = int(ctx_.theme().ap(20));
    // A 20 px icon puts the text at 14 + 20 + 12 = 46; without a glyph it starts at 14.
    int left = kFieldPadX + (glyph_.isEmpty() ? 0 : icon + kIconGap);
    int right = kFieldPadX;
    if (eye_) {
        const QSize s = eye_->sizeHint();
        // QRect::right() is the last pixel inside, not the width. In a field of 280 px with an eye
        // of 32 px, the eye starts at 279 - 6 - 32 = 241, and right = 42 ends the edit at 238,
        // clear of it.
        eye_->setGeometry(box.right() - 6 - s.width(), box.center().y() - s.height() / 2 + 1, s.width(),
                          s.height());
        right = 6 + s.width() + 4;
    }
    const int h = edit_->sizeHint().height();
    // QRect::center() rounds down, giving 23 for a 48 px box, and the + 1 brings it to 24. The
    // floor of 10 keeps the width positive when the field is narrower than its paddings.
    edit_->setGeometry(left, box.center().y() - h / 2 + 1, std::max(10, box.width() - left - right), h);
    updateHintTip();
}

void ZentorraTextField::resizeEvent(QResizeEvent*) {
    relayout();
}

void ZentorraTextField::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

bool ZentorraTextField::eventFilter(QObject* watched, QEvent* e) {
    // The event is only watched: the base class result is returned, so the line edit still handles
    // it.
    if (watched == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, e);
}

void ZentorraTextField::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1 px pen, which is centred on its path, covers whole pixels
    // instead of blurring over two.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = edit_->hasFocus();
    const bool failed = !error_.isEmpty();
    // An error wins over focus, and the disabled colour below replaces either.
    QColor border = failed    ? t.color(SchemeRole::error)
                    : focused ? t.color(SchemeRole::primary)
                              : t.color(SchemeRole::outlineVariant);
    if (!isEnabled()) border = opacity38(t.color(SchemeRole::onSurface));
    p.setBrush(opacity50(t.color(SchemeRole::surfaceContainerHighest)));
    p.setPen(QPen(border, focused || failed ? 2 : 1));
    p.drawRoundedRect(box, 12, 12);
    if (!glyph_.isEmpty()) {
        const qreal icon = t.ap(20);
        p.setFont(leadingText_ ? t.font(TextStyle::bodyLarge) : Theme::iconFont(icon));
        p.setPen(isEnabled() ? t.color(SchemeRole::onSurfaceVariant)
                             : opacity38(t.color(SchemeRole::onSurface)));
        p.drawText(QRectF(kFieldPadX, box.top(), icon, box.height()), Qt::AlignCenter, glyph_);
    }
    if (failed) {
        p.setFont(t.font(TextStyle::bodySmall));
        p.setPen(t.color(SchemeRole::error));
        // sizeHint reserves one line for the error, so a long message is elided here rather than
        // wrapped.
        const QRectF below(kFieldPadX, boxHeight() + kErrorGap, width() - 2 * kFieldPadX,
                           height() - boxHeight() - kErrorGap);
        p.drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(error_, Qt::ElideRight, int(below.width())));
    }
}

} // namespace qv
