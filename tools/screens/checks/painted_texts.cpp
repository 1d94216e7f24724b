// The text runs a window paints, through a device that keeps only them.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace qv {

using namespace checks;

namespace {

// Draws nothing: keeps each text run with where it lands and what clips it.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating missing ones, so text arrives as text
    // runs.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<PaintedText> texts;

    // QPainter does not start painting on an engine whose begin fails.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing is stored, because drawTextItem asks the painter for its transform and clip at each
    // run.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

    // Keeps the run in device coordinates. A run without any letter or digit, such as a lone
    // bullet, is dropped like an icon.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        QPainter* p = painter();
        // Icons are glyphs of the private use area: only texts with a letter or digit count.
        const QString text = item.text();
        if (!p || std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.isLetterOrNumber() && c.category() != QChar::Other_PrivateUse;
            }))
            return;
        const QTransform t = p->deviceTransform();
        PaintedText out;
        out.text = item.text();
        // The point given is on the baseline, so the box starts above it: at (10, 30) with ascent
        // 12, descent 4 and width 50 it is 50x16 from (10, 18).
        out.rect =
            t.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // Without a clip, a box far larger than any window stands in, so that intersecting with it
        // changes nothing.
        out.clip = QRectF(-1e6, -1e6, 2e6, 2e6);
        if (p->hasClipping()) out.clip = t.mapRect(p->clipBoundingRect());
        // Null when the painter's device is no widget, so users of the run must test it.
        out.widget = dynamic_cast<const QWidget*>(p->device());
        texts.append(out);
    }
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    // Moves the runs out of the engine, so it is meant to be called once, after painting.
    QList<PaintedText> take() { return std::move(engine_.texts); }

protected:
    // Text is laid out by these figures, so they follow the primary screen's resolution, or 96 dpi
    // without a screen. The millimetres are derived from it: 1040 px at 96 dpi give 275 mm.
    int metric(PaintDeviceMetric m) const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return qRound(size_.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(size_.height() * 25.4 / dpi);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        // A ratio of 1 keeps one device unit equal to one window pixel, whatever the screen's
        // scaling; the next case gives the same ratio in Qt's fixed-point form.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    mutable TextRecordingEngine engine_;
};

} // namespace

// Rendering at the origin of a device of the window's size makes device coordinates the window's
// own. It runs the widgets' paint code, so text audit reports pile up as well: a caller who wants
// only this pass's reports clears them before.
QList<PaintedText> paintedTexts(QWidget* window) {
    TextRecordingDevice device(window->size());
    window->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return device.take();
}

} // namespace qv
