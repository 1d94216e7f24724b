#pragma once

// A child with a floating element at its bottom-right corner.

#include <QPointer>
#include <QWidget>

namespace qv {

class ViewContext;

// The child centred (filling where it expands) with the floating element at the bottom-right corner.
class FloatLayout : public QWidget {
    Q_OBJECT
public:
    FloatLayout(ViewContext& ctx, QWidget* floating, QWidget* child, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<QWidget> floating_, child_;
};

// A floating button with 16 px of margin on every side: the usual floating element of FloatLayout.
class FloatWrapper : public QWidget {
    Q_OBJECT
public:
    FloatWrapper(ViewContext& ctx, QWidget* child, QWidget* parent = nullptr);
};

} // namespace qv
