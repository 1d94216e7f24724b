#pragma once

// The two-state switch of a settings row.

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// A two-state switch: a 52 by 32 track with a moving thumb.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(ViewContext& ctx, QWidget* parent = nullptr);
    // Shows value without telling anyone.
    void setValue(bool value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    ViewContext& ctx_;
    QVariantAnimation thumb_;
};

} // namespace qv
