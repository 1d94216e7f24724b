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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
    }
    void setLabel(const QString& l) {
        label_ = l;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(ctx_.theme().font(TextStyle::bodyLarge));
        return {int(fm.horizontalAdvance(label_)) + 32 + 16 + kIcon, int(std::ceil(fm.height())) + 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect().adjusted(16, 16, -16, -16);
        const QColor fg = palette().color(QPalette::WindowText);
        p.setPen(fg);
        p.setFont(Theme::iconFont(kIcon));
        const QRect iconRect(r.right() - kIcon + 1, r.top() + (r.height() - kIcon) / 2, kIcon, kIcon);
        p.drawText(iconRect, Qt::AlignCenter, icon_.isEmpty() ? icons::glyph(icons::arrowForward) : icon_);
        const QFont f = ctx_.theme().font(TextStyle::bodyLarge);
        p.setFont(f);
        const QRect text = r.adjusted(0, 0, -(kIcon + 16), 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(label_, Qt::ElideRight, std::max(0, text.width())));
    }

private:
    static constexpr int kIcon = 18;
    ViewContext& ctx_;
    QString label_, icon_;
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

} // namespace qv
