/*
 * Paints one SVG avatar clipped to a circle, or a glyph in theme colours when the renderer holds
 * no valid picture. The id selects the asset to load, the size sets both the widget and the
 * painted square, and a change of either, or of the theme, schedules a repaint.
 */
#include "views/account/zentorra_avatar_image.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace qv {

namespace {
constexpr char16_t kPerson = 0xe7fd;
} // namespace

ZentorraAvatarImage::ZentorraAvatarImage(ViewContext& ctx, QString id, int size, QWidget* parent)
    : QWidget(parent), ctx_(ctx), size_(size), svg_(new QSvgRenderer(this)) {
    setFixedSize(size, size);
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
    setAvatarId(id);
}

void ZentorraAvatarImage::setAvatarId(const QString& id) {
    // An unchanged id is loaded again while the renderer is invalid, so a failed load can be
    // retried.
    if (id == id_ && svg_->isValid()) return;
    id_ = id;
    svg_->load(zentorraAvatarAsset(id));
    update();
}

void ZentorraAvatarImage::setAvatarSize(int size) {
    if (size == size_) return;
    size_ = size;
    setFixedSize(size, size);
    updateGeometry();
    update();
}

bool ZentorraAvatarImage::hasPicture() const {
    return svg_->isValid();
}

void ZentorraAvatarImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    QPainterPath circle;
    circle.addEllipse(box);
    p.setClipPath(circle);
    if (svg_->isValid()) {
        // Cover: the shorter side of the picture fills the square.
        const QSizeF pic = svg_->defaultSize().isEmpty() ? QSizeF(box.size()) : QSizeF(svg_->defaultSize());
        // A 100 by 200 picture in a 64 box becomes 64 by 128 and starts at y = 32 - 64 = -32, so
        // the clip cuts top and bottom equally.
        const QSizeF cover = pic.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        svg_->render(&p, QRectF(box.center() - QPointF(cover.width() / 2, cover.height() / 2), cover));
        return;
    }
    const Theme& t = ctx_.theme();
    p.fillRect(box, t.color(SchemeRole::primaryContainer));
    p.setFont(Theme::iconFont(size_ * 0.6));
    p.setPen(t.color(SchemeRole::onPrimaryContainer));
    p.drawText(box, Qt::AlignCenter, QString(QChar(kPerson)));
}

} // namespace qv
