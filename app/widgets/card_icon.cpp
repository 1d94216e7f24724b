/*
 * Paints one glyph in the icon colour of the nearest enclosing CommonCard, which is looked up at
 * each paint, so the icon follows the card's state and a change of parent.
 */
#include "widgets/card_icon.h"

#include "widgets/card.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QPainter>

namespace qv {

CardIcon::CardIcon(ViewContext& ctx, QString glyph, qreal size, QWidget* parent)
    : QWidget(parent), ctx_(ctx), glyph_(std::move(glyph)), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CardIcon::setGlyph(const QString& glyph) {
    glyph_ = glyph;
    update();
}

QSize CardIcon::sizeHint() const {
    const int s = int(std::ceil(size_));
    return {s, s};
}

void CardIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CommonCard* card = CommonCard::enclosing(this);
    p.setPen(card ? card->look().icon : ctx_.theme().color(SchemeRole::onSurfaceVariant));
    p.setFont(Theme::iconFont(size_));
    p.drawText(rect(), Qt::AlignCenter, glyph_);
}

void CardIcon::changeEvent(QEvent* e) {
    // The card passes its look down through the palette, so this event is the cue to fetch the
    // icon colour again.
    if (e->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(e);
}

} // namespace qv
