#pragma once

// Two small animated charts painted straight onto the widget. Both scale raw data themselves and repaint only
// when their data or colour changes or their transition runs. A new list instance (not equal contents) is
// what marks new data, as in the state container.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace qv {

class ViewContext;

// Points scaled into 0..1 on both axes; fewer than two points give none, an axis without range gives 0.
std::vector<QPointF> normalizeChartPoints(const QList<QPointF>& points);
// The points at progress t: each target point from the start point of the same index, or at its place when
// the start has no such index.
std::vector<QPointF> chartPointsAt(const std::vector<QPointF>& start, const std::vector<QPointF>& target,
                                   double t);
// The smoothed line through normalised points in a box: the values fill the top 70 % of the height.
QPainterPath lineChartPath(const std::vector<QPointF>& points, QSizeF box);

class LineChart : public QWidget {
    Q_OBJECT
public:
    explicit LineChart(ViewContext& ctx, QWidget* parent = nullptr);
    // A list that shares its data with the one held is the same data and changes nothing.
    void setPoints(const QList<QPointF>& points);
    void setColor(const QColor& color);
    // Milliseconds from the old points to new ones; 0 changes at once.
    void setDuration(int ms) { duration_ = ms; }
    bool animating() const;
    double progress() const { return t_; }
    QSize sizeHint() const override { return {160, 80}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void finish();
    ViewContext& ctx_;
    QList<QPointF> points_;
    std::vector<QPointF> start_, target_;
    QColor color_;
    int duration_ = 0;
    double t_ = 1;
    QVariantAnimation* anim_;
    // The fill gradient, kept while the size and colour stay.
    QBrush fill_;
    QSize fillSize_;
    QColor fillColor_;
};

// One slice: its value is stored plus one, so that zero slices still share the ring.
class DonutChartData {
public:
    DonutChartData(double value, QColor color) : value_(value + 1), color_(color) {}
    double value() const { return value_; }
    QColor color() const { return color_; }
    bool operator==(const DonutChartData& o) const { return value_ == o.value_ && color_ == o.color_; }
    QString toString() const;

private:
    double value_;
    QColor color_;
};

// The slices at progress t, tweened in log space; a change of slice count (or no slices) switches at once.
QList<DonutChartData> donutSlicesAt(const QList<DonutChartData>& previous, const QList<DonutChartData>& next,
                                    double t);

struct DonutArc {
    double start; // radians, clockwise from the positive x axis on screen
    double sweep; // radians, clockwise
    QColor color;
};
// The arcs of the ring for a box and stroke width, with a gap between slices; none when nothing to draw.
std::vector<DonutArc> donutArcs(const QList<DonutChartData>& slices, QSizeF box, double strokeWidth);
// How far the ends of the arcs move, in pixels along the ring's outer edge, from one list of slices to
// another; infinite when the two draw a different number of arcs.
double donutArcShift(const QList<DonutChartData>& from, const QList<DonutChartData>& to, QSizeF box,
                     double strokeWidth);

class DonutChart : public QWidget {
    Q_OBJECT
public:
    explicit DonutChart(ViewContext& ctx, QWidget* parent = nullptr);
    // New data runs the transition only when it moves the ring visibly (half a pixel or more at its edge) and
    // has as many slices as before; otherwise the chart takes it at once with one repaint.
    void setData(const QList<DonutChartData>& data);
    void setDuration(int ms) { duration_ = ms; }
    bool animating() const;
    double progress() const { return t_; }
    // The slices as drawn now.
    const QList<DonutChartData>& currentSlices() const;
    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void finish();
    ViewContext& ctx_;
    QList<DonutChartData> previous_, data_;
    int duration_ = 300;
    double t_ = 0;
    QVariantAnimation* anim_;
    mutable double cachedT_ = -1;
    mutable QList<DonutChartData> cached_;
};

} // namespace qv
