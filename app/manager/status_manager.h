#pragma once

// In-app messages: any code below the window posts a short text; the texts queue first in, first out and
// show one at a time as a card in the top-leading corner, each for 3 s, floating above every page, sheet and
// dialog below the overlay top offset (clear of the title bar). Nothing under the card moves, and only the
// card itself takes presses: its shadow and padding let them through to what lies below. The user can swipe
// a card away; that shows the next one at once. A message about a value the user has just changed leaves it
// in sight: where the corner would hide it, the card takes the top-trailing corner, else the bottom-trailing
// one.

#include "base/clock.h"
#include "models/view_messages.h"
#include "providers/state/show_host.h"

#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace qv {

class StatusCard;
class StatusCardGrip;
class ViewContext;

class StatusManager : public QWidget {
    Q_OBJECT
public:
    explicit StatusManager(ViewContext& ctx, QWidget* parent = nullptr);
    ~StatusManager() override;

    // The rest of the window; it fills the manager, the card floats above it.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    // Where the shown card lies and takes presses, in the manager's coordinates (empty while none shows).
    QRect cardArea() const;

    // Queues a message and returns at once; clear is what it must leave in sight.
    void message(const QString& text, const std::optional<MessageAction>& action = std::nullopt,
                 const MessageClearance& clear = {});
    // Drops the message from the queue and, when it is the one shown, removes it now.
    void cancel(const QString& id);

    // What is shown: at most one message.
    const QList<CommonMessage>& shown() const { return shown_; }
    int queued() const { return int(queue_.size()); }
    // What the shown message must leave in sight, in the manager's coordinates; empty when nothing.
    QRect clearArea() const;

    // The nearest manager above w, or none.
    static StatusManager* of(const QWidget* w);

signals:
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void placeGrip();
    void process();
    void remove(const QString& id);
    void publish(QList<CommonMessage> next);
    void placeCard();

    ViewContext& ctx_;
    QPointer<QWidget> child_;
    StatusCard* card_ = nullptr;
    StatusCardGrip* grip_ = nullptr;
    QList<CommonMessage> shown_;
    QQueue<CommonMessage> queue_;
    QHash<QString, Clock::TimerId> timers_;
    QHash<QString, MessageClearance> clearances_; // by message id, while queued or shown
    bool busy_ = false;
};

// Posts a message through the manager above context; without one nothing happens.
void showNotifier(const QWidget* context, const QString& text,
                  const std::optional<MessageAction>& actionState = std::nullopt);

// The card of the shown message: fades through the previous one, follows a sideways drag and, dragged far
// enough, leaves and cancels its message. It paints only: its grip, a widget over the card's own rectangle,
// takes the presses and hands them on, so that the shadow and the padding around the card take none.
class StatusCard : public QWidget {
    Q_OBJECT
public:
    StatusCard(ViewContext& ctx, QWidget* parent);

    // The message to show (none hides the card once the outgoing one has faded).
    void setMessage(const std::optional<CommonMessage>& message);
    const std::optional<CommonMessage>& message() const { return current_; }
    // The card's size for the width available to it (the 12 px side padding already taken off).
    QSize cardSize(int available) const;
    void setAvailableWidth(int available);
    // The card's own rectangle, without the padding and the shadow around it.
    QRectF cardRect() const;
    // The lines the text shows: at most kMaxLines, the last one cut with an ellipsis when the text goes on.
    QStringList shownLines() const;

    static constexpr int kMaxWidth = 500;
    static constexpr int kMinHeight = 54;
    static constexpr int kShowMs = 3000;
    static constexpr int kMaxLines = 3;

signals:
    void swiped(const QString& id);
    void actionPressed(const QString& id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Layout {
        QRectF text;
        QRectF button;
        QList<QString> lines;
        bool cut = false;
    };
    Layout layoutFor(const CommonMessage& m, const QSizeF& size) const;
    void paintOne(QPainter& p, const CommonMessage& m, const QRectF& box, qreal opacity) const;
    QSize sizeFor(const std::optional<CommonMessage>& m, int available) const;
    void resizeTo(QSize target);
    friend class StatusCardGrip;

    ViewContext& ctx_;
    std::optional<CommonMessage> current_;
    std::optional<CommonMessage> outgoing_;
    QSize outgoingSize_;
    qreal outgoingDx_ = 0;
    int available_ = kMaxWidth;
    QVariantAnimation fade_;
    QVariantAnimation size_;
    QVariantAnimation slide_;
    qreal fadeT_ = 1;
    qreal dragX_ = 0;
    std::optional<QPointF> pressAt_;
    qint64 pressMs_ = 0;
    bool pressOnButton_ = false;
    bool dragging_ = false;
};

} // namespace qv
