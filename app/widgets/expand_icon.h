#pragma once

// The expand chevron that turns while expanded.

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ViewContext;

// A downward chevron that turns half a turn (200 ms, legacy curve) while expanded.
class CommonExpandIcon : public QWidget {
    Q_OBJECT
public:
    CommonExpandIcon(ViewContext& ctx, bool expanded, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // The turn in parts of a full turn: 0 collapsed, 0.5 expanded.
    qreal turns() const { return turns_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    bool expanded_;
    qreal turns_;
    QVariantAnimation anim_;
};

} // namespace qv
