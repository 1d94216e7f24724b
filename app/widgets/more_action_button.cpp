/*
 * Builds a pressable card around a custom-painted row with a label on the left and an icon or a
 * small text pill on the right. The outer widget only lays out the card and forwards label and
 * trailing text to the row, which holds them. Presses are handled by the card alone. A change of
 * text or font metrics makes the row report a new size hint, and its layout follows from that.
 */
#include "widgets/more_action_button.h"

#include "widgets/card.h"
#include "widgets/card_icon.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

class MoreActionButton::Row : public QWidget {
public:
    Row(ViewContext& ctx, QString label, QString icon, QWidget* parent)
        : QWidget(parent), ctx_(ctx), label_(std::move(label)), icon_(std::move(icon)) {
        // Lets the mouse through to the card underneath, which holds the press callback; otherwise
        // the row would cover it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The size hint is measured from theme fonts, so it goes stale when the metrics change.
        connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
    }
    void setLabel(const QString& l) {
        label_ = l;
        updateGeometry();
        update();
    }
    void setTrailingText(const QString& t) {
        if (t == trailing_) return;
        trailing_ = t;
        updateGeometry();
        update();
    }
    const QString& trailingText() const { return trailing_; }
    // The width adds 16 px of padding on both sides and a 16 px gap before the trailing part;
    // paintEvent uses the same numbers, so change them together.
    QSize sizeHint() const override {
        const QFontMetricsF fm(ctx_.theme().font(TextStyle::bodyLarge));
        return {int(fm.horizontalAdvance(label_)) + 32 + 16 + trailingWidth(),
                int(std::ceil(fm.height())) + 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect().adjusted(16, 16, -16, -16);
        const QColor fg = palette().color(QPalette::WindowText);
        const int trail = trailingWidth();
        if (trailing_.isEmpty()) {
            p.setPen(fg);
            p.setFont(Theme::iconFont(kIcon));
            // QRect::right() is the last pixel inside, hence the + 1: with right() at 115 the 18
            // px icon covers 98 to 115.
            const QRect iconRect(r.right() - kIcon + 1, r.top() + (r.height() - kIcon) / 2, kIcon, kIcon);
            p.drawText(iconRect, Qt::AlignCenter,
                       icon_.isEmpty() ? icons::glyph(icons::arrowForward) : icon_);
        } else {
            const Theme& t = ctx_.theme();
            const QFont small = t.font(TextStyle::bodySmall);
            // The pill is 6 px taller than the text line, and half its height as corner radius
            // gives fully round ends.
            const int h = int(std::ceil(t.lineHeight(TextStyle::bodySmall))) + 6;
            const QRect pill(r.right() - trail + 1, r.top() + (r.height() - h) / 2, trail, h);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(t.color(SchemeRole::surfaceContainerHighest));
            p.drawRoundedRect(QRectF(pill), h / 2.0, h / 2.0);
            p.setPen(t.color(SchemeRole::onSurface));
            p.setFont(small);
            p.drawText(pill, Qt::AlignCenter, trailing_);
            // Back to the label's colour, since the pill has changed the pen.
            p.setPen(fg);
        }
        const QFont f = ctx_.theme().font(TextStyle::bodyLarge);
        p.setFont(f);
        // Leaves out the trailing part and the gap, so a long label is elided before it can run
        // under them.
        const QRect text = r.adjusted(0, 0, -(trail + 16), 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(label_, Qt::ElideRight, std::max(0, text.width())));
    }

private:
    // Shared by sizeHint and paintEvent so that both reserve the same space. A text 10 px wide
    // gets the minimum of 32, one 40 px wide gets 56.
    int trailingWidth() const {
        if (trailing_.isEmpty()) return kIcon;
        const QFontMetrics fm(ctx_.theme().font(TextStyle::bodySmall));
        return std::max(32, fm.horizontalAdvance(trailing_) + 16);
    }
    static constexpr int kIcon = 18;
    ViewContext& ctx_;
    QString label_, icon_, trailing_;
};

MoreActionButton::MoreActionButton(ViewContext& ctx, QString label, std::function<void()> onPressed,
                                   QString trailingIcon, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 4, 16, 4);
    card_ = new CommonCard(ctx, CommonCardType::plain, this);
    card_->setObjectName(QStringLiteral("moreActionCard"));
    card_->setRadius(18);
    card_->setOnPressed(std::move(onPressed));
    row_ = new Row(ctx, std::move(label), std::move(trailingIcon), card_);
    card_->setChild(row_);
    outer->addWidget(card_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MoreActionButton::setLabel(const QString& label) {
    row_->setLabel(label);
}

void MoreActionButton::setTrailingText(const QString& text) {
    row_->setTrailingText(text);
}

QString MoreActionButton::trailingText() const {
    return row_->trailingText();
}

} // namespace qv
