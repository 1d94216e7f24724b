#pragma once

// Icons given as text: an image URL (raster or SVG) fetched once through the process-wide image cache and
// recorded in the icon history on its first download, or an inline base64 image. Anything that cannot be
// fetched or drawn shows the placeholder glyph.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QSvgRenderer;

namespace qv {

class FileCache;
class FileStream;
class ViewContext;
struct CachedFile;

// Bytes of an inline image are capped like downloads; decoded images may not exceed this many pixels.
inline constexpr qint64 kMaxIconBytes = 1024 * 1024;
inline constexpr qint64 kMaxIconPixels = 4096LL * 4096;

// The bytes after "base64," when they are non-empty, valid base64 and within the byte cap; none otherwise.
std::optional<QByteArray> getBase64(const QString& source);
// Whether a URL names an SVG file (ends with ".svg", case-sensitive).
inline bool isSvg(const QString& url) {
    return url.endsWith(QLatin1String(".svg"));
}
// Decodes a raster image within the pixel cap; a null image when the bytes are no image or too large.
// Without vectorFormats, SVG bytes are no image either (the SVG renderer alone draws them there).
QImage decodeIcon(const QByteArray& bytes, bool vectorFormats = true);

// Paints the placeholder glyph centred in rect at the given pixel size.
void paintIconPlaceholder(QPainter& p, const QRectF& rect, qreal size, const QColor& color);

// A file drawn as a vector image (svg) or a raster image, fitted into the widget; the placeholder when it
// cannot be drawn.
class CommonImage : public QWidget {
    Q_OBJECT
public:
    CommonImage(ViewContext& ctx, QWidget* parent = nullptr);
    ~CommonImage() override;
    void setFile(const QString& path, bool svg);
    void setImage(const QImage& image);
    void clear();
    bool hasImage() const { return !image_.isNull() || renderer_; }
    bool isVector() const { return bool(renderer_); }
    void setPlaceholderSize(int px);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    QImage image_;
    std::unique_ptr<QSvgRenderer> renderer_;
    int placeholderSize_ = 24;
};

// Loads a URL through the image cache: the placeholder until a file arrives, then the file; a first download
// is recorded in the icon history.
class ImageCacheWidget : public QWidget {
    Q_OBJECT
public:
    ImageCacheWidget(ViewContext& ctx, const QString& url, QWidget* parent = nullptr);
    ~ImageCacheWidget() override;
    // Starts a new load when the text differs from the current URL.
    void setUrl(const QString& url);
    const QString& url() const { return url_; }
    // The file shown, none while loading or after a failure.
    const std::optional<QString>& currentFile() const { return file_; }
    CommonImage* image() const { return image_; }
    void setPlaceholderSize(int px);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void load();
    ViewContext& ctx_;
    QString url_;
    std::optional<QString> file_;
    QPointer<FileStream> stream_;
    CommonImage* image_;
};

// An icon from a text source: empty gives the placeholder, an inline base64 image draws its bytes, anything
// else is a URL for the image cache. The placeholder takes the icon size; an image fills the widget.
class CommonTargetIcon : public QWidget {
    Q_OBJECT
public:
    CommonTargetIcon(ViewContext& ctx, const QString& source, int iconSize = 24, QWidget* parent = nullptr);
    void setSource(const QString& source);
    const QString& source() const { return source_; }
    void setIconSize(int px);
    // The cache loader when the source is a URL.
    ImageCacheWidget* cacheWidget() const { return cached_; }
    // The drawn image (the cache loader's for a URL).
    CommonImage* image() const;
    QSize sizeHint() const override { return {iconSize_, iconSize_}; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    ViewContext& ctx_;
    QString source_;
    int iconSize_;
    CommonImage* inline_ = nullptr;
    ImageCacheWidget* cached_ = nullptr;
};

} // namespace qv
