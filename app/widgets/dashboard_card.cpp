#include "widgets/dashboard_card.h"

#include "widgets/info_header.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QVBoxLayout>

#include <cmath>

namespace qv {

qreal getWidgetHeight(const Theme& theme, int units) {
    return std::max<qreal>(0, units * (theme.ap(80) + theme.mAp(14)) - theme.mAp(14));
}

DashboardCard::DashboardCard(ViewContext& ctx, int units, QWidget* parent)
    : CommonCard(ctx, CommonCardType::plain, parent), ctx_(ctx), units_(units) {
    QSizePolicy sp(QSizePolicy::Preferred, units_ ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    sp.setHeightForWidth(units_ == 0);
    setSizePolicy(sp);
    // Until a card asks for a content column, an empty one keeps the header at the top; it lets every press
    // through to the card, which paints its content itself.
    auto* spacer = new QWidget;
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    setChild(spacer);
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        // The header's padding is taken when it is made.
        if (header()) setInfo(Info{title_, glyph_});
        updateMargins();
        updateGeometry();
    });
}

void DashboardCard::setHeader(QString glyph, QString title) {
    title_ = std::move(title);
    glyph_ = std::move(glyph);
    const Info info{title_, glyph_};
    if (header()) {
        header()->setInfo(info);
    } else {
        setInfo(info);
    }
    updateMargins();
    updateGeometry();
}

void DashboardCard::setPressable(bool pressable) {
    if (pressable) {
        setOnPressed([this] { emit pressed(); });
    } else {
        setOnPressed({});
    }
    setCursor(pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

int DashboardCard::headerHeight() const {
    // A title that does not fit one line takes two at the card's width.
    return header() ? header()->heightForWidth(width()) : 0;
}

void DashboardCard::resizeEvent(QResizeEvent* e) {
    CommonCard::resizeEvent(e);
    updateMargins();
}

QMargins DashboardCard::contentMargins() const {
    const QMargins pad = baseInfoEdgeInsets(ctx_.theme());
    const int top = headerHeight();
    return QMargins(pad.left(), top ? top : pad.top(), pad.right(), pad.bottom()) + bodyExtra_;
}

void DashboardCard::setBodyMarginsDelta(QMargins delta) {
    bodyExtra_ = delta;
    updateMargins();
}

QVBoxLayout* DashboardCard::body() {
    if (!body_) {
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("cardContent"));
        body_ = new QVBoxLayout(content_);
        body_->setSpacing(0);
        setChild(content_);
        updateMargins();
    }
    return body_;
}

void DashboardCard::updateMargins() {
    if (!body_) return;
    QMargins m = contentMargins();
    m.setTop(m.top() - headerHeight());
    body_->setContentsMargins(m);
}

QSize DashboardCard::sizeHint() const {
    if (units_) return {160, int(std::round(getWidgetHeight(ctx_.theme(), units_)))};
    return {160, heightForWidth(160)};
}

QSize DashboardCard::minimumSizeHint() const {
    if (units_) return {0, sizeHint().height()};
    // The content's height depends on the width it gets; at a guessed width it would hold the card taller.
    return {0, 0};
}

int DashboardCard::heightForWidth(int w) const {
    if (units_) return sizeHint().height();
    const int top = headerHeight();
    if (!body_) return contentMargins().top() + contentMargins().bottom();
    return top +
           (body_->hasHeightForWidth() ? body_->totalHeightForWidth(w) : body_->totalSizeHint().height());
}

} // namespace qv
