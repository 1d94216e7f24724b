#pragma once

// The application's scroll bar: a thin bar (6 wide, round ends) over the trailing edge of a scroll area's
// viewport. It follows the area's own vertical scroll bar, which it hides and keeps as the scroll position,
// and drags it: a press on the thumb drags, a press on the track pages towards the press. Unless kept shown,
// the thumb shows while the list scrolls or the pointer is over the bar and fades out shortly after; the
// track shows only when asked for. A list that cannot scroll shows no bar. An area that scrolls sideways gets
// the same bar along its bottom edge, over its own horizontal bar.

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
    // The bar along the bottom edge, over the area's horizontal scroll bar.
    static CommonScrollBar* attachHorizontal(QAbstractScrollArea* area, const Theme& theme);
    static CommonScrollBar* horizontalOf(const QAbstractScrollArea* area);
    Qt::Orientation orientation() const { return orientation_; }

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
    CommonScrollBar(QAbstractScrollArea* area, const Theme& theme, Qt::Orientation orientation);
    void place();
    // Length and position along the bar's axis.
    int length() const;
    int along(const QPointF& at) const;
    void showThumb();
    void scheduleFade();
    QScrollBar* position() const;

    QAbstractScrollArea* area_; // the parent
    const Theme& theme_;
    Qt::Orientation orientation_;
    Options options_;
    qreal opacity_ = 0;
    bool hovered_ = false;
    bool dragging_ = false;
    int dragOffset_ = 0; // from the thumb's start to the press
    QTimer fadeDelay_;
    QVariantAnimation fade_;
};

// While it lives, every scroll area of the application that is shown with a platform vertical scroll bar
// allowed (its policy not always off) gets the application's bar in that place instead, so that one style
// shows everywhere, in lists, forms, sheets, dialogs and text fields alike.
class CommonScrollBars : public QObject {
public:
    explicit CommonScrollBars(const Theme& theme, QObject* parent = nullptr);
    ~CommonScrollBars() override;

    // Gives the area the application's vertical bar where it allows the platform's.
    static void adopt(QAbstractScrollArea* area, const Theme& theme);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    const Theme& theme_;
};

} // namespace qv
