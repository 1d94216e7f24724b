/*
 * Lays out and paints a row with an icon and a label at the start and action widgets at the end,
 * its height following its width. The icon and label are painted directly, while the actions are
 * real children inside actionBox_. Measuring, tooltip and painting share labelLinesAt and
 * labelWidth, so the lines drawn match the height reserved for them. relayout places the action
 * box, and labelArea reads that position when painting, so relayout has to run after a change of
 * size, metrics or actions.
 */
#include "widgets/info_header.h"

#include "widgets/card.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {
constexpr int kHeaderIconSize = 20;
constexpr int kInfoHeaderGap = 8;
} // namespace

InfoHeader::InfoHeader(ViewContext& ctx, Info info, QList<QWidget*> actions, std::optional<QMargins> padding,
                       QWidget* parent)
    : QWidget(parent), ctx_(ctx), info_(std::move(info)), padding_(padding) {
    // Without actions there is nothing to click here, so clicks go to what lies behind the header.
    setAttribute(Qt::WA_TransparentForMouseEvents, actions.isEmpty());
    actionBox_ = new QWidget(this);
    actionLayout_ = new QHBoxLayout(actionBox_);
    actionLayout_->setContentsMargins(0, 0, 0, 0);
    actionLayout_->setSpacing(0);
    actionLayout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QWidget* a : actions) {
        actions_.append(a);
        // Adding an action to the layout makes it a child of actionBox_, which then owns it.
        actionLayout_->addWidget(a);
    }
    actionBox_->setVisible(!actions.isEmpty());
    // Its height follows its width (a title may take two lines): a fixed policy would cap it at one.
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        relayout();
        updateGeometry();
    });
    relayout();
}

void InfoHeader::setInfo(Info info) {
    if (info_ == info) return;
    info_ = std::move(info);
    // A new label may need another number of lines, so the parent layout must ask heightForWidth
    // again. relayout is still called directly, because the tooltip has to change even when the
    // size does not.
    updateGeometry();
    relayout();
    update();
}

// With actions, rowHeight makes room above and below the text line, and the padding gives up 8
// (mAp) at both edges to make up for it: 16 at the top becomes 8 at scale 1.
QMargins InfoHeader::effectivePadding() const {
    QMargins m = padding_.value_or(baseInfoEdgeInsets(ctx_.theme()));
    if (!actions_.isEmpty()) {
        const int d = int(std::lround(ctx_.theme().mAp(8)));
        m.setTop(m.top() - d);
        m.setBottom(m.bottom() - d);
    }
    return m;
}

// The tallest need wins. With a 17 px font one line gives 20 (the icon) and two give 34; with
// actions, a line height of 20 and ap(16) = 16, both give 36.
int InfoHeader::rowHeight(int lines) const {
    const Theme& t = ctx_.theme();
    int h = std::max(kHeaderIconSize,
                     int(std::ceil(lines * QFontMetricsF(t.font(TextStyle::titleSmall)).height())));
    if (!actions_.isEmpty()) h = std::max(h, int(std::ceil(t.lineHeight(TextStyle::titleSmall) + t.ap(16))));
    return h;
}

QSize InfoHeader::sizeHint() const {
    const QMargins m = effectivePadding();
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::titleSmall));
    int w = int(std::ceil(fm.horizontalAdvance(info_.label)));
    if (!info_.icon.isEmpty()) w += kHeaderIconSize + kInfoHeaderGap;
    if (!actions_.isEmpty()) w += kInfoHeaderGap + actionBox_->sizeHint().width();
    return {w + m.left() + m.right(), rowHeight() + m.top() + m.bottom()};
}

// Works from the width passed in, not the current geometry, because heightForWidth asks about
// widths not yet set. A width of 300 with side margins of 16, an icon and 40 px of actions leaves
// 300 - 32 - 28 - 48 = 192.
qreal InfoHeader::labelWidth(int width) const {
    const QMargins m = effectivePadding();
    qreal w = width - m.left() - m.right();
    if (!info_.icon.isEmpty()) w -= kHeaderIconSize + kInfoHeaderGap;
    if (!actions_.isEmpty()) w -= kInfoHeaderGap + actionBox_->sizeHint().width();
    return std::max<qreal>(0, w);
}

QStringList InfoHeader::labelLinesAt(qreal width, bool* cut) const {
    const QFont f = ctx_.theme().font(TextStyle::titleSmall);
    const QFontMetricsF fm(f);
    if (cut) *cut = false;
    // The half pixel absorbs rounding: a label 100.3 wide still counts as one line at width 100.
    if (fm.horizontalAdvance(info_.label) <= width + 0.5) return {info_.label};
    QTextLayout layout(info_.label, f);
    QTextOption wrap;
    // A word wider than the line is broken inside, so a long name without spaces also fills the
    // first line.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    // Only the first line is laid out; the remaining text becomes the second line and is elided as
    // a whole.
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    const QString head = info_.label.left(first.textLength()).trimmed();
    const QString rest = info_.label.mid(first.textLength()).trimmed();
    layout.endLayout();
    const QString tail = fm.elidedText(rest, Qt::ElideRight, width);
    // elidedText returns the text unchanged when it fits, so a difference means something was cut.
    if (cut) *cut = tail != rest;
    return {head, tail};
}

int InfoHeader::labelLines(int width) const {
    return int(labelLinesAt(labelWidth(width)).size());
}

int InfoHeader::heightForWidth(int w) const {
    const QMargins m = effectivePadding();
    return rowHeight(labelLines(w)) + m.top() + m.bottom();
}

// The width covers the padding alone, which lets a layout squeeze the header until the label wraps
// or is elided.
QSize InfoHeader::minimumSizeHint() const {
    const QMargins m = effectivePadding();
    return {m.left() + m.right(), rowHeight() + m.top() + m.bottom()};
}

QRect InfoHeader::labelArea() const {
    QRect r = rect().marginsRemoved(effectivePadding());
    // right() is the last pixel inside a QRect, hence the extra 1: with the box at 200 the label
    // ends at 191, leaving 192 to 199 free.
    if (!actions_.isEmpty()) r.setRight(actionBox_->geometry().left() - kInfoHeaderGap - 1);
    return r;
}

void InfoHeader::relayout() {
    const QMargins m = effectivePadding();
    const QRect inner = rect().marginsRemoved(m);
    if (!actions_.isEmpty()) {
        const int boxH = int(std::ceil(ctx_.theme().lineHeight(TextStyle::titleSmall) + ctx_.theme().ap(16)));
        const int boxW = std::min(actionBox_->sizeHint().width(), std::max(0, inner.width()));
        actionBox_->setGeometry(inner.right() - boxW + 1, inner.top() + (inner.height() - boxH) / 2, boxW,
                                boxH);
    }
    setToolTip(isLabelCut() ? info_.label : QString());
}

bool InfoHeader::isLabelCut() const {
    bool cut = false;
    labelLinesAt(labelWidth(width()), &cut);
    return cut;
}

void InfoHeader::resizeEvent(QResizeEvent*) {
    relayout();
}

bool InfoHeader::event(QEvent* e) {
    // The header has no layout of its own, so a changed size hint of actionBox_ arrives here as a
    // LayoutRequest.
    if (e->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(e);
}

void InfoHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Theme& t = ctx_.theme();
    const QColor c = t.color(SchemeRole::onSurfaceVariant);
    QRect r = labelArea();
    p.setPen(c);
    if (!info_.icon.isEmpty()) {
        p.setFont(Theme::iconFont(kHeaderIconSize));
        p.drawText(QRect(r.left(), r.top(), kHeaderIconSize, r.height()), Qt::AlignCenter, info_.icon);
        r.setLeft(r.left() + kHeaderIconSize + kInfoHeaderGap);
    }
    const QFont f = t.font(TextStyle::titleSmall);
    p.setFont(f);
    bool cut = false;
    const QStringList lines = labelLinesAt(labelWidth(width()), &cut);
    const qreal lineH = QFontMetricsF(f).height();
    // Centres the lines as one block: two lines of 17 around a centre of 30 start at 13.
    qreal y = r.center().y() - lines.size() * lineH / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(r.left(), y, r.width(), lineH),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineH;
    }
    if (TextAudit::enabled()) {
        const CommonCard* card = CommonCard::enclosing(this);
        TextAudit::report(p, r,
                          DrawnText{info_.label, cut ? lines.join(QLatin1Char(' ')) : info_.label, c,
                                    card ? card->look().background : QColor(), false});
    }
}

} // namespace qv
