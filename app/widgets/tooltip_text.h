#pragma once

// Text with a tooltip of the whole text, only while it is cut.

#include <QString>
#include <QTimer>
#include <QWidget>

namespace qv {

class ViewContext;
enum class TextStyle;

// Text that shows a tooltip with the whole text (opened by a long press, above it) only while it does not
// fit in its width within maxLines.
class TooltipText : public QWidget {
    Q_OBJECT
public:
    TooltipText(ViewContext& ctx, const QString& text, TextStyle style, int maxLines = 1,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    bool isOverflowing() const { return overflow_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void measure();
    ViewContext& ctx_;
    QString text_;
    TextStyle style_;
    int maxLines_;
    bool overflow_ = false;
    QTimer hold_;
};

} // namespace qv
