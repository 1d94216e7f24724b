#include "widgets/scroll_bar.h"

#include "widgets/theme.h"

#include <QAbstractScrollArea>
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
constexpr const char* kScrollBarName = "commonScrollBar";
} // namespace

CommonScrollBar* CommonScrollBar::attach(QAbstractScrollArea* area, const Theme& theme, Options options) {
    CommonScrollBar* bar = of(area);
    if (!bar) bar = new CommonScrollBar(area, theme);
    bar->setOptions(options);
    return bar;
}

CommonScrollBar* CommonScrollBar::of(const QAbstractScrollArea* area) {
    return area ? area->findChild<CommonScrollBar*>(QLatin1String(kScrollBarName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

CommonScrollBar::CommonScrollBar(QAbstractScrollArea* area, const Theme& theme)
    : QWidget(area), area_(area), theme_(theme) {
    setObjectName(QLatin1String(kScrollBarName));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        showThumb();
        update();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { place(); });
    fadeDelay_.setSingleShot(true);
    fadeDelay_.setInterval(kScrollBarTimeToFadeMs);
    connect(&fadeDelay_, &QTimer::timeout, this, [this] {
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
    return area_->verticalScrollBar();
}

void CommonScrollBar::setOptions(Options options) {
    options_ = options;
    if (options_.thumbVisibility) {
        fade_.stop();
        opacity_ = 1;
    }
    update();
}

void CommonScrollBar::place() {
    const QRect view = area_->viewport()->geometry();
    const bool rtl = area_->layoutDirection() == Qt::RightToLeft;
    setGeometry(rtl ? view.left() : view.right() - kThickness + 1, view.top(), kThickness, view.height());
    const QScrollBar* bar = position();
    setVisible(bar->maximum() > bar->minimum());
    raise();
    update();
}

QRect CommonScrollBar::thumbRect() const {
    const QScrollBar* bar = position();
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0 || height() <= 0) return {};
    const int length = std::clamp(int(qint64(height()) * bar->pageStep() / (range + bar->pageStep())),
                                  std::min(kScrollBarMinThumb, height()), height());
    const int top = int(qint64(height() - length) * (bar->value() - bar->minimum()) / range);
    return {0, top, kThickness, length};
}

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
    return false;
}

void CommonScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink = theme_.color(SchemeRole::onSurface);
    const qreal radius = kThickness / 2.0; // a radius of 6 on a 6 wide bar: fully round ends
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
    const int y = qRound(e->position().y());
    showThumb();
    if (thumb.contains(thumb.center().x(), y)) {
        dragging_ = true;
        dragOffset_ = y - thumb.top();
    } else if (!thumb.isEmpty()) {
        position()->triggerAction(y < thumb.top() ? QAbstractSlider::SliderPageStepSub
                                                  : QAbstractSlider::SliderPageStepAdd);
    }
    e->accept();
    update();
}

void CommonScrollBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return QWidget::mouseMoveEvent(e);
    QScrollBar* bar = position();
    const QRect thumb = thumbRect();
    const int travel = height() - thumb.height();
    if (travel <= 0) return;
    const qreal top = std::clamp(e->position().y() - dragOffset_, 0.0, qreal(travel));
    bar->setValue(bar->minimum() + qRound(top * (bar->maximum() - bar->minimum()) / travel));
    e->accept();
}

void CommonScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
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

} // namespace qv
