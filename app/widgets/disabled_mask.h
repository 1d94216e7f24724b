#pragma once

// A greyscale mask over disabled content.

#include <QWidget>

namespace qv {

class ViewContext;

// Draws its child in greyscale while disabled; the child stays the same widget, so its state survives.
class DisabledMask : public QWidget {
    Q_OBJECT
public:
    DisabledMask(ViewContext& ctx, QWidget* child, bool disabled = false, QWidget* parent = nullptr);
    void setMasked(bool disabled);
    bool isMasked() const { return masked_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* child_;
    bool masked_ = false;
};

} // namespace qv
