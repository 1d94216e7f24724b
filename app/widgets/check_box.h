#pragma once

// The round check box of selectable rows.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace qv {

class ViewContext;

// A round check box.
class CommonCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CommonCheckBox(ViewContext& ctx, QWidget* parent = nullptr);
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    ViewContext& ctx_;
    std::function<void(bool)> onChanged_;
};

} // namespace qv
