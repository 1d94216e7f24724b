/*
 * Gives cards their shape, colours and behaviour, and paints rows of grouped lists from the same
 * CardLook. A CommonCard sends its state (type, selection, warning, hover, focus, press) through
 * the pure function cardLook, whose result serves both the painting and the palette handed to the
 * children. setType, setSelected and setWarning end in applyLook, which refreshes palette, overlay
 * and picture. One outline serves fill, border and hit test, so presses follow the visible shape.
 * Until setOnPressed gives it an action, the card ignores presses and keys.
 */
#include "widgets/card.h"

#include "widgets/fade_scale_enter.h"
#include "widgets/focus.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/motion.h"
#include "widgets/select_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

QMargins baseInfoEdgeInsets(const Theme& theme) {
    const int v = int(std::lround(theme.mAp(16)));
    return {v, v, v, v};
}

QPainterPath squirclePath(const QRectF& r, qreal radius) {
    QPainterPath path;
    if (r.isEmpty()) return path;
    // The corner starts further along each edge than a circle arc would and bends later, which keeps the
    // curvature continuous where corner and edge meet.
    const qreal a = std::min({radius * 1.28, r.width() / 2, r.height() / 2});
    // The control points lie c from the corner, where a circle arc would have them at about 0.45
    // a. Radius 14 gives a = 17.92 and c = 3.58. On a rectangle 20 high the cap makes a = 10, so
    // two corners meet in the middle of the side instead of overlapping.
    const qreal c = a * 0.2;
    path.moveTo(r.left() + a, r.top());
    path.lineTo(r.right() - a, r.top());
    path.cubicTo(r.right() - c, r.top(), r.right(), r.top() + c, r.right(), r.top() + a);
    path.lineTo(r.right(), r.bottom() - a);
    path.cubicTo(r.right(), r.bottom() - c, r.right() - c, r.bottom(), r.right() - a, r.bottom());
    path.lineTo(r.left() + a, r.bottom());
    path.cubicTo(r.left() + c, r.bottom(), r.left(), r.bottom() - c, r.left(), r.bottom() - a);
    path.lineTo(r.left(), r.top() + a);
    path.cubicTo(r.left(), r.top() + c, r.left() + c, r.top(), r.left() + a, r.top());
    path.closeSubpath();
    return path;
}

// Warning outranks selection in the foreground, icon and border, but leaves the background alone,
// so a selected card with a warning keeps its selected face. `active` changes nothing but the
// border of a card that is not filled; CommonCard relies on this where it repaints without
// refreshing the palette.
CardLook cardLook(const Theme& t, CommonCardType type, bool selected, bool warning, bool active) {
    const bool filled = type == CommonCardType::filled;
    CardLook look;
    if (selected) {
        const QColor c = t.color(SchemeRole::secondaryContainer);
        look.background = filled ? opacity80(c) : c;
    } else {
        look.background =
            t.color(filled ? SchemeRole::surfaceContainerHigh : SchemeRole::surfaceContainerLow);
    }
    if (warning)
        look.foreground = t.color(SchemeRole::error);
    else if (selected)
        look.foreground = t.color(SchemeRole::onSecondaryContainer);
    else
        look.foreground = t.color(SchemeRole::onSurfaceVariant);
    look.icon = t.color(warning ? SchemeRole::error : SchemeRole::primary);

    const QColor error = t.color(SchemeRole::error), primary = t.color(SchemeRole::primary);
    if (filled) {
        if (warning) look.border = error;
    } else if (warning) {
        look.border = selected ? (active ? opacity80(error) : opacity60(error))
                               : (active ? opacity38(error) : opacity30(error));
    } else if (selected) {
        look.border = active ? opacity80(primary) : primary;
    } else if (active) {
        look.border = opacity60(primary);
    }
    return look;
}

QPainterPath groupRowPath(const QRectF& r, qreal radius, bool first, bool last) {
    QPainterPath path;
    const qreal rt = first ? radius : 0, rb = last ? radius : 0;
    path.moveTo(r.left() + rt, r.top());
    path.lineTo(r.right() - rt, r.top());
    if (rt > 0) path.quadTo(r.right(), r.top(), r.right(), r.top() + rt);
    path.lineTo(r.right(), r.bottom() - rb);
    if (rb > 0) path.quadTo(r.right(), r.bottom(), r.right() - rb, r.bottom());
    path.lineTo(r.left() + rb, r.bottom());
    if (rb > 0) path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - rb);
    path.lineTo(r.left(), r.top() + rt);
    if (rt > 0) path.quadTo(r.left(), r.top(), r.left() + rt, r.top());
    path.closeSubpath();
    return path;
}

void paintGroupRowCard(QPainter& p, const Theme& t, const QRect& card, const CardLook& look, bool hovered,
                       bool first, bool last) {
    constexpr qreal kGroupRowRadius = 24;
    const QPainterPath path = groupRowPath(QRectF(card), kGroupRowRadius, first, last);
    p.fillPath(path, look.background);
    if (hovered) p.fillPath(path, withAlpha(look.foreground, 12));
    if (look.border) {
        p.setPen(QPen(*look.border, 1));
        p.drawPath(path);
    }
    if (!last) {
        p.setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
        // QRect::bottom() is top + height - 1, so adding 0.5 centres the line on the last pixel
        // row: a card 40 high from 0 has bottom() 39, and the line covers 39 to 40.
        p.drawLine(QPointF(card.left() + 14, card.bottom() + 0.5),
                   QPointF(card.right() - 14, card.bottom() + 0.5));
    }
}

void paintGroupRowCheck(QPainter& p, const Theme& t, const QRectF& box, bool selected) {
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::primary));
        p.drawEllipse(box);
        p.setPen(t.color(SchemeRole::onPrimary));
        p.setFont(Theme::iconFont(14));
        p.drawText(box, Qt::AlignCenter, icons::glyph(icons::check));
    } else {
        p.setPen(QPen(t.color(SchemeRole::onSurfaceVariant), 2));
        p.setBrush(Qt::NoBrush);
        // Half of the 2 wide pen falls outside the ellipse, so the inset of 1 makes the ring as
        // large as the filled disc: a box of 20 gives an 18 wide ellipse whose stroke reaches 20.
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

// ---- CommonCard --------------------------------------------------------------------------------------

CommonCard::CommonCard(ViewContext& ctx, QWidget* parent) : CommonCard(ctx, CommonCardType::filled, parent) {}

CommonCard::CommonCard(ViewContext& ctx, CommonCardType type, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), type_(type) {
    setAttribute(Qt::WA_Hover);
    trackKeyboardFocus();
    setFocusPolicy(Qt::NoFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] { applyLook(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
    applyLook();
}

void CommonCard::setType(CommonCardType type) {
    if (type_ == type) return;
    type_ = type;
    applyLook();
}

void CommonCard::setChild(QWidget* child) {
    // This return also keeps a child that is set again from being deleted. A new child lands on
    // top of its siblings, which is why the overlay is raised below.
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child) layout_->addWidget(child, 1);
    if (overlay_) overlay_->raise();
}

void CommonCard::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    setFocusPolicy(onPressed_ ? Qt::StrongFocus : Qt::NoFocus);
    // Without an action nothing may stay pressed or focused. A repaint is enough, since losing the
    // action can change the border but not the palette colours.
    if (!onPressed_) {
        setDown(false);
        clearFocus();
    }
    update();
}

void CommonCard::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    applyLook();
}

void CommonCard::setWarning(bool warning) {
    if (warning_ == warning) return;
    warning_ = warning;
    applyLook();
}

void CommonCard::setSelectOverlay(QWidget* overlay) {
    if (overlay_ == overlay) return;
    if (overlay_) overlay_->deleteLater();
    overlay_ = overlay;
    if (overlay) {
        // setParent() hides the widget; placeOverlay() shows it again if the card is selected. It
        // must let the mouse through, or it would take the card's presses.
        overlay->setParent(this);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    placeOverlay();
}

void CommonCard::setInfo(std::optional<Info> info) {
    if (!info) {
        if (header_) {
            layout_->removeWidget(header_);
            header_->deleteLater();
            header_ = nullptr;
        }
        return;
    }
    QMargins pad = baseInfoEdgeInsets(ctx_.theme());
    pad.setBottom(0);
    if (header_) {
        layout_->removeWidget(header_);
        header_->deleteLater();
    }
    // Index 0 and no stretch keep the header above the child and leave the spare height to the
    // child. The new header would cover the overlay, so that is raised again.
    header_ = new InfoHeader(ctx_, *info, {}, pad, this);
    header_->setObjectName(QStringLiteral("cardHeader"));
    layout_->insertWidget(0, header_, 0);
    if (overlay_) overlay_->raise();
}

void CommonCard::setPadding(QMargins padding) {
    padding_ = padding;
    layout_->setContentsMargins(padding);
}

void CommonCard::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

void CommonCard::setShape(Shape shape) {
    shape_ = std::move(shape);
    update();
}

void CommonCard::setEnterAnimation(bool enter) {
    auto* box = findChild<FadeScaleEnterBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (enter && !box)
        new FadeScaleEnterBox(ctx_, this);
    else if (!enter && box)
        delete box;
}

bool CommonCard::isActive() const {
    if (!onPressed_) return false;
    return hovered_ || showsKeyboardFocus(this) || isDown();
}

CardLook CommonCard::look() const {
    return cardLook(ctx_.theme(), type_, selected_, warning_, isActive());
}

QPainterPath CommonCard::outline() const {
    // The inset keeps the 1 wide border inside the widget: at width 100 the path runs from 0.5 to
    // 99.5 and the stroke covers 0 to 100. A custom shape gets the inset rectangle too.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    return shape_ ? shape_(r) : squirclePath(r, radius_);
}

CommonCard* CommonCard::enclosing(const QWidget* w) {
    for (auto* p = const_cast<QWidget*>(w); p; p = p->parentWidget())
        if (auto* card = qobject_cast<CommonCard*>(p)) return card;
    return nullptr;
}

// Children inherit the palette, so their text takes the foreground and links the icon colour, and
// CardIcon takes the change as its cue to repaint. The state fields must be set before the call,
// because look() reads them.
void CommonCard::applyLook() {
    const CardLook l = look();
    QPalette pal = palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, l.foreground);
    pal.setColor(QPalette::Link, l.icon);
    setPalette(pal);
    placeOverlay();
    update();
}

void CommonCard::placeOverlay() {
    if (!overlay_) return;
    overlay_->setGeometry(rect());
    overlay_->setVisible(selected_);
    overlay_->raise();
}

void CommonCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardLook l = look();
    const QPainterPath path = outline();
    p.fillPath(path, l.background);
    if (l.border) {
        p.setPen(QPen(*l.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

void CommonCard::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    placeOverlay();
}

void CommonCard::mousePressEvent(QMouseEvent* e) {
    // Ignoring the press passes it to the parent widget, so a card without an action does not
    // block something clickable around it.
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(e);
    update();
}

void CommonCard::mouseReleaseEvent(QMouseEvent* e) {
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
    update();
}

void CommonCard::keyPressEvent(QKeyEvent* e) {
    if (onPressed_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

bool CommonCard::event(QEvent* e) {
    switch (e->type()) {
    // hovered_ is tracked even without an action, so an action set while the pointer is inside
    // makes the card active at once.
    case QEvent::HoverEnter:
        hovered_ = true;
        applyLook();
        break;
    case QEvent::HoverLeave:
        hovered_ = false;
        applyLook();
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

void CommonCard::focusInEvent(QFocusEvent* e) {
    QAbstractButton::focusInEvent(e);
    applyLook();
}

void CommonCard::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    applyLook();
}

// Clicks beyond the rounded corners miss: with radius 14 the curve passes about 4 pixels in from
// both edges, so (2, 2) lies outside.
bool CommonCard::hitButton(const QPoint& pos) const {
    return outline().contains(pos);
}

} // namespace qv
