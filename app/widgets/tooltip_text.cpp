/*
 * Paints the lines of a text that fit, with an ellipsis on the last, and offers the whole text as
 * a tooltip while some is cut. measure() sets that flag after a change of text, size or text
 * scale; painting lays the text out again, so both must use the same font and line limit. A left
 * press starts the hold timer, whose timeout consults the flag.
 */
#include "widgets/tooltip_text.h"

#include "widgets/emoji_text.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

namespace qv {

TooltipText::TooltipText(ViewContext& ctx, const QString& text, TextStyle style, int maxLines,
                         QWidget* parent)
    : QWidget(parent), ctx_(ctx), text_(text), style_(style), maxLines_(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hold_.setSingleShot(true);
    hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&hold_, &QTimer::timeout, this, [this] {
        // Checked when the hold ends, as the text or width may have changed since the press.
        if (!overflow_) return;
        const QPoint above = mapToGlobal(QPoint(0, 0)) - QPoint(0, int(ctx_.theme().lineHeight(style_)) + 8);
        QToolTip::showText(above, text_, this);
    });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        // Needed besides updateGeometry(): if the size stays the same, no resize event comes to
        // measure the new font.
        measure();
    });
}

void TooltipText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    measure();
    update();
}

QSize TooltipText::sizeHint() const {
    const QFontMetricsF fm(ctx_.theme().font(style_));
    // Rounded up, since a width of 80.2 cut to 80 would elide a text that fits. The height
    // reserves maxLines_ lines even for a short text.
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.lineSpacing() * maxLines_))};
}

QSize TooltipText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void TooltipText::measure() {
    QTextLayout layout(text_, ctx_.theme().font(style_));
    overflow_ = layOutText(layout, std::max(1, width()), maxLines_).cut;
    setToolTip(overflow_ ? text_ : QString());
}

void TooltipText::resizeEvent(QResizeEvent*) {
    measure();
}

void TooltipText::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) hold_.start();
    QWidget::mousePressEvent(e);
}

void TooltipText::mouseReleaseEvent(QMouseEvent* e) {
    hold_.stop();
    QWidget::mouseReleaseEvent(e);
}

void TooltipText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ctx_.theme().color(SchemeRole::onSurface));
    const QFont& font = ctx_.theme().font(style_);
    QTextLayout layout(text_, font);
    const LaidText laid = layOutText(layout, width(), maxLines_);
    for (int i = 0; i < laid.lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == laid.lines - 1 && laid.cut) {
            p.setFont(font);
            // Takes all the text from this line's start, not just the line's own part, so that the
            // ellipsis stands for what was left out.
            const QString cut =
                QFontMetrics(font).elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
            p.drawText(QRectF(0, line.y(), width(), line.height()), Qt::AlignLeft | Qt::AlignVCenter, cut);
            break;
        }
        line.draw(&p, QPointF(0, 0));
    }
}

} // namespace qv
