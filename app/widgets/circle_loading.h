#pragma once

// The loading indicator: a morphing, turning rounded star.

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// The loading indicator: a primary-coloured rounded star that turns once every 3 s while its number of
// points swings from 3 to 9 and back (1 s each way, ease-in-out). Square: the smaller side of its box, its
// width when only that is given, 32 when nothing is.
class CommonCircleLoading : public QWidget {
    Q_OBJECT
public:
    explicit CommonCircleLoading(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    double points() const { return points_; }
    bool isRunning() const { return spin_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    ViewContext& ctx_;
    QVariantAnimation spin_, morph_;
    double turn_ = 0, points_ = 3;
};

} // namespace qv
