#pragma once

// Picking the primary colour: Palette (a hue ring around a saturation-value square), ColorSchemeBox (a tile
// previewing the scheme a colour gives) and PrimaryColorBox (hands its child a theme of the scheme generated
// from a colour).

#include "widgets/element_host.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class Theme;
class ViewContext;

// The theme of the scheme generated from a colour (none: the default seed), in the brightness and text scale
// of an outer theme. It follows the outer theme's brightness and scale and the generator's source.
class GeneratedTheme : public QObject {
    Q_OBJECT
public:
    GeneratedTheme(ViewContext& ctx, std::optional<QRgb> color, QObject* parent = nullptr);
    ~GeneratedTheme() override;
    void setColor(std::optional<QRgb> color);
    std::optional<QRgb> color() const { return color_; }
    Theme& theme() const { return *theme_; }

private:
    void resubscribe();

    ViewContext& ctx_;
    std::optional<QRgb> color_;
    Theme* theme_;
    bool dark_ = false;
    ElementWatch watch_;
};

// Shows its child under the theme of the scheme generated from a colour. The child is built on context().
class PrimaryColorBox : public QWidget {
    Q_OBJECT
public:
    PrimaryColorBox(ViewContext& ctx, std::optional<QRgb> color, QWidget* parent = nullptr);
    ~PrimaryColorBox() override;
    ViewContext& context() const { return *inner_; }
    void setColor(std::optional<QRgb> color) { generated_->setColor(color); }
    // The box takes the child and fills itself with it.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    GeneratedTheme* generated_;
    ViewContext* inner_;
    QPointer<QWidget> child_;
};

// A square tile previewing a colour's scheme: its primary colour on the left half, the secondary and the
// tertiary colour on the right, in a plain card that shows a check badge while selected. A tile without a
// colour previews the default seed and carries an eye-dropper mark.
class ColorSchemeBox : public QAbstractButton {
    Q_OBJECT
public:
    ColorSchemeBox(ViewContext& ctx, std::optional<QRgb> color, QWidget* parent = nullptr);
    void setColor(std::optional<QRgb> color);
    std::optional<QRgb> color() const { return generated_->color(); }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Without an action the tile does not react to the pointer.
    void setOnPressed(std::function<void()> onPressed);
    // The scheme the tile previews.
    const Theme& previewTheme() const { return generated_->theme(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    ViewContext& ctx_;
    GeneratedTheme* generated_;
    bool selected_ = false;
    bool hovered_ = false;
    std::function<void()> onPressed_;
};

// A free colour picker: a hue ring 20 wide around a saturation-value square, both edited by pointer. The hue,
// saturation and value are taken from the colour once, at creation; afterwards only the pointer moves them.
// Every change writes the HSV colour, with the alpha the colour held before, and signals it.
class Palette : public QWidget {
    Q_OBJECT
public:
    Palette(ViewContext& ctx, QColor color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // A colour written from outside is kept (its alpha carries into the next pick) but moves no thumb.
    void setColor(QColor color) { color_ = color; }
    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double value() const { return value_; }

    // Geometry for the current size: the side of the ring's square box (the widget less a margin for the
    // thumbs), the centre, the ring's centre-line radius and the square's half side.
    qreal extent() const;
    QPointF center() const;
    qreal ringRadius() const;
    qreal squareHalfSide() const;

    QSize sizeHint() const override { return {264, 264}; }

signals:
    void colorChanged(QColor color);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void pick(QPointF pos, bool press);
    void setFromSquare(QPointF d, qreal s);
    void setHueFrom(QPointF d);
    void publish();
    const QPixmap& ring();
    const QPixmap& square();

    double hue_ = 0, saturation_ = 0, value_ = 0;
    bool inSquare_ = false, onRing_ = false;
    QColor color_;
    QPixmap ring_;
    QPixmap square_;
    double squareHue_ = -1;
};

} // namespace qv
