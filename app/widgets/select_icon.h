#pragma once

// The round check badge of a selected card.

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// A check mark in a circle of the inverse primary colour; a colour change of the theme fades over 200 ms.
class SelectIcon : public QWidget {
    Q_OBJECT
public:
    explicit SelectIcon(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    QColor fill_;
    QVariantAnimation anim_;
};

} // namespace qv
