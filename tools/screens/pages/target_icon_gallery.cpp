// Target icons: the placeholder at the icon sizes of the views, inline images and a vector file.

#include "widgets/screen_gallery.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QBuffer>
#include <QGridLayout>
#include <QPainter>

namespace target_icon_gallery {

using namespace qv;

// Shows icon widgets in a grid: a row with an empty source, a row from pictures drawn in memory,
// and a row with a vector resource and a source that yields no image. The helper paints a disc
// with a bar, encodes it as PNG and returns a data URI, which the constructor passes to the icon
// as its source string.
QString inlineIcon(QColor colour) {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(20, 28, 24, 8));
    // Painting ends before the image is encoded, so no painter is active on it while it is read.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

class TargetIconGallery : public QWidget {
public:
    explicit TargetIconGallery(ViewContext& ctx) : ctx_(ctx) {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(20);
        int col = 0;
        // The box sizes of the override editors and of a group header.
        for (int size : {28, 32, 40}) {
            // The icon is 4 smaller than its box: 24 in 28, 28 in 32, 36 in 40.
            auto* icon = new CommonTargetIcon(ctx, QString(), size - 4, this);
            icon->setFixedSize(size, size);
            grid->addWidget(icon, 0, col++, Qt::AlignCenter);
        }
        col = 0;
        for (const QColor& c : {QColor(0x1e88e5), QColor(0x43a047), QColor(0xe53935)}) {
            auto* icon = new CommonTargetIcon(ctx, inlineIcon(c), 28, this);
            icon->setFixedSize(32, 32);
            grid->addWidget(icon, 1, col++, Qt::AlignCenter);
        }
        auto* vector = new CommonImage(ctx, this);
        vector->setFile(QStringLiteral(":/assets/images/empty/proxy.svg"), true);
        vector->setFixedSize(64, 64);
        grid->addWidget(vector, 2, 0, Qt::AlignCenter);
        // Four base64 characters carry three bytes, fewer than the eight of a PNG signature, so
        // this can't decode to an image.
        auto* refused = new CommonTargetIcon(ctx, QStringLiteral("data:image/png;base64,AAAA"), 28, this);
        refused->setFixedSize(32, 32);
        grid->addWidget(refused, 2, 1, Qt::AlignCenter);
        // Column 3 and row 3 stay empty and take the spare space, which keeps the icons together
        // at the top left.
        grid->setColumnStretch(3, 1);
        grid->setRowStretch(3, 1);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
    }

private:
    ViewContext& ctx_;
};

ScreenRegistration reg(QStringLiteral("target_icons"),
                       [](ScreenFrame& f) { return new TargetIconGallery(f.ctx); });

} // namespace target_icon_gallery
