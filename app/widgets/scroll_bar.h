#pragma once
// Layer: gui.

// The application's scroll bar: a thin bar (6 wide, round ends) over the trailing edge of a scroll area's
// viewport. It follows the area's own vertical scroll bar, which it hides and keeps as the scroll position,
// and drags it: a press on the thumb drags, a press on the track pages towards the press. Unless kept shown,
// the thumb shows while the list scrolls or the pointer is over the bar and fades out shortly after; the
// track shows only when asked for. A list that cannot scroll shows no bar.

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

namespace qv {

class Theme;

class CommonScrollBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 6;
    struct Options {
        bool thumbVisibility = false; // the thumb always shows
        bool trackVisibility = false; // the track shows behind it
    };
    // Puts the bar on the area (it lives as long as the area); a second call gives the first bar, options
    // changed.
    static CommonScrollBar* attach(QAbstractScrollArea* area, const Theme& theme, Options options);
    static CommonScrollBar* attach(QAbstractScrollArea* area, const Theme& theme) {
        return attach(area, theme, Options{});
    }
    static CommonScrollBar* of(const QAbstractScrollArea* area);

    void setOptions(Options options);
    Options options() const { return options_; }
    // How visible the thumb is now, 0 to 1.
    qreal thumbOpacity() const { return opacity_; }
    // The thumb in the bar's own coordinates; empty when the list cannot scroll.
    QRect thumbRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    CommonScrollBar(QAbstractScrollArea* area, const Theme& theme);
    void place();
    void showThumb();
    void scheduleFade();
    QScrollBar* position() const;

    QAbstractScrollArea* area_; // the parent
    const Theme& theme_;
    Options options_;
    qreal opacity_ = 0;
    bool hovered_ = false;
    bool dragging_ = false;
    int dragOffset_ = 0; // from the thumb's top to the press
    QTimer fadeDelay_;
    QVariantAnimation fade_;
};

} // namespace qv
