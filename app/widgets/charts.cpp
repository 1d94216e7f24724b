/*
 * Draws a line chart and a donut chart that glide from their former data to new data. Both work
 * the same way: the setter drops equal data, keeps the former state and, unless the change is to
 * jump, runs t_ from 0 to 1 with a repaint at each step; paintEvent then builds the geometry for
 * the current t_ with the free functions. When the RenderGate goes inactive, a running animation
 * is stopped and t_ put at 1, so the chart shows its final shape.
 */
#include "widgets/charts.h"

#include "base/state.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <limits>
#include <numbers>

namespace qv {

namespace {

// When lo equals hi, v equals them too and 0 / 0 gives NaN; turning that into 0 puts a flat series
// on the base line.
double scaled(double v, double lo, double hi) {
    const double r = (v - lo) / (hi - lo);
    return std::isnan(r) ? 0.0 : r;
}

// Runs `t` from 0 to 1 over the given time, repainting the owner at each step; the element stops it when it
// is paused or gone.
QVariantAnimation* progressAnimation(QWidget* owner, double& t) {
    auto* a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    // `t` is captured by reference and must live as long as the owner; both charts pass a field of
    // their own.
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [owner, &t](const QVariant& v) {
        t = v.toDouble();
        owner->update();
    });
    return a;
}

// Runs `t` again from 0, or puts it at the end at once when there is no time or nothing is drawn.
void restartProgress(QVariantAnimation* anim, double& t, int duration, bool active) {
    anim->stop();
    if (duration <= 0 || !active) {
        t = 1;
        return;
    }
    t = 0;
    anim->setDuration(duration);
    anim->start();
}

} // namespace

// The axes are scaled separately: (0, 10), (1, 30), (2, 20) becomes (0, 0), (0.5, 1), (1, 0.5).
// Fewer than two points give an empty result, and the chart then paints nothing.
std::vector<QPointF> normalizeChartPoints(const QList<QPointF>& points) {
    if (points.size() < 2) return {};
    double x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (const QPointF& p : points) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    std::vector<QPointF> out;
    out.reserve(size_t(points.size()));
    for (const QPointF& p : points)
        out.emplace_back(scaled(p.x(), x0, x1), scaled(p.y(), y0, y1));
    return out;
}

std::vector<QPointF> chartPointsAt(const std::vector<QPointF>& start, const std::vector<QPointF>& target,
                                   double t) {
    // The result has the length of target: points without a partner in start stand at their final
    // place from the first frame.
    std::vector<QPointF> out = target;
    for (size_t i = 0; i < out.size() && i < start.size(); ++i)
        out[i] = start[i] + (target[i] - start[i]) * t;
    return out;
}

// y is turned over, and 0.7 leaves the lower 30 percent free: in a box 100 high, 1 lies at 0 and 0
// at 70. Inner points are control points of curves that end halfway to the next point, so the line
// is smooth and is pulled towards them rather than led through them.
QPainterPath lineChartPath(const std::vector<QPointF>& points, QSizeF box) {
    QPainterPath path;
    if (points.empty()) return path;
    const auto at = [&](size_t i) {
        return QPointF(points[i].x() * box.width(), (1 - points[i].y()) * 0.7 * box.height());
    };
    path.moveTo(at(0));
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF p = at(i), next = at(i + 1);
        path.quadTo(p, (p + next) / 2);
    }
    path.lineTo(at(points.size() - 1));
    return path;
}

LineChart::LineChart(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    anim_ = progressAnimation(this, t_);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) finish();
    });
}

void LineChart::setPoints(const QList<QPointF>& points) {
    if (StateEquality<QList<QPointF>>::equal(points, points_)) return;
    points_ = points;
    // The former target must be saved before it is replaced; the tween starts from it even if the
    // last one was still running.
    start_ = target_;
    target_ = normalizeChartPoints(points_);
    restartProgress(anim_, t_, duration_, ctx_.render().active());
    update();
}

void LineChart::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

bool LineChart::animating() const {
    return anim_->state() == QAbstractAnimation::Running;
}

void LineChart::finish() {
    if (!animating()) return;
    // Stopping leaves t_ at the last step, so the end value is set by hand.
    anim_->stop();
    t_ = 1;
    update();
}

void LineChart::paintEvent(QPaintEvent*) {
    if (target_.empty()) return;
    const QSizeF box = size();
    const QPainterPath line = lineChartPath(chartPointsAt(start_, target_, t_), box);
    // The brush depends on size and colour alone, so the frames of an animation reuse it.
    if (fillSize_ != size() || fillColor_ != color_) {
        QLinearGradient g(0, 0, 0, box.height() + 4);
        g.setColorAt(0, opacity38(color_));
        g.setColorAt(1, opacity10(color_));
        fill_ = QBrush(g);
        fillSize_ = size();
        fillColor_ = color_;
    }
    QPainterPath area = line;
    area.lineTo(box.width(), box.height() + 4);
    area.lineTo(0, box.height() + 4);
    area.closeSubpath();
    QPainter p(this);
    // The fill needs no antialiasing (a third of its cost): the line covers its only slanted edge.
    p.fillPath(area, fill_);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(line, QPen(color_, 2));
}

QString DonutChartData::toString() const {
    return QStringLiteral("DonutChartData{_value: ") + QString::number(value_) + QLatin1Char('}');
}

QList<DonutChartData> donutSlicesAt(const QList<DonutChartData>& previous, const QList<DonutChartData>& next,
                                    double t) {
    if (next.isEmpty() || next.size() != previous.size()) return next;
    // Tweening on a log scale lets small and large values move at a like pace: halfway from 1 to
    // 100 is 10, not 50.5. The + 1 puts 0.1 at 0, and values below it count as zero.
    const auto toLog = [](double v) { return v < 0.1 ? 0.0 : std::log10(v) + 1; };
    QList<DonutChartData> out;
    out.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i) {
        const double a = toLog(previous[i].value()), b = toLog(next[i].value());
        const double m = a + (b - a) * t;
        out.append(DonutChartData(m <= 0 ? 0.0 : std::pow(10.0, m - 1), next[i].color()));
    }
    return out;
}

std::vector<DonutArc> donutArcs(const QList<DonutChartData>& slices, QSizeF box, double w) {
    std::vector<DonutArc> arcs;
    double sum = 0;
    for (const DonutChartData& s : slices)
        sum += s.value();
    if (slices.isEmpty() || !(sum > 0)) return arcs;
    const double radius = std::min(box.width(), box.height()) / 2;
    const double diameter = (radius - w / 2) * 2;
    if (!(diameter > 0)) return arcs;
    // A chord of length w spans 2 asin(w / diameter), the angle that the two round caps between
    // neighbours take up; 1.2 leaves some air. A box of 110 with w = 10 has diameter 100 and a gap
    // of 0.24 rad, about 13.8 degrees, so three slices share about 318.7 degrees. If the gaps use
    // up the circle, no sweep is positive and no arc comes out.
    const double gap = 2 * std::asin(std::min(1.0, w / diameter)) * 1.2;
    const double room = 2 * std::numbers::pi - double(slices.size()) * gap;
    double start = -std::numbers::pi / 2 + gap / 2;
    for (const DonutChartData& s : slices) {
        const double sweep = s.value() / sum * room;
        if (!(sweep > 0)) continue;
        arcs.push_back({start, sweep, s.color()});
        start += sweep + gap;
    }
    return arcs;
}

// The largest move of an arc end in radians, times the outer radius, gives pixels: 0.01 rad at
// radius 55 is 0.55. Different arc counts give infinity, which passes the caller's threshold.
double donutArcShift(const QList<DonutChartData>& from, const QList<DonutChartData>& to, QSizeF box,
                     double w) {
    const std::vector<DonutArc> a = donutArcs(from, box, w), b = donutArcs(to, box, w);
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    const double radius = std::min(box.width(), box.height()) / 2;
    double shift = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        shift = std::max(shift, std::abs(a[i].start - b[i].start));
        shift = std::max(shift, std::abs(a[i].start + a[i].sweep - b[i].start - b[i].sweep));
    }
    return shift * radius;
}

DonutChart::DonutChart(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    anim_ = progressAnimation(this, t_);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) finish();
    });
}

void DonutChart::setData(const QList<DonutChartData>& data) {
    if (StateEquality<QList<DonutChartData>>::equal(data, data_)) return;
    previous_ = data_;
    data_ = data;
    // t_ can be 1 both before and after the change, so the cache is voided with a value that t_
    // does not take.
    cachedT_ = -1;
    // A tween between slice lists of different lengths would show the new list throughout, and one that
    // moves the ring by less than half a pixel would repaint the same picture each frame: both jump.
    const bool visible = data_.size() == previous_.size() && !data_.isEmpty() &&
                         donutArcShift(previous_, data_, size(), ctx_.theme().ap(10)) >= 0.5;
    restartProgress(anim_, t_, visible ? duration_ : 0, ctx_.render().active());
    update();
}

bool DonutChart::animating() const {
    return anim_->state() == QAbstractAnimation::Running;
}

void DonutChart::finish() {
    if (!animating()) return;
    anim_->stop();
    t_ = 1;
    update();
}

const QList<DonutChartData>& DonutChart::currentSlices() const {
    if (cachedT_ != t_) {
        cached_ = donutSlicesAt(previous_, data_, t_);
        cachedT_ = t_;
    }
    return cached_;
}

void DonutChart::paintEvent(QPaintEvent*) {
    const double w = ctx_.theme().ap(10);
    const std::vector<DonutArc> arcs = donutArcs(currentSlices(), size(), w);
    if (arcs.empty()) return;
    const double radius = std::min(width(), height()) / 2.0 - w / 2;
    const QRectF ring(width() / 2.0 - radius, height() / 2.0 - radius, radius * 2, radius * 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen;
    pen.setWidthF(w);
    pen.setCapStyle(Qt::RoundCap);
    // drawArc counts in sixteenths of a degree from three o'clock: a start of -pi / 2 becomes
    // 1440, which is twelve o'clock.
    constexpr double toSixteenths = 180.0 / std::numbers::pi * 16;
    for (const DonutArc& a : arcs) {
        pen.setColor(a.color);
        p.setPen(pen);
        // Qt's angles run counter-clockwise; the arcs run clockwise on screen.
        p.drawArc(ring, int(std::lround(-a.start * toSixteenths)), int(std::lround(-a.sweep * toSixteenths)));
    }
}

} // namespace qv
