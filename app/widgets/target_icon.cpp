/*
 * Turns icon text into a drawing through nested widgets. CommonTargetIcon sorts the source and
 * keeps one child: a CommonImage for inline bytes or an empty source, else an ImageCacheWidget,
 * whose stream hands a file path to a CommonImage of its own. Byte and pixel limits are checked
 * before decoding. A file or image that fails them leaves CommonImage with neither renderer nor
 * image, the state it paints as the placeholder. Files arrive by signal, so a new load first
 * deletes the stream of the old one.
 */
#include "widgets/target_icon.h"

#include "corelink/file_cache.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace qv {

namespace {

// The "Icons" face here is the Material icon font, whose 0xE900 is a zoom glyph; its image glyph stands in.
constexpr char16_t kPlaceholderGlyph = 0xe3f4;

// The largest centred rectangle with the proportions of size: 200x100 in a 24x24 box gives 24x12,
// starting 6 below the top. An empty size has no proportions to keep and takes the whole box.
QRectF fittedRect(const QSizeF& size, const QRectF& box) {
    if (size.isEmpty()) return box;
    const QSizeF s = size.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
}

} // namespace

// The 7 skipped characters are the marker itself, so "data:image/png;base64,QUJD" followed by a
// line break and more text yields the three bytes "ABC". The size limit is exact for a full icon:
// 1048576 bytes encode to 349526 groups of four, 1398104 characters.
std::optional<QByteArray> getBase64(const QString& source) {
    const qsizetype at = source.indexOf(QLatin1String("base64,"));
    if (at < 0) return std::nullopt;
    // The data runs to the end of its line: what follows a line break is other text, not part of the icon.
    QStringView data = QStringView(source).mid(at + 7);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') {
            data = data.left(i);
            break;
        }
    }
    data = data.trimmed();
    // Base64 grows by a third: anything longer cannot decode within the cap.
    if (data.isEmpty() || data.size() > kMaxIconBytes / 3 * 4 + 4) return std::nullopt;
    // Aborting on errors refuses the whole text at a bad character; the default would skip it and
    // return damaged bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

QImage decodeIcon(const QByteArray& bytes, bool vectorFormats) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The decoder's own cap too, for formats whose header understates what they allocate.
    reader.setAllocationLimit(int(kMaxIconPixels * 4 / (1024 * 1024)) + 1);
    if (!vectorFormats && reader.format().startsWith("svg")) return {};
    // The size is asked for before the pixels are read, so an oversized image is refused without
    // being decoded, and so is one whose size the reader cannot tell. The product is taken in 64
    // bits because two large int sides would overflow.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxIconPixels) return {};
    return reader.read();
}

void paintIconPlaceholder(QPainter& p, const QRectF& rect, qreal size, const QColor& color) {
    p.save();
    p.setFont(Theme::iconFont(size));
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, QString(QChar(kPlaceholderGlyph)));
    p.restore();
}

// ---- image

CommonImage::CommonImage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    // The placeholder colour is looked up at paint time, so a repaint is enough to follow a theme
    // change.
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Defined here, where QSvgRenderer is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CommonImage::~CommonImage() = default;

void CommonImage::clear() {
    image_ = {};
    renderer_.reset();
    update();
}

void CommonImage::setImage(const QImage& image) {
    // Painting prefers the renderer, so an old vector left here would hide the new image.
    renderer_.reset();
    image_ = image;
    update();
}

void CommonImage::setFile(const QString& path, bool svg) {
    // Clearing first means that each early return or failed decode below ends at the placeholder,
    // not at the previous icon.
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxIconBytes) return;
    const QByteArray bytes = f.readAll();
    if (svg) {
        auto r = std::make_unique<QSvgRenderer>(bytes);
        if (r->isValid()) renderer_ = std::move(r);
    } else {
        image_ = decodeIcon(bytes);
    }
    update();
}

void CommonImage::setPlaceholderSize(int px) {
    placeholderSize_ = px;
    update();
}

void CommonImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    if (renderer_) {
        renderer_->render(&p, fittedRect(renderer_->defaultSize(), box));
    } else if (!image_.isNull()) {
        p.drawImage(fittedRect(image_.size(), box), image_);
    } else {
        paintIconPlaceholder(p, box, placeholderSize_, ctx_.theme().color(SchemeRole::onSurfaceVariant));
    }
}

// ---- cache loader

ImageCacheWidget::ImageCacheWidget(ViewContext& ctx, const QString& url, QWidget* parent)
    : QWidget(parent), ctx_(ctx), url_(url), image_(new CommonImage(ctx, this)) {
    load();
}

ImageCacheWidget::~ImageCacheWidget() {
    // The QPointer is null once the stream has deleted itself, and deleting null does nothing.
    delete stream_.data();
}

void ImageCacheWidget::setUrl(const QString& url) {
    // Setting the same URL again does not restart its load, even after a failure.
    if (url == url_) return;
    url_ = url;
    load();
}

void ImageCacheWidget::load() {
    file_.reset();
    image_->clear();
    // Deleting the old stream drops its connections, so a late file for the previous URL cannot
    // replace the new one.
    delete stream_.data();
    if (url_.isEmpty()) return;
    FileStream* stream = FileCache::defaultInstance().getFileStreamV2(
        url_, [host = &ctx_.elements(), url = url_] { host->recordIcon(url); }, this);
    stream_ = stream;
    // Both signals are connected before start() so that nothing emitted during it is lost. Whether
    // to draw as SVG is settled by the URL, not by the path of the file that arrives.
    connect(stream, &FileStream::file, this, [this, svg = isSvg(url_)](const CachedFile& f) {
        file_ = f.path;
        image_->setFile(f.path, svg);
    });
    // Deletion is deferred because the stream is still emitting closed at this point.
    connect(stream, &FileStream::closed, stream, &QObject::deleteLater);
    stream->start();
}

void ImageCacheWidget::setPlaceholderSize(int px) {
    image_->setPlaceholderSize(px);
}

QSize ImageCacheWidget::sizeHint() const {
    return {24, 24};
}

void ImageCacheWidget::resizeEvent(QResizeEvent*) {
    image_->setGeometry(rect());
}

// ---- target icon

CommonTargetIcon::CommonTargetIcon(ViewContext& ctx, const QString& source, int iconSize, QWidget* parent)
    : QWidget(parent), ctx_(ctx), iconSize_(iconSize) {
    setSource(source);
}

void CommonTargetIcon::setSource(const QString& source) {
    // The check for a child lets the constructor's first call through: an empty source equals the
    // initial source_, yet no widget exists.
    if (source == source_ && (inline_ || cached_)) return;
    source_ = source;
    delete inline_;
    inline_ = nullptr;
    // Text whose base64 part is refused goes on to the branches below and is treated as a URL.
    if (const auto bytes = source.isEmpty() ? std::nullopt : getBase64(source)) {
        delete cached_;
        cached_ = nullptr;
        inline_ = new CommonImage(ctx_, this);
        inline_->setImage(decodeIcon(*bytes));
    } else if (source.isEmpty()) {
        delete cached_;
        cached_ = nullptr;
        inline_ = new CommonImage(ctx_, this); // shows the placeholder
    } else if (cached_) {
        cached_->setUrl(source);
    } else {
        cached_ = new ImageCacheWidget(ctx_, source, this);
    }
    // A new child starts with its own default placeholder size and no geometry, and no resize
    // event is due for it, so both are applied by hand. It also needs show(), since a child added
    // to a visible parent stays hidden.
    setIconSize(iconSize_);
    resizeEvent(nullptr);
    if (inline_) inline_->show();
    if (cached_) cached_->show();
}

void CommonTargetIcon::setIconSize(int px) {
    iconSize_ = px;
    if (inline_) inline_->setPlaceholderSize(px);
    if (cached_) cached_->setPlaceholderSize(px);
    updateGeometry();
}

// The result belongs to the current source: setSource may delete it, so ask again after each
// change.
CommonImage* CommonTargetIcon::image() const {
    return cached_ ? cached_->image() : inline_;
}

void CommonTargetIcon::resizeEvent(QResizeEvent*) {
    if (inline_) inline_->setGeometry(rect());
    if (cached_) cached_->setGeometry(rect());
}

} // namespace qv
