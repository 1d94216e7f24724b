#pragma once

// Emoji-aware text: the runs of a text that draw in the emoji face, and a text element that draws them.

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <optional>

class QPainter;

namespace qv {

class ViewContext;
enum class TextStyle;
enum class SchemeRole;

// A run of text; emoji runs draw in the emoji face.
struct TextRun {
    QString text;
    bool emoji = false;
    bool operator==(const TextRun&) const = default;
};
// Splits text into runs of plain text and emoji sequences (presentation emoji, text-default emoji asked for
// as emoji, modifier, keycap, flag, tag and joiner sequences).
QList<TextRun> emojiRuns(const QString& text);
inline constexpr char kEmojiFamily[] = "Twemoji";
// The emoji runs of text as format ranges in the emoji face.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text);

// Lays text out at width; gives the height of the first maxLines lines (all when 0) and whether more
// followed.
struct LaidText {
    qreal height = 0;
    bool cut = false;
    int lines = 0;
};
LaidText layOutText(QTextLayout& layout, qreal width, int maxLines);
// The height of text in font at width, its first maxLines lines (all when 0), and its painting at topLeft
// in the painter's pen, the last line shown ended by an ellipsis when elide and more followed: what
// EmojiText draws, for painted rows.
qreal emojiTextHeight(const QString& text, const QFont& font, qreal width, int maxLines);
void paintEmojiText(QPainter& p, const QPointF& topLeft, const QString& text, const QFont& font, qreal width,
                    int maxLines, bool elide);

// Plain text in a text style whose emoji runs use the emoji face; at most maxLines lines (0: any), the rest
// clipped or, with ElideRight, ended by an ellipsis.
class EmojiText : public QWidget {
    Q_OBJECT
public:
    EmojiText(ViewContext& ctx, const QString& text, TextStyle style, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTextStyle(TextStyle style);
    // The text colour; on-surface when unset.
    void setColorRole(SchemeRole role);
    void setMaxLines(int lines);
    void setElideMode(Qt::TextElideMode mode);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    QString text_;
    TextStyle style_;
    std::optional<SchemeRole> color_;
    int maxLines_ = 0;
    Qt::TextElideMode elide_ = Qt::ElideNone;
};

} // namespace qv
