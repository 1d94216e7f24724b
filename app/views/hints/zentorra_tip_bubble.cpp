/*
 * Paints a one-row tip: an icon, wrapped text and a dismiss button on a rounded container. The
 * text gets the width that the icon and button leave, and its wrapped height decides the bubble's
 * height, so measuring and painting share textRect and tipTextHeight. A press on the button just
 * runs the callback; the bubble does not hide itself.
 */
#include "l10n/app_localizations.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

namespace qv {

namespace {

constexpr int kTipPadX = 12, kTipPadY = 8, kTipIcon = 18, kTipGap = 8;
constexpr qreal kTipLine = 1.35;
constexpr char16_t kTipBulb = 0xe0f0;

// The wrapped text at a width: its height, drawn when a painter is given.
qreal tipTextHeight(const QString& text, const QFont& font, qreal width, QPainter* p = nullptr,
                    QPointF at = {}) {
    return zentorraTextHeight(text, font, width, kTipLine, p, at);
}

} // namespace

ZentorraConnectTipBubble::ZentorraConnectTipBubble(ViewContext& ctx, std::function<void()> onDismiss,
                                                   QWidget* parent)
    : QWidget(parent), ctx_(ctx), gotIt_(new CommonButton(ctx, CommonButton::Kind::text, {}, this)) {
    setObjectName(QStringLiteral("connectTipBubble"));
    gotIt_->setObjectName(QStringLiteral("connectTipGotIt"));
    gotIt_->setCompact(true);
    gotIt_->setContentRole(SchemeRole::onPrimaryContainer);
    // An empty callback is allowed; the press then does nothing.
    connect(gotIt_, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and wrapped text could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    onRetranslate(ctx, this, [this] {
        gotIt_->setText(ctx_.l10n().ztGotIt());
        // A translated button label changes the width left for the text and so the height, hence
        // the new geometry request before the repaint.
        updateGeometry();
        update();
    });
}

// The theme's fall-backs give the accent colours when the scheme has no containers.
QColor ZentorraConnectTipBubble::container() const {
    return ctx_.theme().color(SchemeRole::primaryContainer);
}

QColor ZentorraConnectTipBubble::onContainer() const {
    return ctx_.theme().color(SchemeRole::onPrimaryContainer);
}

// Gives the text's left edge and width; the height stays 0 because callers measure it. At a width
// of 280 with a button of 60 the text runs from 38 to 200, so it is 162 wide. A bubble too narrow
// for text still gets a width of 1.
QRectF ZentorraConnectTipBubble::textRect(int w) const {
    const qreal left = kTipPadX + kTipIcon + kTipGap;
    const qreal right = w - kTipPadX - gotIt_->sizeHint().width() - kTipGap;
    return {left, qreal(kTipPadY), std::max<qreal>(1, right - left), 0};
}

int ZentorraConnectTipBubble::heightForWidth(int w) const {
    const qreal text = tipTextHeight(ctx_.l10n().ztTipConnectFirst(), ctx_.theme().font(TextStyle::bodySmall),
                                     textRect(w).width());
    // The tallest of the three parts sets the height: text 40, icon 18 and button 32 give 40 + 16
    // = 56. Rounding up keeps the last line inside.
    const qreal inner = std::max<qreal>({text, qreal(kTipIcon), qreal(gotIt_->sizeHint().height())});
    return int(std::ceil(inner + 2 * kTipPadY));
}

QSize ZentorraConnectTipBubble::sizeHint() const {
    return {280, heightForWidth(280)};
}

void ZentorraConnectTipBubble::resizeEvent(QResizeEvent*) {
    const QSize b = gotIt_->sizeHint();
    // The button reaches 4 into the right padding: at a width of 280 and a button of 60 it starts
    // at 212 and ends 8 before the edge.
    gotIt_->setGeometry(width() - kTipPadX + 4 - b.width(), (height() - b.height()) / 2, b.width(),
                        b.height());
}

void ZentorraConnectTipBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(container());
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    const QColor on = onContainer();
    p.setPen(on);
    p.setFont(Theme::iconFont(kTipIcon));
    p.drawText(QRectF(kTipPadX, (height() - kTipIcon) / 2.0, kTipIcon, kTipIcon), Qt::AlignCenter,
               QString(QChar(kTipBulb)));
    const QFont font = ctx_.theme().font(TextStyle::bodySmall);
    const QRectF box = textRect(width());
    // Measured once without a painter, as the height is needed to centre the text before it is
    // drawn.
    const qreal h = tipTextHeight(ctx_.l10n().ztTipConnectFirst(), font, box.width());
    tipTextHeight(ctx_.l10n().ztTipConnectFirst(), font, box.width(), &p,
                  QPointF(box.left(), (height() - h) / 2));
}

} // namespace qv
