#include "zentorra/ui/zentorra_message_bar.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace qv {

namespace {
constexpr int kMargin = 16;
constexpr int kPadX = 16;
constexpr int kPadY = 14;
constexpr int kMaxWidth = 560;
} // namespace

ZentorraMessageBar::ZentorraMessageBar(ViewContext& ctx, QWidget* page)
    : QWidget(page), ctx_(ctx), hide_(ctx.clock()) {
    setObjectName(QStringLiteral("ztMessageBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    page->installEventFilter(this);
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
    hide();
}

void ZentorraMessageBar::showText(const QString& text) {
    hide_.stop();
    hide();
    text_ = text;
    if (text.isEmpty()) return;
    place();
    show();
    raise();
    hide_.start(kShowMs, [this] { hide(); });
}

void ZentorraMessageBar::place() {
    QWidget* page = parentWidget();
    if (!page) return;
    const Theme& t = ctx_.theme();
    const int w = std::min(kMaxWidth, page->width() - 2 * kMargin);
    const QFontMetrics fm(t.font(TextStyle::bodyMedium));
    const QRect textBox = fm.boundingRect(QRect(0, 0, w - 2 * kPadX, 10'000), Qt::TextWordWrap, text_);
    const int h = textBox.height() + 2 * kPadY;
    setGeometry((page->width() - w) / 2, page->height() - kMargin - h, w, h);
}

bool ZentorraMessageBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize && !isHidden()) place();
    return QWidget::eventFilter(watched, e);
}

void ZentorraMessageBar::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.color(SchemeRole::inverseSurface));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setPen(t.color(SchemeRole::onInverseSurface));
    p.setFont(t.font(TextStyle::bodyMedium));
    p.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
}

} // namespace qv
