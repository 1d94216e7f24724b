#pragma once
// Layer: gui.

// Small effects and builders: switchers that animate between an old and a new child, press and drag
// feedback, the turning expand chevron, a removal animation started by the caller, the morphing star of the
// loading indicator, a once-a-minute tick, emoji-aware text, text with a tooltip only when cut, a corner
// float layout and a greyscale mask for disabled content.

#include "common/clock.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ViewContext;
enum class TextStyle;
enum class SchemeRole;

// The rounded-star outline: `points` points (fractional counts blend the neighbouring whole ones) whose
// valleys lie at innerRatio of the outer radius, tips and valleys rounded by 0 (sharp) .. 1 (round), turned
// by rotation (radians, the first tip up when 0) and stretched toward the box's aspect ratio by squash.
struct StarShape {
    double points = 5;
    double innerRatio = 0.8;
    double pointRounding = 0;
    double valleyRounding = 0;
    double rotation = 0;
    double squash = 0;
};
QPainterPath roundedStarPath(const StarShape& shape, const QRectF& box);

// Draws its widget's picture scaled about the centre, moved sideways and faded. Neutral values draw the
// widget unchanged.
class TransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TransformEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    void setScale(qreal s);
    void setOpacity(qreal o);
    void setOffsetX(qreal dx);
    qreal scale() const { return scale_; }
    qreal opacity() const { return opacity_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal scale_ = 1, opacity_ = 1, dx_ = 0;
};

// Each of red, green and blue becomes 0.2126 R + 0.7152 G + 0.0722 B + 30 (capped at 255); alpha stays.
QImage greyscaleLightened(const QImage& image);

class GreyscaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GreyscaleEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

protected:
    void draw(QPainter* painter) override;
};

// A box that shows one child and animates (300 ms) from the previous child to the next when the child is
// replaced. Children are placed at the alignment (at their size hint, or filling the box in a direction
// where they expand). The old child is deleted when it is replaced.
class SwitchBox : public QWidget {
    Q_OBJECT
public:
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    bool isSwitching() const { return anim_.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    SwitchBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent);
    // Paints the outgoing and incoming pictures at progress t (0..1).
    virtual void paintSwitch(QPainter& p, double t) = 0;
    // Draws a picture at its place, scaled about its centre and turned (radians) with an opacity.
    void drawPicture(QPainter& p, const QPixmap& pix, const QRect& at, qreal opacity, qreal scale = 1,
                     qreal turn = 0) const;

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

    ViewContext& ctx_;
    QPixmap outgoing_, incoming_;
    QRect outgoingAt_, incomingAt_;

private:
    QRect placeFor(QWidget* w) const;
    void finish();

    Qt::Alignment alignment_;
    QPointer<QWidget> child_;
    QVariantAnimation anim_;
};

// Cross-fade: the incoming child on ease-out, the outgoing one on ease-in.
class FadeBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeBox(ViewContext& ctx, QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

// Fade-through: the outgoing child fades out in the first 30 %, then the incoming one fades in while it
// grows from 92 % to full size.
class FadeThroughBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeThroughBox(ViewContext& ctx, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                            QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

// The incoming child grows from nothing, fades in from 0.6 and turns its last fifth of a turn (ease-out-
// back); the outgoing one does the reverse (ease-in-back).
class FadeRotationScaleBox : public SwitchBox {
    Q_OBJECT
public:
    explicit FadeRotationScaleBox(ViewContext& ctx, Qt::Alignment alignment = Qt::AlignCenter,
                                  QWidget* parent = nullptr);

protected:
    void paintSwitch(QPainter& p, double t) override;
};

// Shrinks its child to 95 % while a long press is held (200 ms, ease-out) and reports the long press.
class EffectGestureDetector : public QWidget {
    Q_OBJECT
public:
    EffectGestureDetector(ViewContext& ctx, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    qreal scale() const;
    QSize sizeHint() const override;

signals:
    void longPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void animateTo(qreal scale);

    QWidget* child_;
    TransformEffect* effect_;
    QVariantAnimation anim_;
    QTimer hold_;
    bool held_ = false;
};

// A downward chevron that turns half a turn (200 ms, legacy curve) while expanded.
class CommonExpandIcon : public QWidget {
    Q_OBJECT
public:
    CommonExpandIcon(ViewContext& ctx, bool expanded, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // The turn in parts of a full turn: 0 collapsed, 0.5 expanded.
    qreal turns() const { return turns_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    bool expanded_;
    qreal turns_;
    QVariantAnimation anim_;
};

// Tells the widgets below it whether they are being drawn as the drag copy of a reorderable list.
class ProxyDecoratorProvider : public QWidget {
    Q_OBJECT
public:
    ProxyDecoratorProvider(bool flag, QWidget* child, QWidget* parent = nullptr);
    bool flag() const { return flag_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    // The flag of the nearest provider above w (w included), none without one.
    static std::optional<bool> of(const QWidget* w);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    bool flag_;
    QWidget* child_;
};

// The drag copy of a reorderable list's item: wrapped in a provider whose flag is true, and scaled from 1 to
// 1.02 as the drag animation (0..1) runs, through ease-in-out.
ProxyDecoratorProvider* commonProxyDecorator(QWidget* item, QVariantAnimation* drag,
                                             QWidget* parent = nullptr);

// Plays a removal animation (400 ms) when dismiss is set, then reports dismissed() if it still exists.
class ExternalDismissible : public QWidget {
    Q_OBJECT
public:
    enum class Effect { normal, resize };
    ExternalDismissible(ViewContext& ctx, QWidget* child, Effect effect = Effect::normal,
                        bool dismiss = false, QWidget* parent = nullptr);
    // Starts the animation when the flag turns true; a start while it runs is ignored.
    void setDismiss(bool dismiss);
    bool isDismissing() const { return anim_.state() == QAbstractAnimation::Running; }
    // While true, the list that holds it must keep it (scrolled out of view or not).
    bool keepAlive() const { return keepAlive_; }
    // The visible share of the child's height, 1 at rest.
    qreal heightFactor() const { return heightFactor_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dismissed();
    void keepAliveChanged(bool keep);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start();
    void applyProgress(qreal t);
    void placeChild();

    QWidget* child_;
    Effect effect_;
    bool dismiss_ = false;
    bool keepAlive_ = false;
    qreal heightFactor_ = 1, slide_ = 0;
    int fullHeight_ = -1; // the height when the animation started
    TransformEffect* fade_ = nullptr;
    QVariantAnimation anim_;
};

// The loading indicator: a primary-coloured rounded star that turns once every 3 s while its number of
// points swings from 3 to 9 and back (1 s each way, ease-in-out). Square: the smaller side of its box, its
// width when only that is given, 32 when nothing is.
class CommonCircleLoading : public QWidget {
    Q_OBJECT
public:
    explicit CommonCircleLoading(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    double points() const { return points_; }
    bool isRunning() const { return spin_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    ViewContext& ctx_;
    QVariantAnimation spin_, morph_;
    double turn_ = 0, points_ = 3;
};

// Calls build with a tick count that starts at 0 and grows by one every 60 s, while owner lives.
class TickBuilder : public QObject {
    Q_OBJECT
public:
    TickBuilder(ViewContext& ctx, QObject* owner, std::function<void(int tick)> build);
    int tick() const { return tick_; }

private:
    std::function<void(int)> build_;
    Timer timer_;
    int tick_ = 0;
};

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

// Text that shows a tooltip with the whole text (opened by a long press, above it) only while it does not
// fit in its width within maxLines.
class TooltipText : public QWidget {
    Q_OBJECT
public:
    TooltipText(ViewContext& ctx, const QString& text, TextStyle style, int maxLines = 1,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    bool isOverflowing() const { return overflow_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void measure();
    ViewContext& ctx_;
    QString text_;
    TextStyle style_;
    int maxLines_;
    bool overflow_ = false;
    QTimer hold_;
};

// The child centred (filling where it expands) with the floating element at the bottom-right corner.
class FloatLayout : public QWidget {
    Q_OBJECT
public:
    FloatLayout(ViewContext& ctx, QWidget* floating, QWidget* child, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<QWidget> floating_, child_;
};

// A floating button with 16 px of margin on every side: the usual floating element of FloatLayout.
class FloatWrapper : public QWidget {
    Q_OBJECT
public:
    FloatWrapper(ViewContext& ctx, QWidget* child, QWidget* parent = nullptr);
};

// Draws its child in greyscale while disabled; the child stays the same widget, so its state survives.
class DisabledMask : public QWidget {
    Q_OBJECT
public:
    DisabledMask(ViewContext& ctx, QWidget* child, bool disabled = false, QWidget* parent = nullptr);
    void setMasked(bool disabled);
    bool isMasked() const { return masked_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* child_;
    bool masked_ = false;
};

} // namespace qv
