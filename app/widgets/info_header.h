#pragma once

// The header row of a card: the info's icon and label, and actions at the end.

#include "widgets/card.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace qv {

class ViewContext;
class InfoHeader;

// The header row of a card: the info's icon and label (one line, cut with an ellipsis and then shown whole
// as a tooltip) at the start, the actions at the end.
class InfoHeader : public QWidget {
    Q_OBJECT
public:
    InfoHeader(ViewContext& ctx, Info info, QList<QWidget*> actions = {},
               std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    void setInfo(Info info);
    const Info& info() const { return info_; }
    // The padding in use: the given one or the shared card padding, 8 (mAp) less at top and bottom with
    // actions.
    QMargins effectivePadding() const;
    // Whether the label is cut at the current width: a label that does not fit one line takes two, and is
    // cut only when two are not enough.
    bool isLabelCut() const;
    // The lines the label takes at a width of the header: 1 or 2.
    int labelLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void relayout();
    QRect labelArea() const;
    int rowHeight(int lines = 1) const;
    // The label's width beside the icon at a width of the header.
    qreal labelWidth(int width) const;
    // The label broken into at most two lines at a width; the last one ended by an ellipsis when cut.
    QStringList labelLinesAt(qreal width, bool* cut = nullptr) const;

    ViewContext& ctx_;
    Info info_;
    QList<QPointer<QWidget>> actions_;
    std::optional<QMargins> padding_;
    QWidget* actionBox_ = nullptr;
    QHBoxLayout* actionLayout_ = nullptr;
};

} // namespace qv
