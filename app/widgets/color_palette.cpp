/*
 * Derives a theme from a seed colour, shows such themes as swatches, and lets the user pick a
 * colour from a hue ring and a saturation/value square. GeneratedTheme keeps one Theme object and
 * applies each new scheme to it, so widgets can hold on to that object while the seed or
 * brightness changes. PrimaryColorBox puts this theme into a view context of its own for a child
 * widget, and ColorSchemeBox paints a preview from it. Palette works apart from them: mouse input
 * changes its hue, saturation or value, and publish() turns these into the colour it emits.
 */
#include "widgets/color_palette.h"

#include "widgets/focus.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

constexpr char16_t kCheckGlyph = 0xe5ca;
constexpr char16_t kEyeDropperGlyph = 0xe3b8;
constexpr qreal kRingWidth = 20;
constexpr qreal kSquareGap = 8;
constexpr qreal kSquareRadius = 4;
constexpr qreal kPreviewSide = 72;
constexpr qreal kTilePadding = 8;
constexpr qreal kCardRadius = 14;
// The ring thumb (radius 14 and half its 5 px stroke) reaches past the ring's outer edge by this much; the
// picker keeps it as a margin so that no thumb is cut off at its own edge.
constexpr int kThumbOverhang = 7;

// A rounded rectangle whose corners ease into the edges (a superellipse-like squircle).
QPainterPath squircle(const QRectF& r, qreal radius) {
    // A radius above half the shorter side would make opposite corners overlap, so it is cut down:
    // 20 on a 30 px wide box becomes 15.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    const qreal k = radius * 0.25; // the control points sit closer to the corner than a circle's
    QPainterPath p;
    p.moveTo(r.left() + radius, r.top());
    p.lineTo(r.right() - radius, r.top());
    p.cubicTo(r.right() - k, r.top(), r.right(), r.top() + k, r.right(), r.top() + radius);
    p.lineTo(r.right(), r.bottom() - radius);
    p.cubicTo(r.right(), r.bottom() - k, r.right() - k, r.bottom(), r.right() - radius, r.bottom());
    p.lineTo(r.left() + radius, r.bottom());
    p.cubicTo(r.left() + k, r.bottom(), r.left(), r.bottom() - k, r.left(), r.bottom() - radius);
    p.lineTo(r.left(), r.top() + radius);
    p.cubicTo(r.left(), r.top() + k, r.left() + k, r.top(), r.left() + radius, r.top());
    p.closeSubpath();
    return p;
}

// Both strokes follow the same circle, so the 3 px white one leaves 1 px of black showing on
// either side, which keeps the thumb visible on light and dark colours.
void drawThumb(QPainter& p, QPointF at, qreal radius) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 5));
    p.drawEllipse(at, radius, radius);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(at, radius, radius);
}

// QColor takes hue as a fraction below 1.
QColor hsv(double hue, double saturation, double value) {
    // fmod() maps 360 to 0, and a negative hue falls back to 0 instead of wrapping around.
    double h = std::fmod(hue, 360.0) / 360.0;
    if (h < 0 || h >= 1) h = 0;
    return QColor::fromHsvF(float(h), float(saturation), float(value));
}

QColor fullHue(double hue) {
    return hsv(hue, 1, 1);
}

} // namespace

// ---- GeneratedTheme ------------------------------------------------------------------------------------

GeneratedTheme::GeneratedTheme(ViewContext& ctx, std::optional<QRgb> color, QObject* parent)
    : QObject(parent), ctx_(ctx), color_(color), theme_(new Theme(this)), dark_(ctx.theme().isDark()) {
    // Only two changes of the surrounding theme matter here. A flip between light and dark needs
    // another scheme and so a new watch; a new text scale can reuse the scheme already applied.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        if (ctx_.theme().isDark() != dark_) {
            dark_ = ctx_.theme().isDark();
            resubscribe();
        } else if (ctx_.theme().textScale() != theme_->textScale()) {
            theme_->apply(theme_->scheme(), ctx_.theme().textScale());
        }
    });
    resubscribe();
}

GeneratedTheme::~GeneratedTheme() = default;

void GeneratedTheme::setColor(std::optional<QRgb> color) {
    if (color == color_) return;
    color_ = color;
    resubscribe();
}

void GeneratedTheme::resubscribe() {
    // The old watch is dropped before the new one is requested. With the assignment alone it would
    // last until the new one had been made, and the two would overlap.
    watch_.reset();
    watch_ = ctx_.elements().watchSeedScheme(
        color_, dark_, [this](const SchemeRoles& next) { theme_->apply(next, ctx_.theme().textScale()); });
}

// ---- PrimaryColorBox -----------------------------------------------------------------------------------

PrimaryColorBox::PrimaryColorBox(ViewContext& ctx, std::optional<QRgb> color, QWidget* parent)
    : QWidget(parent), generated_(new GeneratedTheme(ctx, color, this)) {
    // The inner context shares everything with the outer one except the theme. It is a separate
    // object, so locale changes have to be passed on to it by the connection below.
    inner_ = new ViewContext(
        {&ctx.state(), &generated_->theme(), &ctx.render(), ctx.services(), &ctx.clock(), &ctx.elements()},
        this);
    inner_->setOverlay(ctx.overlay());
    connect(&ctx, &ViewContext::localeChanged, inner_, &ViewContext::notifyLocaleChanged);
}

// QObject deletes children in the order they were added. The generated theme and inner context
// were added before the child, so without this delete they would be gone while the child still
// existed.
PrimaryColorBox::~PrimaryColorBox() {
    // The child paints from the inner theme: it goes first.
    delete child_.data();
}

// Takes ownership: the previous child is deleted, and null just removes it. Passing the current
// child again does nothing, which keeps it from being deleted and then reused.
void PrimaryColorBox::setChild(QWidget* child) {
    if (child_ == child) return;
    delete child_.data();
    child_ = child;
    if (!child) return;
    child->setParent(this);
    child->setGeometry(rect());
    // A widget given to a parent that is already visible stays hidden until it is shown
    // explicitly.
    child->show();
    updateGeometry();
}

QSize PrimaryColorBox::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize();
}

void PrimaryColorBox::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

// ---- ColorSchemeBox ------------------------------------------------------------------------------------

ColorSchemeBox::ColorSchemeBox(ViewContext& ctx, std::optional<QRgb> color, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), generated_(new GeneratedTheme(ctx, color, this)) {
    trackKeyboardFocus();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    connect(&generated_->theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
}

void ColorSchemeBox::setColor(std::optional<QRgb> color) {
    generated_->setColor(color);
    // The eyedropper mark depends on whether a seed is set, not on the theme's colours, so a
    // repaint is requested here as well as by the theme's signal.
    update();
}

// The handler decides whether the box is interactive. Without one it takes no focus, shows no hand
// cursor and paints no hover or press border. The member is tested because the parameter has been
// moved from.
void ColorSchemeBox::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    if (onPressed_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
    update();
}

void ColorSchemeBox::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize ColorSchemeBox::sizeHint() const {
    // 72 px of preview plus 8 px on either side gives 88.
    const int side = int(std::ceil(kPreviewSide + 2 * kTilePadding));
    return {side, side};
}

void ColorSchemeBox::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ColorSchemeBox::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void ColorSchemeBox::paintEvent(QPaintEvent*) {
    const Theme& t = generated_->theme();
    const SchemeRoles& scheme = t.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The plain card: outlined, its border showing only while selected or active.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool active = onPressed_ && (hovered_ || isDown() || showsKeyboardFocus(this));
    const QPainterPath cardShape = squircle(card, kCardRadius);
    p.fillPath(cardShape, selected_ ? t.color(SchemeRole::secondaryContainer)
                                    : t.color(SchemeRole::surfaceContainerLow));
    std::optional<QColor> border;
    // Selected boxes keep a border at rest and fade it to 80 % while active; unselected ones get a
    // 60 % border only while active.
    if (selected_)
        border = active ? opacity80(t.color(SchemeRole::primary)) : t.color(SchemeRole::primary);
    else if (active)
        border = opacity60(t.color(SchemeRole::primary));
    if (border) {
        p.setPen(QPen(*border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(cardShape);
    }

    // The preview: primary on the left half, secondary over tertiary on the right.
    const QRectF inner = QRectF(rect()).adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
    // The preview never grows past 72 px but shrinks with the box: a 60 px box leaves 60 - 16 =
    // 44.
    const qreal side = std::min({kPreviewSide, inner.width(), inner.height()});
    const QRectF preview(inner.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const qreal half = side / 2;
    // A scheme may lack a tertiary colour; the right half is then a single block of secondary.
    const QColor tertiary = scheme.raw(SchemeRole::tertiary).isValid() ? scheme.raw(SchemeRole::tertiary)
                                                                       : t.color(SchemeRole::secondary);
    // The clip must end with the preview, as the eyedropper drawn later sits in the corner of the
    // box and would be cut by it.
    p.save();
    p.setClipPath(squircle(preview, half));
    p.fillRect(QRectF(preview.topLeft(), QSizeF(half, side)), t.color(SchemeRole::primary));
    p.fillRect(QRectF(preview.left() + half, preview.top(), half, half), t.color(SchemeRole::secondary));
    p.fillRect(QRectF(preview.left() + half, preview.top() + half, half, half), tertiary);
    p.restore();

    if (selected_) {
        // The check badge: 16 px mark with 4 px around it.
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::inversePrimary));
        p.drawEllipse(c, 12, 12);
        p.setPen(t.color(SchemeRole::primary));
        p.setFont(Theme::iconFont(16));
        p.drawText(QRectF(c - QPointF(8, 8), QSizeF(16, 16)), Qt::AlignCenter, QString(QChar(kCheckGlyph)));
    }
    if (!generated_->color()) {
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.setFont(Theme::iconFont(20));
        p.drawText(QRectF(width() - 4 - 20, height() - 4 - 20, 20, 20), Qt::AlignCenter,
                   QString(QChar(kEyeDropperGlyph)));
    }
}

// ---- Palette -------------------------------------------------------------------------------------------

Palette::Palette(ViewContext& ctx, QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    // Hue, saturation and value are kept beside color_ because black and greys carry no hue.
    // Dragging to black and back therefore returns to the same hue. A grey start gives -1 * 360,
    // raised to 0, so the ring thumb begins at red.
    const QColor hsv = color.toHsv();
    hue_ = std::max(0.0, double(hsv.hsvHueF()) * 360.0); // achromatic colours report -1
    saturation_ = hsv.hsvSaturationF();
    value_ = hsv.valueF();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::ClickFocus);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QPointF Palette::center() const {
    return {width() / 2.0, height() / 2.0};
}

// The ring's outer diameter: a 200 x 240 widget gives 200 - 14 = 186. The other measurements and
// the hit test in pick() build on it.
qreal Palette::extent() const {
    return std::max(0, std::min(width(), height()) - 2 * kThumbOverhang);
}

qreal Palette::ringRadius() const {
    // The radius of the middle of the stroke, since the pen spreads 10 px to either side: 186 / 2
    // - 10 = 83.
    return extent() / 2 - kRingWidth / 2;
}

qreal Palette::squareHalfSide() const {
    const qreal inner = extent() / 2 - kRingWidth;
    // The corners are the square's farthest points, so the half diagonal is what must stay 8 px
    // clear of the ring. For an extent of 186 that is (73 - 8) / 1.414, about 46. Small widgets
    // end at 0, and paintEvent() then leaves the square out.
    return std::max<qreal>(0, (inner - kSquareGap) / std::numbers::sqrt2);
}

void Palette::resizeEvent(QResizeEvent*) {
    // Both pixmaps are drawn for one widget size, and square() itself checks only the hue, so a
    // resize has to empty them.
    ring_ = {};
    square_ = {};
}

// Drawn on first use after a resize and then reused, so a drag does not repeat the 360 arcs.
const QPixmap& Palette::ring() {
    if (!ring_.isNull()) return ring_;
    const qreal dpr = devicePixelRatioF();
    ring_ = QPixmap(size() * dpr);
    ring_.setDevicePixelRatio(dpr);
    ring_.fill(Qt::transparent);
    QPainter p(&ring_);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = ringRadius();
    const QRectF circle(center() - QPointF(r, r), QSizeF(2 * r, 2 * r));
    // Hue h sits at angle h clockwise on screen; QPainter counts anticlockwise, so angles are negated.
    // Each degree's arc reaches half a degree back and one forward so that neighbours overlap.
    for (int i = 0; i < 360; ++i) {
        p.setPen(QPen(fullHue(i), kRingWidth, Qt::SolidLine, Qt::FlatCap));
        // Angles are in sixteenths of a degree. For i = 0 the arc starts at 8, half a degree
        // anticlockwise, and runs 24 units, 1.5 degrees, clockwise.
        p.drawArc(circle, int(std::lround(-(i - 0.5) * 16)), -24);
    }
    return ring_;
}

const QPixmap& Palette::square() {
    // Saturation and value only move the thumb, so a drag inside the square reuses the pixmap; a
    // new hue redraws it.
    if (!square_.isNull() && squareHue_ == hue_) return square_;
    const qreal s = squareHalfSide();
    const qreal dpr = devicePixelRatioF();
    const int side = std::max(1, int(std::ceil(2 * s)));
    square_ = QPixmap(QSize(side, side) * dpr);
    square_.setDevicePixelRatio(dpr);
    square_.fill(Qt::transparent);
    QPainter p(&square_);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 2 * s, 2 * s);
    const QPainterPath shape = squircle(box, kSquareRadius);
    // White to full hue gives saturation from left to right, and the clear to black layer over it
    // lowers value from top to bottom. For red, the centre is (1, 0.5, 0.5) halved to (0.5, 0.25,
    // 0.25), which is saturation 0.5 and value 0.5.
    QLinearGradient across(box.topLeft(), box.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, fullHue(hue_));
    p.fillPath(shape, across);
    QLinearGradient down(box.topLeft(), box.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, Qt::black);
    p.fillPath(shape, down);
    squareHue_ = hue_;
    return square_;
}

void Palette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = center();
    const qreal s = squareHalfSide();
    p.drawPixmap(QPointF(0, 0), ring());
    if (s > 0) {
        p.drawPixmap(c - QPointF(s, s), square());
        // The inverse of setFromSquare(): saturation 1 and value 1 put the thumb at the top right
        // corner. The two mappings must change together.
        drawThumb(p, QPointF(c.x() + (saturation_ - 0.5) * 2 * s, c.y() + (0.5 - value_) * 2 * s), 12);
    }
    const qreal r = ringRadius();
    const double a = hue_ * std::numbers::pi / 180.0;
    // Screen y points down, so a growing angle runs clockwise, as the hues do in ring().
    drawThumb(p, c + QPointF(r * std::cos(a), r * std::sin(a)), 14);
}

void Palette::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pick(e->position(), true);
}

void Palette::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    pick(e->position(), false);
}

void Palette::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    inSquare_ = onRing_ = false;
}

// The press decides which part is being dragged, and moves keep to that part even when the pointer
// leaves it. A press in the gap sets neither flag, so the moves after it do nothing.
void Palette::pick(QPointF pos, bool press) {
    const QPointF d = pos - center();
    const qreal inner = extent() / 2 - kRingWidth;
    const qreal s = (inner - kSquareGap) / std::numbers::sqrt2;
    if (press) {
        // In a widget too small for the square, s is zero or negative and this test fails, so a
        // press there never reaches the division by s.
        inSquare_ = std::abs(d.x()) < s && std::abs(d.y()) < s;
        const qreal dist = std::hypot(d.x(), d.y());
        onRing_ = dist >= inner && dist <= inner + kRingWidth;
        if (inSquare_) {
            setFromSquare(d, s);
        } else if (onRing_) {
            setHueFrom(d);
        }
        return;
    }
    if (inSquare_) {
        onRing_ = false;
        setFromSquare(d, s);
    } else if (onRing_) {
        inSquare_ = false;
        setHueFrom(d);
    }
}

void Palette::setFromSquare(QPointF d, qreal s) {
    // With s = 46, an offset of (23, -23) gives saturation 0.75 and value 0.75. A drag past an
    // edge is held at 0 or 1.
    saturation_ = std::clamp(d.x() * 0.5 / s + 0.5, 0.0, 1.0);
    value_ = std::clamp(0.5 - d.y() * 0.5 / s, 0.0, 1.0);
    publish();
}

void Palette::setHueFrom(QPointF d) {
    // atan2() returns -180 to 180 degrees; adding 360 before the remainder brings that into 0 to
    // 360. Straight up is -90 and becomes 270.
    hue_ = std::fmod(std::atan2(d.y(), d.x()) * 180.0 / std::numbers::pi + 360.0, 360.0);
    publish();
}

void Palette::publish() {
    QColor next = hsv(hue_, saturation_, value_);
    // hsv() returns an opaque colour, so the alpha the palette was given is carried over on every
    // pick.
    next.setAlpha(color_.alpha());
    color_ = next;
    update();
    emit colorChanged(color_);
}

} // namespace qv
