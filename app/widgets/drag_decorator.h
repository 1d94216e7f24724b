#pragma once

// The drag copy of a reorderable list item, and how the widgets below it learn that they are one.

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace qv {

// Tells the widgets below it whether they are being drawn as the drag copy of a reorderable list.
class ProxyDecoratorProvider : public QWidget {
    Q_OBJECT
public:
    ProxyDecoratorProvider(bool flag, QWidget* child, QWidget* parent = nullptr);
    bool flag() const { return flag_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    // The flag of the nearest provider above w (w included), none without one.
    static std::optional<bool> of(const QWidget* w);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    bool flag_;
    QWidget* child_;
};

// The drag copy of a reorderable list's item: wrapped in a provider whose flag is true, and scaled from 1 to
// 1.02 as the drag animation (0..1) runs, through ease-in-out.
ProxyDecoratorProvider* commonProxyDecorator(QWidget* item, QVariantAnimation* drag,
                                             QWidget* parent = nullptr);

} // namespace qv
