#pragma once

// The thin indeterminate progress line along the bottom edge of a page's bar.

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// A thin indeterminate progress line (4 px).
class LoadingLine : public QWidget {
    Q_OBJECT
public:
    explicit LoadingLine(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 4}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    ViewContext& ctx_;
    QVariantAnimation anim_;
};

} // namespace qv
