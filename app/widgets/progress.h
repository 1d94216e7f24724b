#pragma once

// A circular progress indicator: an arc in the primary colour that turns while the widget is shown and
// the window renders, and stands still otherwise.

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

class CommonCircularProgress : public QWidget {
    Q_OBJECT
public:
    // side: the square the ring fills, less padding on every side; stroke: the ring's width.
    CommonCircularProgress(ViewContext& ctx, int side, qreal padding = 0, qreal stroke = 2,
                           QWidget* parent = nullptr);
    bool isTurning() const { return spin_.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return {side_, side_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void follow();
    ViewContext& ctx_;
    int side_;
    qreal padding_, stroke_;
    QVariantAnimation spin_;
};

} // namespace qv
