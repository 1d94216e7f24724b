/*
 * Both effects take the rendered picture of their widget and paint it again changed, so the
 * widget's own painting code stays untouched. TransformEffect keeps its values between draws and
 * asks for a repaint when a setter changes one; GreyscaleEffect has no state and recolours the
 * pixels at each draw.
 */
#include "widgets/graphics_effects.h"

#include <QPainter>

namespace qv {

void TransformEffect::setScale(qreal s) {
    if (s == scale_) return;
    scale_ = s;
    update();
}

void TransformEffect::setOpacity(qreal o) {
    if (o == opacity_) return;
    opacity_ = o;
    update();
}

void TransformEffect::setOffsetX(qreal dx) {
    if (dx == dx_) return;
    dx_ = dx;
    update();
}

void TransformEffect::draw(QPainter* painter) {
    if (scale_ == 1 && opacity_ == 1 && dx_ == 0) {
        drawSource(painter);
        return;
    }
    if (opacity_ <= 0) return;
    QPoint offset;
    const QPixmap pix = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = boundingRect();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling happens about the centre because the origin is moved there first: at 0.95 a picture
    // from 0 to 100 covers 2.5 to 97.5. The sideways offset is applied outside the scale, so it
    // keeps its full length.
    painter->translate(bounds.center() + QPointF(dx_, 0));
    painter->scale(scale_, scale_);
    painter->translate(-bounds.center());
    painter->drawPixmap(offset, pix);
    painter->restore();
}

QImage greyscaleLightened(const QImage& image) {
    // This format holds colours not multiplied by alpha, so translucent pixels get the right grey,
    // and its lines can be read as QRgb.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            // Pure red gives 54.2 + 30, cut to 84; white would give 285 and is capped at 255.
            const int g =
                std::min(255, int(0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px) + 30));
            line[x] = qRgba(g, g, g, qAlpha(px));
        }
    }
    return out;
}

void GreyscaleEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pix = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pix.isNull()) return;
    QImage grey = greyscaleLightened(pix.toImage());
    grey.setDevicePixelRatio(pix.devicePixelRatio());
    painter->save();
    // The offset is in device coordinates, so the painter's transform must not be applied to it
    // again.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, grey);
    painter->restore();
}

} // namespace qv
