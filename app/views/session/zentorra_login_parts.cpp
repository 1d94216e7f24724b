/*
 * Paints the sign-in page's small parts by hand, with fonts and colours read from the theme at
 * each paint, so that a theme change needs no more than an update() to show. Where a part has a
 * text, its size hint comes from the same theme font that its paintEvent() uses; the two have to
 * be changed together, or the text no longer fits the room the layout gives it.
 */
#include "views/session/zentorra_login_parts.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace qv {

// ---- ZentorraAppMark -------------------------------------------------------------------------------------

ZentorraAppMark::ZentorraAppMark(ViewContext&, int side, QWidget* parent)
    : QWidget(parent), side_(side), svg_(new QSvgRenderer(QStringLiteral(":/assets/images/icon.svg"), this)) {
    setFixedSize(side, side);
}

void ZentorraAppMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The corner radius follows the side: 64 gives 64 * 0.22, about 14 pixels.
    clip.addRoundedRect(QRectF(rect()), side_ * 0.22, side_ * 0.22);
    p.setClipPath(clip);
    // If the image does not load, the widget stays blank but keeps its fixed size, so the form
    // does not shift.
    if (svg_->isValid()) svg_->render(&p, QRectF(rect()));
}

// ---- ZentorraFieldLabel ----------------------------------------------------------------------------------

ZentorraFieldLabel::ZentorraFieldLabel(ViewContext& ctx, bool required, QWidget* parent)
    : QWidget(parent), ctx_(ctx), required_(required) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
    // A change of metrics alters the size hint, so the layout has to ask for it again; a repaint
    // alone would keep the old size.
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
}

void ZentorraFieldLabel::setText(const QString& text) {
    text_ = text;
    // Both calls are needed: the first lets the layout take in a new width, the second repaints
    // even when the size stays the same.
    updateGeometry();
    update();
}

QSize ZentorraFieldLabel::sizeHint() const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
    // Room for the " *" is counted for an optional label too, so the hint does not depend on
    // required_.
    return {fm.horizontalAdvance(text_ + QStringLiteral(" *")) + 2, fm.height() + 2};
}

void ZentorraFieldLabel::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setFont(t.font(TextStyle::labelLarge));
    const QFontMetrics fm = p.fontMetrics();
    p.setPen(t.color(SchemeRole::onSurface));
    // drawText() at a point takes the baseline, not the top: with a height of 22, a font height of
    // 20 and an ascent of 16 it lies at 1 + 16 = 17.
    const int base = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(0, base, text_);
    if (required_) {
        p.setPen(t.color(SchemeRole::error));
        // Starts where the text's advance ends, so two strings in two colours read as one.
        p.drawText(fm.horizontalAdvance(text_), base, QStringLiteral(" *"));
    }
}

// ---- ZentorraTextDivider ---------------------------------------------------------------------------------

ZentorraTextDivider::ZentorraTextDivider(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
}

void ZentorraTextDivider::setText(const QString& text) {
    text_ = text;
    // The size hint does not depend on the text, so a repaint is enough.
    update();
}

QSize ZentorraTextDivider::sizeHint() const {
    return {200, QFontMetrics(ctx_.theme().font(TextStyle::bodySmall)).height() + 8};
}

void ZentorraTextDivider::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setFont(t.font(TextStyle::bodySmall));
    // The text's width with 12 pixels free on each side. For a text 16 wide tw is 40, and in a
    // width of 400 the lines run from 0 to 180 and from 220 to 400.
    const int tw = p.fontMetrics().horizontalAdvance(text_) + 24;
    const int y = height() / 2;
    p.setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
    p.drawLine(0, y, (width() - tw) / 2, y);
    p.drawLine((width() + tw) / 2, y, width(), y);
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- ZentorraGoogleButton --------------------------------------------------------------------------------

void paintGoogleMark(QPainter& p, const QRectF& sq) {
    // Saved here and restored at the end, so the caller's pen, brush and render hints survive.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = sq.width() * 0.2;                              // stroke width
    // A pen paints half its width on either side of its path, so the ring is drawn in by half a
    // stroke to stay inside the square: for a side of 18 the stroke is 3.6 and the inset 1.8.
    const QRectF ring = sq.adjusted(w / 2, w / 2, -w / 2, -w / 2); // the stroke's centre line
    auto arc = [&](const QColor& c, qreal startDeg, qreal spanDeg) {
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise. The
        // flat cap ends each colour at its angle, where a square or round one would run into its
        // neighbour.
        p.drawArc(ring, int(startDeg * 16), int(spanDeg * 16));
    };
    // Counter-clockwise from the gap at the right: blue, green, yellow, red.
    arc(QColor(0x42, 0x85, 0xF4), -20, 20);
    // Each arc ends where the one before it began: green runs from -135 to -20, yellow from -225
    // to -135, and red from 45 to 135, which is the same angle as -225. From 0 to 45 the ring
    // stays open.
    arc(QColor(0x34, 0xA8, 0x53), -135, 115);
    arc(QColor(0xFB, 0xBC, 0x05), -225, 90);
    arc(QColor(0xEA, 0x43, 0x35), 45, 90);
    // The bar into the middle.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x42, 0x85, 0xF4));
    // From the centre to the right edge, as thick as the stroke and centred on the middle line, so
    // it meets the blue arc's end at 0 degrees.
    p.drawRect(QRectF(sq.center().x(), sq.center().y() - w / 2, sq.width() / 2, w));
    p.restore();
}

ZentorraGoogleButton::ZentorraGoogleButton(ViewContext& ctx, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
}

QSize ZentorraGoogleButton::sizeHint() const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
    // With a mark 18 wide and the gap of 10, the 80 leaves 26 pixels free at each end of the
    // contents.
    return {fm.horizontalAdvance(text()) + 80, int(ctx_.theme().ap(48))};
}

bool ZentorraGoogleButton::event(QEvent* e) {
    // paintEvent() asks underMouse(), so the button has to be repainted when the pointer comes or
    // goes.
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) update();
    return QAbstractButton::event(e);
}

void ZentorraGoogleButton::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the outline, one pixel wide, falls on whole pixels and
    // is not cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    const QColor fg =
        isEnabled() ? t.color(SchemeRole::onSurface) : opacity38(t.color(SchemeRole::onSurface));
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.color(SchemeRole::onSurface), isDown() ? 31 : 20));
        p.drawRoundedRect(box, radius, radius);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(isEnabled() ? t.color(SchemeRole::outline) : opacity15(t.color(SchemeRole::onSurface)), 1));
    p.drawRoundedRect(box, radius, radius);
    p.setFont(t.font(TextStyle::labelLarge));
    const qreal logo = t.ap(18);
    const qreal gap = 10;
    const qreal tw = p.fontMetrics().horizontalAdvance(text());
    // Mark, gap and text are centred as one: with 18 + 10 + 152 = 180 in a width of 400, the mark
    // starts at 110 and the text at 138.
    const qreal x = (width() - (logo + gap + tw)) / 2;
    // The mark's colours are fixed, so it is dimmed through the painter. The opacity goes back to
    // 1 before the text, as fg is already dimmed.
    if (!isEnabled()) p.setOpacity(0.38);
    paintGoogleMark(p, QRectF(x, (height() - logo) / 2, logo, logo));
    p.setOpacity(1);
    p.setPen(fg);
    p.drawText(QRectF(x + logo + gap, 0, tw + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace qv
