#pragma once

// The icon page of the group editor's sheet: a field for the icon URL with a live preview of the image, and
// the recorded icons that contain the typed text, from which one is picked. It stores nothing: the back
// button gives the field's text, a picked record its URL, and closing the sheet nothing.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QSvgRenderer;
class QStackedLayout;

namespace qv {

class FileStream;
class GroupEntryListView;
class ViewContext;

// The preview of the typed URL: opens its slot over the first 60 % of a 600 ms run, then fades and grows the
// image in with a slight overshoot; hiding runs the same path back, and the file goes when it reaches 0.
class IconPreview : public QWidget {
    Q_OBJECT
public:
    IconPreview(ViewContext& ctx, int side, QWidget* parent = nullptr);
    ~IconPreview() override;

    // A file shows it (svg: drawn as a vector image); none starts hiding the present one.
    void setValue(std::optional<QString> file, bool svg = false);
    const std::optional<QString>& file() const { return file_; }
    bool hasImage() const { return !image_.isNull() || renderer_; }
    bool isVector() const { return bool(renderer_); }
    qreal clock() const { return clock_; }
    qreal layoutFactor() const;
    qreal opacity() const;
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void runTo(qreal target);

    ViewContext& ctx_;
    int side_;
    std::optional<QString> file_;
    QImage image_;
    std::unique_ptr<QSvgRenderer> renderer_;
    QVariantAnimation anim_;
    qreal clock_ = 0;
};

class IconEditView : public QWidget {
    Q_OBJECT
public:
    IconEditView(ViewContext& ctx, std::optional<QString> icon, QWidget* parent = nullptr);
    ~IconEditView() override;

    QLineEdit* field() const { return field_; }
    IconPreview* preview() const { return preview_; }
    GroupEntryListView* records() const { return records_; }
    const QList<QString>& recordUrls() const { return urls_; }
    bool showsNoRecords() const;

    // Back: gives the field's text. Choosing a record gives its URL.
    void back();
    void choose(const QString& url);

private:
    void inputChanged();
    void realChange();
    void updateRecords();
    void loadPreview();
    void setRecords(QList<QString> urls);

    ViewContext& ctx_;
    QLineEdit* field_ = nullptr;
    IconPreview* preview_ = nullptr;
    GroupEntryListView* records_ = nullptr;
    QWidget* noRecords_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QList<QString> urls_;
    QPointer<FileStream> stream_;
    quint64 query_ = 0;
};

} // namespace qv
