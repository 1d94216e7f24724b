/*
 * Draws the mobile navigation bar by hand and turns clicks into itemChosen. setItems and setUnread
 * store what to show and ask for a repaint; painting, clicks and the tour's anchors all take their
 * geometry from destinationRect, so they agree on where an item lies. The bar does not change its
 * own selection: the highlight moves when its owner calls setItems with a new index.
 */
#include "pages/home_bottom_bar.h"

#include "views/hints/zentorra_tour.h"
#include "widgets/home_labels.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>

namespace qv {

HomeBottomBar::HomeBottomBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    // A repaint is enough for a new theme or language, because paintEvent reads colours, fonts and
    // labels afresh and nothing is cached.
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    onRetranslate(ctx, this, [this] { update(); });
}

void HomeBottomBar::setItems(const QList<NavigationItem>& items, int currentIndex) {
    if (items == items_ && currentIndex == current_) return;
    items_ = items;
    current_ = currentIndex;
    // The guided tour points at the icons of its pages' destinations.
    for (PageLabel label : zentorraTourNavLabels())
        zentorraTourMobileNavKey(label)->attach(this, [this, label] {
            // The index is looked up whenever the tour asks, so the anchor follows later changes
            // of items_. A label that is not in the bar gives an empty rectangle.
            const int i = navigationIndex(items_, label);
            return i < 0 ? QRect() : iconRect(i);
        });
    update();
}

void HomeBottomBar::setUnread(bool unread) {
    if (unread == unread_) return;
    unread_ = unread;
    update();
}

QRect HomeBottomBar::iconRect(int i) const {
    const QRect r = destinationRect(i);
    // Has to match the icon drawn in paintEvent: the pill spans y 12 to 44, its centre is 28, and
    // 28 - 12 gives the top of 16.
    return {r.center().x() - 12, 16, 24, 24};
}

QRect HomeBottomBar::destinationRect(int i) const {
    // At least 1, so that an empty bar does not divide by zero.
    const int n = std::max(1, int(items_.size()));
    const int w = width() / n;
    // The last destination takes the pixels lost in the division: with 5 items on 362 px each is
    // 72 wide, and the last starts at 288 and is 74 wide.
    return QRect(i * w, 0, i == n - 1 ? width() - i * w : w, height());
}

void HomeBottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    // Elevation 3 over the page: a soft line of shadow along the top edge.
    p.fillRect(rect(), t.color(SchemeRole::surfaceContainer));
    QLinearGradient shade(0, 0, 0, 3);
    shade.setColorAt(0, withAlpha(t.color(SchemeRole::shadow), 28));
    shade.setColorAt(1, withAlpha(t.color(SchemeRole::shadow), 0));
    p.fillRect(QRect(0, 0, width(), 3), shade);
    const QFont labelFont = t.font(TextStyle::labelMedium);
    const QFontMetrics fm(labelFont);
    for (int i = 0; i < int(items_.size()); ++i) {
        const NavigationItem& item = items_[i];
        const QRect r = destinationRect(i);
        const bool selected = i == current_;
        const QRectF pill(r.center().x() - 32 + 0.5, 12, 64, 32);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.color(SchemeRole::secondaryContainer));
            p.drawRoundedRect(pill, 16, 16);
        }
        const QRectF icon(pill.center().x() - 12, pill.center().y() - 12, 24, 24);
        paintNavigationIcon(p, item.icon, icon,
                            selected ? t.color(SchemeRole::onSecondaryContainer)
                                     : t.color(SchemeRole::onSurfaceVariant));
        // The support dot is drawn whenever that item is in the bar, while the tools dot depends
        // on unread_.
        if (item.label == PageLabel::support)
            paintNavigationDot(p, QPointF(icon.right() - 1, icon.top() + 2), 7,
                               QColor::fromRgb(kNavigationSupportDot));
        if (item.label == PageLabel::tools && unread_)
            paintNavigationDot(p, QPointF(icon.right() - 1, icon.top() + 2), 8,
                               QColor::fromRgba(kNavigationUnreadDot));
        p.setFont(labelFont);
        p.setPen(selected ? t.color(SchemeRole::onSurface) : t.color(SchemeRole::onSurfaceVariant));
        // The pill ends at y 44, so the label starts at 48. It keeps 2 px free on both sides and
        // is cut with an ellipsis when the name is wider.
        const QRect text(r.left() + 2, int(pill.bottom()) + 4, r.width() - 4, fm.height());
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(zentorraNavLabel(item.label, false), Qt::ElideRight, text.width()));
    }
}

void HomeBottomBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    for (int i = 0; i < int(items_.size()); ++i)
        if (destinationRect(i).contains(e->position().toPoint())) {
            // The release position decides, not the press. The loop ends right after the signal,
            // because a receiver may call setItems and replace items_ while it is being walked.
            emit itemChosen(items_[i].label);
            return;
        }
}

} // namespace qv
