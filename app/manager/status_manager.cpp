/*
 * Shows short messages one at a time as a card above the window's content. A message is queued,
 * process publishes the next one and starts its timer, and remove takes it away and calls process
 * again, so the queue drains itself. The card paints and judges presses and swipes, but the mouse
 * events reach it through the grip, a sibling widget kept over the card's rectangle. Its signals
 * lead back to cancel, which ends a message before its time.
 */
#include "manager/status_manager.h"

#include "models/print.h"
#include "providers/state/shell_state.h"
#include "widgets/motion.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {

constexpr int kSidePad = 12;    // around the card, inside the message area
constexpr int kShadowRoom = 14; // below the card, for its shadow
constexpr int kBelowOffset = 8; // between the overlay top offset and the card
constexpr qreal kStatusRadius = 14;
constexpr int kFadeMs = 300;
constexpr int kResizeMs = 100;

QPainterPath cardPath(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, kStatusRadius, kStatusRadius);
    return path;
}

// A soft drop shadow of a high elevation: a few widening, fading outlines below the card.
void paintShadow(QPainter& p, const QRectF& r, const QColor& shadow, qreal opacity) {
    p.save();
    p.setPen(Qt::NoPen);
    // Drawn from the widest outline inwards, so the layers add up towards the card. At full
    // opacity i = 6 reaches 9 pixels to the sides and 12.6 below with an alpha of 0.015, and i = 1
    // reaches 1.5 to the sides with 0.09. The widest one stays within kSidePad and kShadowRoom,
    // which is what keeps its sides and bottom from being clipped.
    for (int i = 6; i >= 1; --i) {
        QColor c = shadow;
        c.setAlphaF(std::clamp(0.045 * opacity * (7 - i) / 3.0, 0.0, 1.0));
        p.setBrush(c);
        const qreal grow = i * 1.5;
        p.drawPath(cardPath(r.adjusted(-grow, -grow * 0.4, grow, grow * 1.4)));
    }
    p.restore();
}

// Where a card of outer size (its padding and shadow with it), whose own rectangle is box, goes in an area
// below top: the top-leading corner, else the top-trailing or the bottom-trailing one, the first where the
// box leaves clear in sight (the top-leading one when none does). No bottom-leading one: a value in the way
// of the other three reaches into it too.
QPoint statusCardPlace(QSize area, int top, QSize outer, QRect box, QRect clear) {
    // In an area of 400 by 300 with top 8, an outer size of 224 by 62 gives the places (0, 8),
    // (176, 8) and (176, 238). The lower bounds keep a card larger than the area at the left edge
    // and below top.
    const int right = std::max(0, area.width() - outer.width());
    const int bottom = std::max(top, area.height() - outer.height());
    const QPoint places[] = {{0, top}, {right, top}, {right, bottom}};
    for (const QPoint& at : places)
        if (clear.isEmpty() || !box.translated(at).intersects(clear)) return at;
    return places[0];
}

} // namespace

// The part of the card that takes presses: exactly the card's rectangle, over the painting card, which takes
// none. Presses, drags and releases go on to the card in its own coordinates.
class StatusCardGrip : public QWidget {
public:
    StatusCardGrip(StatusCard* card, QWidget* parent) : QWidget(parent), card_(card) {
        setObjectName(QStringLiteral("statusCardGrip"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { forward(e, &StatusCard::mousePressEvent); }
    void mouseMoveEvent(QMouseEvent* e) override { forward(e, &StatusCard::mouseMoveEvent); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(e, &StatusCard::mouseReleaseEvent); }

private:
    void forward(QMouseEvent* e, void (StatusCard::*handler)(QMouseEvent*)) {
        // Both positions are relative to the same parent, so their difference converts the point.
        // With the card at (0, 8) and the grip at (12, 8), a press at (5, 5) on the grip is (17,
        // 5) on the card.
        const QPointF at = e->position() + QPointF(pos() - card_->pos()); // siblings
        QMouseEvent moved(e->type(), at, at, e->globalPosition(), e->button(), e->buttons(), e->modifiers(),
                          e->pointingDevice());
        (card_->*handler)(&moved);
        // Handed back so that a press the card ignored travels on to the grip's parent, as it
        // would from the card itself.
        e->setAccepted(moved.isAccepted());
    }
    StatusCard* card_;
};

// ---- StatusManager -------------------------------------------------------------------------------------

StatusManager::StatusManager(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("statusManager"));
    card_ = new StatusCard(ctx, this);
    card_->setObjectName(QStringLiteral("statusCard"));
    // Lets clicks on the shadow and padding through to the content below. The grip calls the
    // card's handlers directly, which this attribute does not affect.
    card_->setAttribute(Qt::WA_TransparentForMouseEvents);
    card_->hide();
    grip_ = new StatusCardGrip(card_, this);
    grip_->hide();
    connect(card_, &StatusCard::swiped, this, &StatusManager::cancel);
    connect(card_, &StatusCard::actionPressed, this, [this](const QString& id) {
        // The action is copied out before cancel drops the message that holds it. It runs last,
        // when the pressed message is already gone, so it may send messages of its own.
        std::optional<MessageAction> action;
        for (const CommonMessage& m : shown_)
            if (m.id == id) action = m.actionState;
        cancel(id);
        if (action && action->onPressed) action->onPressed();
    });
    // The card also resizes itself while animating, so the manager watches its events to keep the
    // grip on it.
    card_->installEventFilter(this);
    bindState(ctx, overlayTopOffsetProvider, this, [this](double) { placeCard(); });
}

bool StatusManager::eventFilter(QObject* watched, QEvent* e) {
    if (watched == card_) switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ToolTipChange:
            placeGrip();
            break;
        default:
            break;
        }
    return QWidget::eventFilter(watched, e);
}

QRect StatusManager::cardArea() const {
    // Visibility is asked relative to the manager, so the answer holds even while the window
    // itself is not shown.
    return grip_->isVisibleTo(this) ? grip_->geometry() : QRect();
}

// The grip covers the shown card only; a card that is fading out takes no presses.
void StatusManager::placeGrip() {
    const bool taking = card_->isVisibleTo(this) && card_->message();
    if (taking) {
        // cardRect is in the card's own coordinates and leaves out padding and shadow; adding the
        // card's position gives the manager's coordinates.
        grip_->setGeometry(card_->cardRect().translated(card_->pos()).toAlignedRect());
        grip_->setToolTip(card_->toolTip());
        grip_->raise();
    }
    grip_->setVisible(taking);
}

StatusManager::~StatusManager() {
    // The timers run in the context's clock and their callbacks capture this, so one left behind
    // would call remove on a destroyed manager.
    for (Clock::TimerId id : std::as_const(timers_))
        ctx_.clock().cancel(id);
    timers_.clear();
    queue_.clear();
}

void StatusManager::setChild(QWidget* child) {
    // Setting the same child again must not delete it.
    if (child_ && child_ != child) child_->deleteLater();
    child_ = child;
    if (!child) return;
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
    // The new child has to lie below the card, and the card below the grip, or the grip would get
    // no presses.
    card_->raise();
    grip_->raise();
}

void StatusManager::message(const QString& text, const std::optional<MessageAction>& action,
                            const MessageClearance& clear) {
    const CommonMessage m = CommonMessage::make(text, action);
    // Stored before process runs, because publishing places the card at once and looks the
    // clearance up by the message's id.
    if (clear) clearances_.insert(m.id, clear);
    queue_.enqueue(m);
    commonPrint().log(QStringLiteral("message: ") + text);
    process();
}

QRect StatusManager::clearArea() const {
    if (shown_.isEmpty()) return {};
    // The function is called anew at each placement, so the card heeds where the protected part is
    // now. It answers in global coordinates; an empty rectangle means there is nothing to keep
    // clear.
    const MessageClearance clear = clearances_.value(shown_.last().id);
    const QRect global = clear ? clear() : QRect();
    if (global.isEmpty()) return {};
    return QRect(mapFromGlobal(global.topLeft()), global.size());
}

void StatusManager::process() {
    // busy_ stays set from here until remove, so a message sent in between waits in the queue.
    if (busy_ || queue_.isEmpty()) return;
    busy_ = true;
    const CommonMessage next = queue_.dequeue();
    QList<CommonMessage> list = shown_;
    list.append(next);
    publish(std::move(list));
    const QString id = next.id;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next.duration).count();
    timers_.insert(id, ctx_.clock().schedule(ms, [this, id] {
        timers_.remove(id); // fired: nothing left to cancel
        remove(id);
    }));
}

void StatusManager::remove(const QString& id) {
    // A timer that fired has already dropped its own entry, so this finds one when the message is
    // cancelled early. Left running, that timer would later call remove again and clear busy_
    // while another message is showing.
    if (auto it = timers_.find(id); it != timers_.end()) {
        ctx_.clock().cancel(*it);
        timers_.erase(it);
    }
    clearances_.remove(id);
    QList<CommonMessage> list;
    for (const CommonMessage& m : shown_)
        if (m.id != id) list.append(m);
    // Publishes the shorter list before busy_ is cleared, so the old message is gone when process
    // brings in the next.
    publish(std::move(list));
    busy_ = false;
    process();
}

void StatusManager::cancel(const QString& id) {
    queue_.removeIf([&](const CommonMessage& m) { return m.id == id; });
    // A running timer marks the message as the one being shown. For a message still waiting,
    // remove would clear busy_ and publish the next message on top of the current one, so there
    // just the queue entry and the clearance go.
    if (timers_.contains(id)) {
        remove(id);
    } else {
        clearances_.remove(id);
    }
}

void StatusManager::publish(QList<CommonMessage> next) {
    shown_ = std::move(next);
    // The card gets its message before it is placed, since the placement measures the message it
    // holds. Listeners hear of the change last, with the card already in position.
    card_->setMessage(shown_.isEmpty() ? std::nullopt : std::optional<CommonMessage>(shown_.last()));
    placeCard();
    emit shownChanged();
}

// In the top-leading corner below the overlay top offset, which clears the window's title bar, unless it
// would hide what the message leaves in sight. A card fading out stays where it was.
void StatusManager::placeCard() {
    const int top = int(ctx_.state().read(overlayTopOffsetProvider)) + kBelowOffset;
    card_->setAvailableWidth(width() - 2 * kSidePad);
    if (!shown_.isEmpty()) {
        // Uses the size the card will end up with, not its present one, which may still be
        // animating; otherwise the corner would be chosen for a passing size.
        const QSize inner = card_->cardSize(width() - 2 * kSidePad);
        const QSize outer(inner.width() + 2 * kSidePad, inner.height() + kShadowRoom);
        card_->move(statusCardPlace(size(), top, outer, QRect(QPoint(kSidePad, 0), inner), clearArea()));
    }
    card_->raise();
    // Called outright as well: an unchanged position sends no move event, and raising the card has
    // just put it above the grip.
    placeGrip();
}

void StatusManager::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (child_) child_->setGeometry(rect());
    placeCard();
}

StatusManager* StatusManager::of(const QWidget* w) {
    // The search starts at w itself and goes up through its parents. The cast drops const just to
    // find the object.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* m = qobject_cast<StatusManager*>(const_cast<QWidget*>(p))) return m;
    return nullptr;
}

void showNotifier(const QWidget* context, const QString& text,
                  const std::optional<MessageAction>& actionState) {
    // Without a manager above context the message is dropped.
    if (StatusManager* m = StatusManager::of(context)) m->message(text, actionState);
}

// ---- StatusCard ----------------------------------------------------------------------------------------

StatusCard::StatusCard(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setAttribute(Qt::WA_TranslucentBackground);
    fade_.setDuration(kFadeMs);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fadeT_ = v.toReal();
        update();
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        // The outgoing message is held until here so that it can be painted while fading. With no
        // successor the widget has to stay visible through the fade and hides at its end.
        outgoing_.reset();
        if (!current_) hide();
        update();
    });
    size_.setDuration(kResizeMs);
    size_.setEasingCurve(curves::ease());
    connect(&size_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { resize(v.toSize()); });
    slide_.setDuration(180);
    slide_.setEasingCurve(curves::easeOut());
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        dragX_ = v.toReal();
        update();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { resizeTo(sizeFor(current_, available_)); });
}

QSize StatusCard::cardSize(int available) const {
    return sizeFor(current_, available);
}

void StatusCard::setAvailableWidth(int available) {
    // The manager calls this at each placement, right after a new message may have started the
    // size animation. With the width unchanged that animation must go on.
    if (available == available_) return;
    available_ = available;
    size_.stop();
    // A card that is fading out keeps the size of its own text.
    const QSize s = sizeFor(current_ ? current_ : outgoing_, available_);
    resize(s.width() + 2 * kSidePad, s.height() + kShadowRoom);
}

QSize StatusCard::sizeFor(const std::optional<CommonMessage>& m, int available) const {
    const int w = std::max(0, std::min(available, kMaxWidth));
    if (!m) return {w, kMinHeight};
    // Just the width counts for the layout, and the height is worked out from its lines.
    const Layout l = layoutFor(*m, QSizeF(w, 0));
    const qreal lineH = QFontMetricsF(ctx_.theme().font(TextStyle::labelLarge)).height();
    const qreal content = std::max<qreal>(l.lines.size() * lineH, l.button.height());
    // The 16 are 8 pixels above and below the content. Two lines of 20.5 pixels without a button
    // give 41 + 16 = 57, unless kMinHeight is larger; fractions are rounded up so that the text
    // fits.
    return {w, std::max(kMinHeight, int(std::ceil(content + 16)))};
}

StatusCard::Layout StatusCard::layoutFor(const CommonMessage& m, const QSizeF& size) const {
    const Theme& t = ctx_.theme();
    Layout l;
    // For a width of 400 and a label 56 pixels wide, the button is 80 wide and spans 304 to 384,
    // and the text gets 272 pixels from 16 to 288. Without an action the text gets 368.
    qreal right = size.width() - 16;
    if (m.actionState) {
        const QFont f = t.font(TextStyle::labelLarge);
        const qreal bw = QFontMetricsF(f).horizontalAdvance(m.actionState->label) + 24;
        const qreal bh = t.ap(32);
        l.button = QRectF(right - bw, 0, bw, bh);
        right -= bw + 16;
    }
    // A card narrower than its button would otherwise give the text a negative width.
    const qreal textW = std::max<qreal>(1, right - 16);
    l.text = QRectF(16, 8, textW, 0);
    const QFont font = t.font(TextStyle::labelLarge);
    const QFontMetricsF fm(font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each line break of the text starts a line of its own; the last line the card has room for holds the
    // rest, later breaks as blanks, cut with an ellipsis.
    const QStringList paragraphs = m.text.split(QLatin1Char('\n'));
    qsizetype paragraphStart = 0;
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(opt);
        layout.beginLayout();
        bool full = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(textW);
            if (l.lines.size() == kMaxLines - 1) {
                // The rest is taken from the whole text, not from this paragraph, so that later
                // paragraphs are part of it. That is why the line's start needs the offset of its
                // paragraph.
                QString rest = m.text.mid(paragraphStart + line.textStart());
                rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                rest = rest.simplified();
                l.lines.append(fm.elidedText(rest, Qt::ElideRight, textW));
                // elidedText returns a text that fits unchanged, so a difference means something
                // was left out. Blanks are collapsed before, so they do not count as a cut.
                l.cut = l.lines.last() != rest;
                full = true;
                break;
            }
            l.lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (full) break;
        // The extra one is the line break that split removed: after a paragraph of 5 characters
        // the next starts at 6.
        paragraphStart += paragraph.size() + 1;
    }
    if (l.lines.isEmpty()) l.lines.append(QString());
    return l;
}

void StatusCard::setMessage(const std::optional<CommonMessage>& message) {
    // Publishing the same message again must not restart its fade or undo a drag.
    if (current_ && message && current_->id == message->id) return;
    if (!current_ && !message) return;
    // Asked before show() below, so a card coming up from hidden appears at once, without a fade.
    const bool animate = ctx_.render().active() && isVisible();
    // Message, size and offset of the old card are saved before the lines below overwrite them;
    // the fade paints it from these.
    outgoing_ = current_;
    outgoingSize_ = size();
    outgoingDx_ = dragX_; // a swiped card leaves from where the finger let it go
    current_ = message;
    dragX_ = 0;
    slide_.stop();
    // Forgets a press begun on the old message, so that its release can neither swipe nor press
    // the new one.
    pressAt_.reset();
    dragging_ = false;
    if (current_) show();
    // The whole text becomes the tip when lines were cut. Changing it sends ToolTipChange, on
    // which the manager copies it to the grip, the widget that lies under the pointer.
    setToolTip(current_ && layoutFor(*current_, QSizeF(std::min(available_, kMaxWidth), 0)).cut
                   ? current_->text
                   : QString());
    const QSize target = sizeFor(current_ ? current_ : outgoing_, available_);
    const QSize full(target.width() + 2 * kSidePad, target.height() + kShadowRoom);
    if (animate && outgoing_) {
        resizeTo(full);
        fade_.stop();
        fade_.start();
    } else {
        // Goes straight to the end state of a fade. Stopping the animation does not emit finished,
        // so what that handler does is done here.
        fade_.stop();
        resize(full);
        fadeT_ = 1;
        outgoing_.reset();
        if (!current_) hide();
    }
    update();
}

void StatusCard::resizeTo(QSize target) {
    size_.stop();
    if (!ctx_.render().active() || size() == target) {
        resize(target);
        return;
    }
    // Starts from the present size, so a change in the middle of an earlier animation goes on
    // without a jump.
    size_.setStartValue(size());
    size_.setEndValue(target);
    size_.start();
}

QStringList StatusCard::shownLines() const {
    if (!current_) return {};
    return layoutFor(*current_, cardRect().size()).lines;
}

QRectF StatusCard::cardRect() const {
    // Takes off again what the outer size adds: a widget of 424 by 62 holds a card of 400 by 48 at
    // (12, 0).
    return QRectF(kSidePad, 0, width() - 2 * kSidePad, height() - kShadowRoom);
}

void StatusCard::paintOne(QPainter& p, const CommonMessage& m, const QRectF& box, qreal opacity) const {
    if (opacity <= 0) return;
    const Theme& t = ctx_.theme();
    p.save();
    p.setOpacity(opacity);
    paintShadow(p, box, t.color(SchemeRole::shadow), 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(t.color(SchemeRole::surfaceContainerHigh));
    p.drawPath(cardPath(box));
    const Layout l = layoutFor(m, box.size());
    const QFont font = t.font(TextStyle::labelLarge);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    const qreal textH = l.lines.size() * fm.height();
    // Centres the lines as one block: two lines of 18 pixels in a box of 48 start 6 below its top.
    // drawText takes the baseline, hence the ascent added below.
    qreal y = box.top() + (box.height() - textH) / 2;
    for (qsizetype i = 0; i < l.lines.size(); ++i) {
        const QString& line = l.lines[i];
        p.drawText(QPointF(box.left() + l.text.left(), y + fm.ascent()), line);
        // The cut last line stands for the rest of the text, which the card's tip holds whole.
        if (l.cut && i == l.lines.size() - 1 && TextAudit::enabled())
            TextAudit::report(
                p, QRectF(box.left() + l.text.left(), y, l.text.width(), fm.height()),
                DrawnText{m.text, line, p.pen().color(), t.color(SchemeRole::surfaceContainerHigh)});
        y += fm.height();
    }
    if (m.actionState) {
        QRectF b = l.button.translated(box.topLeft());
        // The layout leaves the button at height 0, and its vertical place is worked out here.
        // mousePressEvent repeats this sum, so a change to one needs the other or presses miss the
        // painted button.
        b.moveTop(box.top() + (box.height() - b.height()) / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::secondaryContainer));
        p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
        p.setPen(t.color(SchemeRole::onSecondaryContainer));
        p.drawText(b, Qt::AlignCenter, m.actionState->label);
    }
    p.restore();
}

void StatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = cardRect();
    // Fade through: the outgoing card fades out over the first 35 %, the incoming one fades and grows in
    // over the rest; both are aligned to the centre of the trailing side.
    if (outgoing_ && fadeT_ < 0.35) {
        const QSizeF os(outgoingSize_.width() - 2 * kSidePad, outgoingSize_.height() - kShadowRoom);
        QRectF ob(QPointF(0, 0), os);
        ob.moveCenter(QPointF(box.right() - os.width() / 2, box.center().y()));
        ob.translate(outgoingDx_, 0);
        // Fades with the distance dragged: a card moved by a quarter of its width is painted at
        // 0.75. The lower bound of 1 avoids a division by zero.
        const qreal dragFade = 1 - std::min(1.0, std::abs(outgoingDx_) / std::max(1.0, ob.width()));
        paintOne(p, *outgoing_, ob, (1 - fadeT_ / 0.35) * dragFade);
    }
    if (!current_) return;
    // With a fade of 300 ms the first part lasts 105 ms. At 0.175 the outgoing card is at half
    // opacity, and at 0.675 the incoming one is. Without an outgoing card the current one is
    // painted in full.
    const qreal in = outgoing_ ? std::clamp((fadeT_ - 0.35) / 0.65, 0.0, 1.0) : 1.0;
    if (in <= 0) return;
    const qreal scale = 0.92 + 0.08 * curves::easeOut().valueForProgress(in);
    QRectF cb(QPointF(0, 0), box.size() * scale);
    // Keeps the right edges together while the card grows: a box of 400 starts 368 wide, with its
    // centre 16 further right.
    cb.moveCenter(QPointF(box.right() - cb.width() / 2, box.center().y()));
    cb.translate(dragX_, 0);
    const qreal dragFade = 1 - std::min(1.0, std::abs(dragX_) / std::max(1.0, box.width()));
    paintOne(p, *current_, cb, in * dragFade);
}

void StatusCard::mousePressEvent(QMouseEvent* e) {
    if (!current_ || !cardRect().contains(e->position())) {
        e->ignore();
        return;
    }
    pressAt_ = e->position();
    pressMs_ = ctx_.clock().monotonicMillis();
    dragging_ = false;
    // Whether the button was hit is settled at the press, so dragging onto it and letting go does
    // not trigger it.
    pressOnButton_ = false;
    if (current_->actionState) {
        const Layout l = layoutFor(*current_, cardRect().size());
        QRectF b = l.button.translated(cardRect().topLeft());
        b.moveTop(cardRect().top() + (cardRect().height() - b.height()) / 2);
        pressOnButton_ = b.contains(e->position());
    }
    slide_.stop();
}

void StatusCard::mouseMoveEvent(QMouseEvent* e) {
    if (!pressAt_) return;
    const qreal dx = e->position().x() - pressAt_->x();
    // Up to 6 pixels still count as a click. Once passed, the press stays a drag even if the
    // pointer comes back, so its release cannot press the button.
    if (!dragging_ && std::abs(dx) > 6) dragging_ = true;
    if (dragging_) {
        dragX_ = dx;
        update();
    }
}

void StatusCard::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressAt_ || !current_) return;
    pressAt_.reset();
    // Copied because the signals below lead to setMessage, which replaces current_.
    const QString id = current_->id;
    if (!dragging_) {
        if (pressOnButton_ && cardRect().contains(e->position())) emit actionPressed(id);
        return;
    }
    dragging_ = false;
    // At least 1 ms, so a press and release in the same instant does not divide by zero. The speed
    // is the average over the whole press, in pixels per second.
    const qreal elapsed = std::max<qint64>(1, ctx_.clock().monotonicMillis() - pressMs_) / 1000.0;
    const qreal velocity = dragX_ / elapsed;
    // On a card 400 wide, more than 160 pixels dismiss it at any speed. Below that, 60 pixels in
    // 80 ms make 750 per second and dismiss it, while the same in 100 ms make 600 and it slides
    // back. The 24 pixels keep a short jerk from counting.
    if (std::abs(dragX_) > cardRect().width() * 0.4 || (std::abs(velocity) > 700 && std::abs(dragX_) > 24)) {
        // dragX_ is left as it is, because setMessage takes it over as the place from which the
        // card fades out.
        emit swiped(id);
        return;
    }
    slide_.setStartValue(dragX_);
    slide_.setEndValue(0.0);
    slide_.start();
}

} // namespace qv
