/*
 * Small pieces shared by the service pages: money texts, a themed label, a scroll area sized to
 * its content, blocking progress, a yes/no question and toasts. The label's setters each store one
 * value and let restyle() derive font and colour from the theme again. Progress and question are
 * built on the overlay and dialog widgets; the first lives as long as its object, the second is
 * awaited. The clearance functions return callables that work out a screen rectangle when called,
 * so they follow a widget that has moved or gone.
 */
#include "views/service/zentorra_shop_parts.h"

#include "providers/state/global_services.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/dialog.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QScrollBar>

#include <cmath>
#include <cstdlib>

namespace qv {

QString zentorraCentsText(qint64 cents) {
    // Integer arithmetic up to the text: no rounding of the smallest unit.
    const qint64 whole = cents / 100, part = std::abs(cents % 100);
    // Division truncates towards zero, so -1234 gives -12 and 34, and the number carries its own
    // minus. For -5 the whole part is 0 and would lose the sign, hence the extra one: "¥-0.05".
    const QString sign = cents < 0 && whole == 0 ? QStringLiteral("-") : QString();
    return QStringLiteral("¥") + sign + QString::number(whole) + QLatin1Char('.') +
           QStringLiteral("%1").arg(part, 2, 10, QLatin1Char('0'));
}

QString zentorraBalanceText(const std::optional<qint64>& cents) {
    // A missing amount stays distinct from zero, which reads "¥0.00".
    return cents ? zentorraCentsText(*cents) : QStringLiteral("—");
}

QFont zentorraFitFont(QFont font, const QString& text, qreal width) {
    const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide <= width || wide <= 0 || width <= 0) return font;
    // Text 200 wide at 20 px in a width of 150 scales by 0.75 to 15 px. Pixel sizes are rounded
    // down so that rounding does not widen the text again. The lower limits of 8 px and 6 pt win
    // over the fit, so a very long text can still be too wide.
    const qreal scale = width / wide;
    // pixelSize() is -1 for a font set in points, which is then scaled by its point size.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(8, int(std::floor(font.pixelSize() * scale))));
    else
        font.setPointSizeF(std::max(6.0, font.pointSizeF() * scale));
    return font;
}

ZentorraLabel::ZentorraLabel(ViewContext& ctx, TextStyle style, SchemeRole role, QString text,
                             QWidget* parent)
    : QLabel(parent), ctx_(ctx), style_(style), role_(role) {
    setTextFormat(Qt::PlainText);
    setText(text);
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
}

void ZentorraLabel::setWeight(int weight) {
    weight_ = weight;
    restyle();
}

void ZentorraLabel::setRole(SchemeRole role) {
    role_ = role;
    restyle();
}

void ZentorraLabel::setAlpha(qreal alpha) {
    alpha_ = alpha;
    restyle();
}

void ZentorraLabel::setIconSize(int px) {
    iconPx_ = px;
    restyle();
}

void ZentorraLabel::restyle() {
    const Theme& t = ctx_.theme();
    QFont f = iconPx_ > 0 ? Theme::iconFont(iconPx_) : t.font(style_);
    // An icon size selects the icon font and makes the weight have no effect.
    if (weight_ > 0 && iconPx_ == 0) f.setWeight(QFont::Weight(weight_));
    setFont(f);
    QColor c = t.color(role_);
    // The alpha multiplies the colour freshly read from the theme, so repeated calls do not fade
    // the label further.
    c.setAlphaF(c.alphaF() * alpha_);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    setPalette(pal);
}

ZentorraFitScroll::ZentorraFitScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The surface below shows through: the sheet's or the page's colour, whatever the theme.
    for (QWidget* w : {static_cast<QWidget*>(this), viewport(), content}) {
        w->setAutoFillBackground(false);
        QPalette pal = w->palette();
        // setWidget() switches the content's background filling on again, so the transparent
        // colours are what keep it see-through afterwards.
        pal.setColor(QPalette::Window, Qt::transparent);
        pal.setColor(QPalette::Base, Qt::transparent);
        w->setPalette(pal);
    }
    setWidget(content);
}

QSize ZentorraFitScroll::sizeHint() const {
    const QWidget* w = widget();
    if (!w) return QScrollArea::sizeHint();
    // Wrapped content needs a height that depends on the width it gets, so the present viewport
    // width is used, or the content's own hint while there is none.
    const int width = viewport()->width() > 0 ? viewport()->width() : w->sizeHint().width();
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return {w->sizeHint().width(), h};
}

namespace {
OverlayLayer::Options blockingOptions() {
    OverlayLayer::Options o = CommonDialog::dialogOptions();
    // The user cannot dismiss the layer; it goes when close() is called or the progress object is
    // destroyed.
    o.dismissible = false;
    o.blur = false;
    return o;
}
} // namespace

ZentorraBlockingProgress::ZentorraBlockingProgress(ViewContext& ctx, const QString& text) {
    OverlayHost* host = ctx.overlay();
    // Without an overlay host nothing is shown and layer_ stays null, which close() accepts.
    if (!host) return;
    auto* surface = new DialogSurface(ctx);
    surface->setObjectName(QStringLiteral("zentorraBlockingProgress"));
    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    auto* ring = new CommonCircleLoading(ctx);
    ring->setFixedSize(22, 22);
    row->addWidget(ring);
    auto* label = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurface, text);
    label->setObjectName(QStringLiteral("zentorraBlockingText"));
    row->addWidget(label, 1);
    auto* layer = new OverlayLayer(ctx, blockingOptions());
    layer->setObjectName(QStringLiteral("zentorraBlockingLayer"));
    layer->setContent(surface);
    layer_ = layer;
    auto opening = host->open(layer);
}

ZentorraBlockingProgress::~ZentorraBlockingProgress() {
    close();
}

void ZentorraBlockingProgress::close() {
    if (layer_) layer_->close();
    // Clearing the pointer makes a second close() do nothing, such as the destructor's after an
    // explicit call.
    layer_.clear();
}

QCoro::Task<bool> zentorraConfirm(ViewContext& ctx, QString title, QString message, QString cancel,
                                  QString confirm, QString objectName) {
    auto* text = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* no = new CommonButton(ctx, CommonButton::Kind::text, cancel);
    no->setObjectName(QStringLiteral("confirmNo"));
    auto* yes = new CommonButton(ctx, CommonButton::Kind::filled, confirm);
    yes->setObjectName(QStringLiteral("confirmYes"));
    auto* dialog = new CommonDialog(ctx, title, text, {no, yes});
    dialog->setObjectName(objectName);
    QObject::connect(no, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
    QObject::connect(yes, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(true)); });
    auto asking = CommonDialog::show<bool>(ctx, dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog that ends without an answer counts as a no; the confirm button is the one way to
    // get true.
    co_return answer.value_or(false);
}

void zentorraToast(ViewContext& ctx, const QString& text) {
    if (ctx.services()) ctx.services()->showNotifier(text);
}

void zentorraToast(ViewContext& ctx, const QString& text, const MessageClearance& clear) {
    if (ctx.services()) ctx.services()->showNotifierClearOf(text, clear);
}

MessageClearance zentorraClearOf(const QWidget* page, const QString& name) {
    return [page = QPointer<const QWidget>(page), name]() -> QRect {
        if (!page) return {};
        // Several widgets may share the name, so hidden ones are skipped. With no visible match,
        // or once the page is deleted, the rectangle is empty.
        for (const QWidget* w : page->findChildren<const QWidget*>(name))
            if (w->isVisible()) return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        return {};
    };
}

MessageClearance zentorraClearOf(const QWidget* widget, QRect part) {
    return [widget = QPointer<const QWidget>(widget), part]() -> QRect {
        if (!widget || !widget->isVisible()) return {};
        // part is in the widget's own coordinates and is clipped to it: a part 100 high starting
        // at 40 in a widget 100 high keeps 60.
        const QRect r = part & widget->rect();
        return QRect(widget->mapToGlobal(r.topLeft()), r.size());
    };
}

} // namespace qv
