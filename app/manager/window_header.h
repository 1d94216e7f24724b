#pragma once

// The client's own 40 px title bar: dragging it moves the window, a double click maximises or restores it,
// and at its right end sit pin (always on top), minimise, maximise and close (a close request, which the
// application's close handler answers). Its icons follow the window's real state, also when the desktop
// maximises or restores the window.

#include <QWidget>

namespace qv {

class CommonIconButton;
class ViewContext;
class WindowManager;

class WindowHeader : public QWidget {
    Q_OBJECT
public:
    WindowHeader(ViewContext& ctx, WindowManager& window, QWidget* parent = nullptr);

    static constexpr int kHeaderHeight = 40;

    QSize sizeHint() const override { return {400, kHeaderHeight}; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();
    void layoutButtons();

    ViewContext& ctx_;
    WindowManager& window_;
    CommonIconButton* pin_ = nullptr;
    CommonIconButton* minimize_ = nullptr;
    CommonIconButton* maximize_ = nullptr;
    CommonIconButton* close_ = nullptr;
};

} // namespace qv
