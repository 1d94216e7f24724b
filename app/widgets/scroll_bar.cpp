/*
 * Lays a thin child widget over the edge of a scroll area and keeps it in step with the area's own
 * QScrollBar, which alone holds value, range and page step. Every change of that value, by wheel,
 * key or a drag here, returns through valueChanged, which shows the thumb and repaints; paintEvent
 * and the mouse handlers compute the thumb afresh from thumbRect(). Opacity is shared state:
 * showThumb() sets it to 1 and restarts a delay, whose timeout starts the fade. CommonScrollBars
 * watches the whole application and attaches the vertical bar to areas as they are shown.
 */
#include "widgets/scroll_bar.h"

#include "widgets/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace qv {

namespace {
constexpr int kScrollBarMinThumb = 18;
constexpr int kScrollBarTimeToFadeMs = 600;
constexpr int kScrollBarFadeMs = 300;
// The object names are also the lookup keys of of() and horizontalOf(). They must differ so that
// one area can hold both bars.
constexpr const char* kScrollBarName = "commonScrollBar";
constexpr const char* kHorizontalScrollBarName = "commonHorizontalScrollBar";
} // namespace

CommonScrollBar* CommonScrollBar::attach(QAbstractScrollArea* area, const Theme& theme, Options options) {
    // A bar that is already there keeps the theme it was made with; only the options are replaced.
    // The theme is held by reference, so it must outlive the bar.
    CommonScrollBar* bar = of(area);
    if (!bar) bar = new CommonScrollBar(area, theme, Qt::Vertical);
    bar->setOptions(options);
    return bar;
}

CommonScrollBar* CommonScrollBar::of(const QAbstractScrollArea* area) {
    return area ? area->findChild<CommonScrollBar*>(QLatin1String(kScrollBarName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

CommonScrollBar* CommonScrollBar::attachHorizontal(QAbstractScrollArea* area, const Theme& theme) {
    CommonScrollBar* bar = horizontalOf(area);
    return bar ? bar : new CommonScrollBar(area, theme, Qt::Horizontal);
}

CommonScrollBar* CommonScrollBar::horizontalOf(const QAbstractScrollArea* area) {
    return area ? area->findChild<CommonScrollBar*>(QLatin1String(kHorizontalScrollBarName),
                                                    Qt::FindDirectChildrenOnly)
                : nullptr;
}

CommonScrollBar::CommonScrollBar(QAbstractScrollArea* area, const Theme& theme, Qt::Orientation orientation)
    : QWidget(area), area_(area), theme_(theme), orientation_(orientation) {
    const bool vertical = orientation == Qt::Vertical;
    setObjectName(QLatin1String(vertical ? kScrollBarName : kHorizontalScrollBarName));
    // Switching the policy off hides the platform bar, yet its QScrollBar goes on holding range
    // and value. It also makes CommonScrollBars::adopt() pass over this area from now on.
    if (vertical)
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = position();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        showThumb();
        update();
    });
    // A new range can turn scrolling on or off, so visibility is decided again along with the
    // geometry.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { place(); });
    fadeDelay_.setSingleShot(true);
    fadeDelay_.setInterval(kScrollBarTimeToFadeMs);
    connect(&fadeDelay_, &QTimer::timeout, this, [this] {
        // The timer is single shot and is not restarted here. When hover or a drag holds the
        // thumb, leaveEvent or mouseReleaseEvent must start the delay again.
        if (options_.thumbVisibility || hovered_ || dragging_) return;
        fade_.stop();
        fade_.setStartValue(opacity_);
        fade_.setEndValue(0.0);
        fade_.start();
    });
    fade_.setDuration(kScrollBarFadeMs);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        update();
    });
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    place();
}

QScrollBar* CommonScrollBar::position() const {
    return orientation_ == Qt::Vertical ? area_->verticalScrollBar() : area_->horizontalScrollBar();
}

int CommonScrollBar::length() const {
    return orientation_ == Qt::Vertical ? height() : width();
}

int CommonScrollBar::along(const QPointF& at) const {
    return qRound(orientation_ == Qt::Vertical ? at.y() : at.x());
}

void CommonScrollBar::setOptions(Options options) {
    options_ = options;
    // A delay still running may be left alone: its timeout returns when thumbVisibility is set.
    if (options_.thumbVisibility) {
        fade_.stop();
        opacity_ = 1;
    }
    update();
}

void CommonScrollBar::place() {
    // The viewport's geometry is in the area's coordinates, which are this widget's parent
    // coordinates too, so it needs no mapping. QRect::right() is the last pixel inside: a view
    // from 0, 200 wide, has right 199, and the bar starts at 194 and covers 194 to 199.
    const QRect view = area_->viewport()->geometry();
    if (orientation_ == Qt::Vertical) {
        const bool rtl = area_->layoutDirection() == Qt::RightToLeft;
        setGeometry(rtl ? view.left() : view.right() - kThickness + 1, view.top(), kThickness, view.height());
    } else {
        setGeometry(view.left(), view.bottom() - kThickness + 1, view.width(), kThickness);
    }
    const QScrollBar* bar = position();
    setVisible(bar->maximum() > bar->minimum());
    // The viewport is a sibling, so the bar must be on top of it to be seen and to get the mouse.
    raise();
    update();
}

QRect CommonScrollBar::thumbRect() const {
    const QScrollBar* bar = position();
    const int range = bar->maximum() - bar->minimum();
    const int total = length();
    if (range <= 0 || total <= 0) return {};
    // The thumb's share of the bar is the page's share of the content: with length 300, range 900
    // and page 300 it is 300 * 300 / 1200 = 75. The 64-bit product keeps long lists from
    // overflowing int. The lower bound drops to total on a bar shorter than the minimum thumb,
    // since std::clamp needs low <= high.
    const int size = std::clamp(int(qint64(total) * bar->pageStep() / (range + bar->pageStep())),
                                std::min(kScrollBarMinThumb, total), total);
    // The value is spread over the space the thumb leaves free: in the same example value 450
    // gives 225 * 450 / 900 = 112, rounded down.
    int start = int(qint64(total - size) * (bar->value() - bar->minimum()) / range);
    if (orientation_ == Qt::Horizontal && bar->invertedAppearance()) start = total - size - start;
    return orientation_ == Qt::Vertical ? QRect(0, start, kThickness, size)
                                        : QRect(start, 0, size, kThickness);
}

// Does not repaint; callers follow with update(). Starting a running timer restarts it, so the
// fade counts from the latest movement.
void CommonScrollBar::showThumb() {
    fade_.stop();
    opacity_ = 1;
    scheduleFade();
}

void CommonScrollBar::scheduleFade() {
    if (!options_.thumbVisibility) fadeDelay_.start();
}

bool CommonScrollBar::eventFilter(QObject*, QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutDirectionChange:
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    // The event is only observed, so the area and its viewport still handle it.
    return false;
}

void CommonScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink = theme_.color(SchemeRole::onSurface);
    const qreal radius = kThickness / 2.0; // a radius of 6 on a 6 wide bar: fully round ends
    // Painted before setOpacity(), so the track does not fade with the thumb.
    if (options_.trackVisibility) {
        p.setBrush(opacity10(ink));
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    const QRect thumb = thumbRect();
    if (thumb.isEmpty() || opacity_ <= 0) return;
    p.setOpacity(opacity_);
    p.setBrush(hovered_ || dragging_ ? opacity50(ink) : opacity30(ink));
    p.drawRoundedRect(QRectF(thumb), radius, radius);
}

void CommonScrollBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QRect thumb = thumbRect();
    const int at = along(e->position());
    const bool vertical = orientation_ == Qt::Vertical;
    const int start = vertical ? thumb.top() : thumb.left();
    const int end = vertical ? thumb.bottom() : thumb.right();
    showThumb();
    // bottom() and right() name the last pixel of the thumb, hence the inclusive comparison.
    if (!thumb.isEmpty() && at >= start && at <= end) {
        dragging_ = true;
        // Keeps the grabbed point under the pointer: a thumb starting at 112 and pressed at 130
        // stores 18.
        dragOffset_ = at - start;
    } else if (!thumb.isEmpty()) {
        position()->triggerAction(at < start ? QAbstractSlider::SliderPageStepSub
                                             : QAbstractSlider::SliderPageStepAdd);
    }
    e->accept();
    update();
}

void CommonScrollBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return QWidget::mouseMoveEvent(e);
    QScrollBar* bar = position();
    const QRect thumb = thumbRect();
    // Reverses the start computed in thumbRect(): with length 300 and thumb 75 the travel is 225,
    // so a pointer at 168 with offset 18 gives start 150 and, over a range of 900, value 600. A
    // thumb filling the bar leaves no travel, and returning then avoids a division by zero.
    const int travel = length() - (orientation_ == Qt::Vertical ? thumb.height() : thumb.width());
    if (travel <= 0) return;
    const qreal start = std::clamp(qreal(along(e->position()) - dragOffset_), 0.0, qreal(travel));
    bar->setValue(bar->minimum() + qRound(start * (bar->maximum() - bar->minimum()) / travel));
    e->accept();
}

void CommonScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        // Timeouts during the drag did nothing, so the delay starts anew here.
        scheduleFade();
        update();
    }
    e->accept();
}

void CommonScrollBar::enterEvent(QEnterEvent*) {
    hovered_ = true;
    showThumb();
    update();
}

void CommonScrollBar::leaveEvent(QEvent*) {
    hovered_ = false;
    scheduleFade();
    update();
}

// ---- CommonScrollBars ------------------------------------------------------------------------------------

CommonScrollBars::CommonScrollBars(const Theme& theme, QObject* parent) : QObject(parent), theme_(theme) {
    if (qApp) qApp->installEventFilter(this);
}

CommonScrollBars::~CommonScrollBars() {
    if (qApp) qApp->removeEventFilter(this);
}

// Vertical scrolling only: an area that scrolls sideways keeps what its owner gave it.
void CommonScrollBars::adopt(QAbstractScrollArea* area, const Theme& theme) {
    // The policy test also stops a repeated Show from calling attach() again, which would reset
    // the bar's options to the defaults.
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) CommonScrollBar::attach(area, theme);
}

bool CommonScrollBars::eventFilter(QObject* watched, QEvent* e) {
    // Shown is late enough for the owner to have set the area's policies.
    if (e->type() == QEvent::Show && watched->isWidgetType())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(watched)) adopt(area, theme_);
    return false;
}

} // namespace qv
