/*
 * Shows one message at a time in a painted rounded box and hides it again by a timer. showText()
 * drives it: it stores the text, has the layout ask for a new height and starts the countdown.
 * heightForWidth() and box() must use the same margins and padding, since the first reserves the
 * room that the second and paintEvent() fill.
 */
#include "views/service/zentorra_message_bar.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QTextLayout>

namespace qv {

namespace {
constexpr int kMargin = 16;
constexpr int kPadX = 16;
constexpr int kPadY = 14;
constexpr int kMaxWidth = 560;
} // namespace

ZentorraMessageBar::ZentorraMessageBar(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), hide_(ctx.clock()) {
    setObjectName(QStringLiteral("ztMessageBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
    hide();
}

void ZentorraMessageBar::showText(const QString& text) {
    // Stopping the timer first keeps the previous message's countdown from cutting the new one
    // short. An empty text therefore just clears the bar.
    hide_.stop();
    hide();
    text_ = text;
    if (text.isEmpty()) return;
    updateGeometry();
    show();
    hide_.start(kShowMs, [this] { hide(); });
}

int ZentorraMessageBar::boxWidth(int w) const {
    // A row 400 wide gives a box of 368, one 700 wide is capped at 560, and one 20 wide gives 0
    // instead of a negative width.
    return std::max(0, std::min(kMaxWidth, w - 2 * kMargin));
}

int ZentorraMessageBar::heightForWidth(int w) const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::bodyMedium));
    // The 10'000 is merely a height generous enough for wrapping; the width limits the text, at
    // least 1 even in a very narrow row.
    const QRect text =
        fm.boundingRect(QRect(0, 0, std::max(1, boxWidth(w) - 2 * kPadX), 10'000), Qt::TextWordWrap, text_);
    return kMargin / 2 + text.height() + 2 * kPadY + kMargin;
}

int ZentorraMessageBar::oneLineHeight() const {
    return kMargin / 2 + QFontMetrics(ctx_.theme().font(TextStyle::bodyMedium)).height() + 2 * kPadY +
           kMargin;
}

QSize ZentorraMessageBar::sizeHint() const {
    return {kMaxWidth + 2 * kMargin, heightForWidth(kMaxWidth + 2 * kMargin)};
}

QRect ZentorraMessageBar::box() const {
    const int w = boxWidth(width());
    // Undoes the sum in heightForWidth(): text 20 high gives a row of 8 + 20 + 28 + 16 = 72, and
    // the box is 72 - 8 - 16 = 48, the text plus its padding.
    return QRect((width() - w) / 2, kMargin / 2, w, std::max(0, height() - kMargin / 2 - kMargin));
}

void ZentorraMessageBar::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.color(SchemeRole::inverseSurface));
    const QRect b = box();
    p.drawRoundedRect(QRectF(b), 8, 8);
    p.setPen(t.color(SchemeRole::onInverseSurface));
    p.setFont(t.font(TextStyle::bodyMedium));
    p.drawText(b.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               text_);
}

} // namespace qv
