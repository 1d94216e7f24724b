/*
 * Draws and sizes buttons and chips on top of QAbstractButton, which supplies clicks, the pressed
 * state and focus. In each class sizeHint and paintEvent count the same paddings and icon widths,
 * so a change to one needs the same change in the other. Compact sizes come from scope widgets:
 * holdOne places a child in a scope and sends a parent change to the buttons in it, and their
 * event handlers then search their ancestors for the scope. A size set through setCompact ends
 * that search for good.
 */
#include "widgets/buttons.h"

#include "widgets/circle_loading.h"
#include "widgets/focus.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cmath>

namespace qv {

namespace {

// Starts at the parent, so the widget itself is not tested, and goes up until no parent is left.
// The cast also accepts classes derived from Scope.
template <typename Scope> bool underScope(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const Scope*>(p)) return true;
    return false;
}

// The state layer over a pressable surface: 8 % of the foreground while hovered or keyboard-focused, 10 %
// pressed.
QColor stateLayer(const QAbstractButton* b, const QColor& fg) {
    if (!b->isEnabled()) return Qt::transparent;
    // Pressed is tested before hovered because a button under the mouse is usually both. The
    // alphas are out of 255: 26 is about 10 % and 20 about 8 %.
    if (b->isDown()) return withAlpha(fg, 26);
    if (b->underMouse() || showsKeyboardFocus(b)) return withAlpha(fg, 20);
    return Qt::transparent;
}

// New colours just need a repaint, but new metrics also change the size hint, so the layout has to
// ask for it again. The widget is the connection's context, so both connections end with it.
void hookTheme(QWidget* w, ViewContext& ctx) {
    QObject::connect(&ctx.theme(), &Theme::changed, w, qOverload<>(&QWidget::update));
    QObject::connect(&ctx.theme(), &Theme::metricsChanged, w, [w] {
        w->updateGeometry();
        w->update();
    });
}

} // namespace

// ---- CommonButton ------------------------------------------------------------------------------------

CommonButton::CommonButton(ViewContext& ctx, Kind kind, QString label, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), kind_(kind) {
    setText(label);
    // Makes Qt repaint the button when the mouse enters or leaves, which the hover part of the
    // state layer depends on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    trackKeyboardFocus();
    setCursor(Qt::PointingHandCursor);
    // Layouts keep the button at its size hint, so each setter that changes the hint must call
    // updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hookTheme(this, ctx);
}

void CommonButton::setIconGlyph(const QString& glyph) {
    glyph_ = glyph;
    updateGeometry();
    update();
}

void CommonButton::setBusy(bool busy) {
    if (busy == isBusy()) return;
    // The ring is made when first needed and afterwards just shown or hidden.
    if (!ring_) {
        ring_ = new CommonCircleLoading(ctx_, this);
        ring_->setObjectName(QStringLiteral("buttonBusy"));
        ring_->setFixedSize(18, 18);
        // Clicks on the ring go through to the button beneath it.
        ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ring_->setVisible(busy);
    updateGeometry();
    update();
}

void CommonButton::setDanger(bool danger) {
    danger_ = danger;
    update();
}

void CommonButton::setContentRole(SchemeRole role) {
    contentRole_ = role;
    update();
}

void CommonButton::setCompact(bool compact) {
    // Set even when the value stays the same: from here on the surrounding scope no longer
    // decides, wherever the button is moved.
    compactByHand_ = true;
    if (compact_ == compact) return;
    compact_ = compact;
    updateGeometry();
    update();
}

bool CommonButton::event(QEvent* e) {
    // The scope is looked up when the button gets a new parent and when it is polished before its
    // first show. Outlined and text buttons ignore it. The event goes on to the base class in
    // either case.
    if ((e->type() == QEvent::ParentChange || e->type() == QEvent::Polish) && !compactByHand_ &&
        (kind_ == Kind::filled || kind_ == Kind::tonal)) {
        const bool c = underScope<CommonMinFilledButtonTheme>(this);
        if (c != compact_) {
            compact_ = c;
            updateGeometry();
        }
    }
    return QAbstractButton::event(e);
}

void CommonButton::keyPressEvent(QKeyEvent* e) {
    // Return and Enter click as soon as they are pressed; other keys are left to the base class.
    // click does nothing on a disabled button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

QColor CommonButton::background() const {
    const Theme& t = ctx_.theme();
    // A disabled button loses its own colour, danger included: filled and tonal get about 12 % of
    // onSurface (31 of 255), the others no fill.
    if (!isEnabled())
        return kind_ == Kind::filled || kind_ == Kind::tonal ? withAlpha(t.color(SchemeRole::onSurface), 31)
                                                             : QColor(Qt::transparent);
    switch (kind_) {
    case Kind::filled:
        return t.color(danger_ ? SchemeRole::error : SchemeRole::primary);
    case Kind::tonal:
        return t.color(danger_ ? SchemeRole::errorContainer : SchemeRole::secondaryContainer);
    case Kind::outlined:
    case Kind::text:
        return Qt::transparent;
    }
    return Qt::transparent;
}

QColor CommonButton::foreground() const {
    const Theme& t = ctx_.theme();
    if (!isEnabled()) return opacity38(t.color(SchemeRole::onSurface));
    switch (kind_) {
    case Kind::filled:
        return t.color(danger_ ? SchemeRole::onError : SchemeRole::onPrimary);
    case Kind::tonal:
        return t.color(danger_ ? SchemeRole::onErrorContainer : SchemeRole::onSecondaryContainer);
    case Kind::outlined:
    case Kind::text:
        // A content role applies just to outlined and text buttons, and danger overrides it.
        if (contentRole_ && !danger_) return t.color(*contentRole_);
        return t.color(danger_ ? SchemeRole::error : SchemeRole::primary);
    }
    return {};
}

QSize CommonButton::sizeHint() const {
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::labelLarge));
    const int side = compact_ ? 8 : (kind_ == Kind::text ? 12 : 24);
    // A filled label 50.2 wide gives 51 + 2 * 24 = 99. An icon adds 18 and its gap of 8, but
    // outside compact size 8 is taken off the padding again, so the result is 117. In compact size
    // the same button needs 51 + 16 + 26 = 93.
    int w = int(std::ceil(fm.horizontalAdvance(text()))) + 2 * side;
    if (hasIcon()) w += 18 + 8 - (compact_ ? 0 : 8);
    const int h = compact_ ? 32 : 40;
    // Short labels still get the minimum width, and a large font can make the button taller than
    // 40 or 32.
    return {std::max(w, compact_ ? 56 : 64), std::max(h, int(std::ceil(fm.height())))};
}

void CommonButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the outline of width 1 on pixel centres and keeps it within the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    const QColor fg = foreground();
    p.setPen(Qt::NoPen);
    p.setBrush(background());
    p.drawRoundedRect(r, radius, radius);
    // Painted over the background and before the outline and the label, so it tints just the
    // surface.
    p.setBrush(stateLayer(this, fg));
    p.drawRoundedRect(r, radius, radius);
    if (kind_ == Kind::outlined) {
        const Theme& t = ctx_.theme();
        p.setPen(QPen(
            isEnabled() ? t.color(SchemeRole::outline) : withAlpha(t.color(SchemeRole::onSurface), 31), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
    const QFont f = ctx_.theme().font(TextStyle::labelLarge);
    const QFontMetricsF fm(f);
    const qreal textW = fm.horizontalAdvance(text());
    const qreal iconW = hasIcon() ? 18 + 8 : 0;
    // Icon and label are centred as one block: with a width of 117, a text of 50 and an icon part
    // of 26, it starts at 20.5.
    qreal x = (width() - textW - iconW) / 2;
    p.setPen(fg);
    if (isBusy()) {
        // The ring stands where the glyph would; it follows the label's width.
        const QPoint at(int(x), (height() - 18) / 2);
        // Moving the ring causes another repaint, so it is moved just when its place has changed;
        // otherwise each paint would ask for the next.
        if (ring_->pos() != at) ring_->move(at);
        x += iconW;
    } else if (!glyph_.isEmpty()) {
        p.setFont(Theme::iconFont(18));
        p.drawText(QRectF(x, 0, 18, height()), Qt::AlignCenter, glyph_);
        x += iconW;
    }
    p.setFont(f);
    // What is left up to the right edge. A label that does not fit ends in an ellipsis, and a
    // negative width counts as 0.
    const int avail = int(width() - x);
    p.drawText(QRectF(x, 0, avail, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, std::max(0, avail)));
}

// ---- CommonIconButton --------------------------------------------------------------------------------

CommonIconButton::CommonIconButton(ViewContext& ctx, Kind kind, QString glyph, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), kind_(kind), glyph_(std::move(glyph)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    trackKeyboardFocus();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hookTheme(this, ctx);
}

void CommonIconButton::setGlyph(const QString& glyph) {
    // The size hint depends on the icon's pixel size and not on the glyph, so a repaint is enough.
    glyph_ = glyph;
    update();
}

void CommonIconButton::setIconPixelSize(qreal size) {
    iconSize_ = size;
    updateGeometry();
    update();
}

void CommonIconButton::setIconColor(const QColor& color) {
    iconColor_ = color;
    update();
}

void CommonIconButton::setGlyphOutlined(bool outlined) {
    outlined_ = outlined;
    update();
}

void CommonIconButton::setCompact(bool compact) {
    // As with CommonButton, a value set by hand stops the scope lookup in event, even if it
    // changes nothing now.
    compactByHand_ = true;
    if (compact_ == compact) return;
    compact_ = compact;
    updateGeometry();
    update();
}

bool CommonIconButton::event(QEvent* e) {
    // Unlike CommonButton, each kind of icon button follows its scope.
    if ((e->type() == QEvent::ParentChange || e->type() == QEvent::Polish) && !compactByHand_) {
        const bool c = underScope<CommonMinIconButtonTheme>(this);
        if (c != compact_) {
            compact_ = c;
            updateGeometry();
        }
    }
    return QAbstractButton::event(e);
}

qreal CommonIconButton::iconPixelSize() const {
    // A size of 0 or less means that none was set. The default is then 24, or 20 passed through
    // the theme's scaling in compact size.
    if (iconSize_ > 0) return iconSize_;
    return compact_ ? ctx_.theme().ap(20) : 24;
}

QColor CommonIconButton::foreground() const {
    const Theme& t = ctx_.theme();
    // The disabled colour comes before a colour set by hand, so a coloured icon still looks
    // disabled.
    if (!isEnabled()) return opacity38(t.color(SchemeRole::onSurface));
    if (iconColor_.isValid()) return iconColor_;
    switch (kind_) {
    case Kind::standard:
    case Kind::outlined:
        return t.color(SchemeRole::onSurfaceVariant);
    case Kind::filled:
        return t.color(SchemeRole::onPrimary);
    case Kind::tonal:
        return t.color(SchemeRole::onSecondaryContainer);
    }
    return {};
}

QSize CommonIconButton::sizeHint() const {
    // An icon of 24 gives 24 + 16 = 40 both ways, and one of 30 gives 46. In compact size an icon
    // of 30 gives 38 by 32, since no padding is added to the height.
    const int icon = int(std::ceil(iconPixelSize()));
    const int side = compact_ ? 4 : 8;
    const int minSide = compact_ ? 32 : 40;
    // The compact scope pads only the sides.
    return {std::max(minSide, icon + 2 * side), std::max(minSide, icon + (compact_ ? 0 : 16))};
}

namespace {

// The laid-out glyph of an icon button, made once per glyph and size: a button over an animation (the
// connect button's settings) is painted again with every frame of it.
const QStaticText& iconButtonGlyph(const QString& glyph, int pixelSize) {
    // Shared by the icon buttons and kept until the program ends, with no lock, so it belongs to
    // the GUI thread. Colour is not part of the key because the pen is applied when the text is
    // drawn. The returned reference should be used at once, as a later insert can move the
    // entries.
    static QHash<QPair<QString, int>, QStaticText> laidOut;
    auto it = laidOut.find({glyph, pixelSize});
    if (it == laidOut.end()) {
        QStaticText text(glyph);
        text.setTextFormat(Qt::PlainText);
        // Does the layout work now. It stays valid only while the painter uses the same font, so
        // the caller sets the icon font whose pixel size it passes in.
        text.prepare(QTransform(), Theme::iconFont(pixelSize));
        it = laidOut.insert({glyph, pixelSize}, text);
    }
    return *it;
}

} // namespace

void CommonIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the shorter side, so a button that is wider than high gets round ends instead of a
    // distorted circle.
    const qreal radius = std::min(r.width(), r.height()) / 2;
    const QColor fg = foreground();
    // Standard and outlined buttons keep this and show just the state layer.
    QColor bg = Qt::transparent;
    if (kind_ == Kind::filled)
        bg = isEnabled() ? t.color(SchemeRole::primary) : withAlpha(t.color(SchemeRole::onSurface), 31);
    else if (kind_ == Kind::tonal)
        bg = isEnabled() ? t.color(SchemeRole::secondaryContainer)
                         : withAlpha(t.color(SchemeRole::onSurface), 31);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(stateLayer(this, fg));
    p.drawRoundedRect(r, radius, radius);
    if (kind_ == Kind::outlined) {
        p.setPen(QPen(t.color(SchemeRole::outline), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
    const QFont font = Theme::iconFont(iconPixelSize());
    if (outlined_) {
        QPainterPath glyph;
        // The glyph is laid out at the origin as a path and then moved so that the centre of its
        // drawn shape meets the centre of the button. Stroking the path gives the hollow look.
        glyph.addText(0, 0, font, glyph_);
        const QRectF box = glyph.boundingRect();
        glyph.translate(QRectF(rect()).center() - box.center());
        p.setPen(QPen(fg, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(glyph);
        return;
    }
    p.setPen(fg);
    p.setFont(font);
    const QStaticText& text = iconButtonGlyph(glyph_, font.pixelSize());
    // Static text is placed by its top left corner, so half its size is taken from the centre.
    p.drawStaticText(QRectF(rect()).center() - QPointF(text.size().width(), text.size().height()) / 2, text);
}

// ---- CommonChip --------------------------------------------------------------------------------------

namespace {
constexpr int kChipHeight = 32;
constexpr int kChipIcon = 18;
constexpr int kChipEdge = 8;
constexpr int kLabelPad = 4;
} // namespace

CommonChip::CommonChip(ViewContext& ctx, QString label, ChipType type, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), label_(std::move(label)), type_(type) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    trackKeyboardFocus();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hookTheme(this, ctx);
    // onPressed_ is read at the time of the click, so a function set later takes effect, and with
    // none set a click does nothing here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
}

void CommonChip::setAvatar(const QString& glyph) {
    avatar_ = glyph;
    updateGeometry();
    update();
}

void CommonChip::setLabel(const QString& label) {
    label_ = label;
    updateGeometry();
    update();
}

void CommonChip::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
}

QSize CommonChip::sizeHint() const {
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::labelLarge));
    // A label 60 wide gives 8 + 60 + 2 * 4 + 8 = 84. An avatar and a delete mark add 18 each, so a
    // chip with both is 120 wide.
    int w = kChipEdge + int(std::ceil(fm.horizontalAdvance(label_))) + 2 * kLabelPad + kChipEdge;
    if (!avatar_.isEmpty()) w += kChipIcon;
    if (type_ == ChipType::delete_) w += kChipIcon;
    return {w, std::max(kChipHeight, int(std::ceil(fm.height())) + 8)};
}

QRect CommonChip::deleteMarkRect() const {
    if (type_ != ChipType::delete_) return {};
    // In a chip of 120 by 32 the mark starts at x = 120 - 8 - 18 = 94 and y = 7. Other chips have
    // an empty rectangle.
    return QRect(width() - kChipEdge - kChipIcon, (height() - kChipIcon) / 2, kChipIcon, kChipIcon);
}

// QAbstractButton asks this before it takes a mouse press. In the chip of 120 the accepted area
// runs from 90 to the right edge, and presses on the label are ignored. Keyboard clicks do not
// pass through here.
bool CommonChip::hitButton(const QPoint& pos) const {
    // A delete chip acts only through its mark (with a little slack around it).
    if (type_ == ChipType::delete_) return deleteMarkRect().adjusted(-4, -6, kChipEdge, 6).contains(pos);
    return rect().contains(pos);
}

void CommonChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fg = t.color(SchemeRole::onSurfaceVariant);
    // One path draws both the border and the state layer, as its brush. The same path then clips
    // the contents to the rounded corners.
    p.setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
    p.setBrush(stateLayer(this, fg));
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    p.drawPath(clip);
    p.setClipPath(clip);
    int x = kChipEdge;
    if (!avatar_.isEmpty()) {
        p.setPen(t.color(SchemeRole::primary));
        p.setFont(Theme::iconFont(kChipIcon));
        p.drawText(QRect(x, 0, kChipIcon, height()), Qt::AlignCenter, avatar_);
        x += kChipIcon;
    }
    x += kLabelPad;
    const QFont f = t.font(TextStyle::labelLarge);
    p.setFont(f);
    p.setPen(fg);
    // In the chip of 120 with avatar and mark, right is 94 - 4 = 90 and x is 8 + 18 + 4 = 30,
    // which leaves exactly the 60 that sizeHint counted for the label. A narrower chip shortens it
    // with an ellipsis.
    const int right =
        (type_ == ChipType::delete_ ? deleteMarkRect().left() : width() - kChipEdge) - kLabelPad;
    p.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(label_, Qt::ElideRight, std::max(0, right - x)));
    if (type_ == ChipType::delete_) {
        // The pen is still the label's colour, so the mark matches the text.
        p.setFont(Theme::iconFont(kChipIcon));
        p.drawText(deleteMarkRect(), Qt::AlignCenter, icons::glyph(icons::close));
    }
}

// ---- Compact scopes ----------------------------------------------------------------------------------

namespace {
void holdOne(QWidget* scope, QWidget* child) {
    auto* l = new QHBoxLayout(scope);
    // Without margins or spacing the scope takes no room of its own.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (!child) return;
    // This makes the scope the child's parent. Qt reports the change to the child but not to the
    // widgets inside it.
    l->addWidget(child);
    // Buttons already inside the child learn of their new scope.
    for (auto* b : child->findChildren<QAbstractButton*>()) {
        QEvent e(QEvent::ParentChange);
        QCoreApplication::sendEvent(b, &e);
    }
    // findChildren leaves out the child itself, so a child that is a button is told separately. A
    // repeated event does no harm, because the handler acts just when the compact value differs.
    if (auto* b = qobject_cast<QAbstractButton*>(child)) {
        QEvent e(QEvent::ParentChange);
        QCoreApplication::sendEvent(b, &e);
    }
}
} // namespace

CommonMinFilledButtonTheme::CommonMinFilledButtonTheme(QWidget* child, QWidget* parent) : QWidget(parent) {
    // Called from the constructor's body, where the object already counts as this class.
    // underScope finds its scope by that class, so the buttons could not recognise it any earlier.
    holdOne(this, child);
}

CommonMinIconButtonTheme::CommonMinIconButtonTheme(QWidget* child, QWidget* parent) : QWidget(parent) {
    // Reaches just icon buttons: filled and tonal buttons look for the other scope class, so each
    // scope leaves the other's buttons at their size.
    holdOne(this, child);
}

} // namespace qv
