#pragma once

// Graphics effects of the elements: a widget's picture scaled, moved and faded, and drawn in greyscale.

#include <QGraphicsEffect>
#include <QImage>
#include <QObject>

namespace qv {

// Draws its widget's picture scaled about the centre, moved sideways and faded. Neutral values draw the
// widget unchanged.
class TransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TransformEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    void setScale(qreal s);
    void setOpacity(qreal o);
    void setOffsetX(qreal dx);
    qreal scale() const { return scale_; }
    qreal opacity() const { return opacity_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal scale_ = 1, opacity_ = 1, dx_ = 0;
};

// Each of red, green and blue becomes 0.2126 R + 0.7152 G + 0.0722 B + 30 (capped at 255); alpha stays.
QImage greyscaleLightened(const QImage& image);

class GreyscaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GreyscaleEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

protected:
    void draw(QPainter* painter) override;
};

} // namespace qv
