/*
 * Builds the frame for dialogs on an overlay layer, holds back requests on a page until a callback
 * answers, blocks back for the application, and keeps a scrolling view at one end. In
 * CommonDialog, a new child, title, set of actions, theme metrics or window size leads to
 * applyLimits, which sizes the box first and then lets contentGeometry centre the frame around it.
 * SystemBackBlock pairs one block with one unblock. ScrollToEndBox sends its moves through
 * moveToEnd, where a zero timer lets the list lay itself out first, while hand scrolls go to
 * userScrolled.
 */
#include "widgets/dialog.h"

#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

// ---- CommonDialog ------------------------------------------------------------------------------------

namespace {

constexpr int kDialogRadius = 28;
constexpr int kDialogSide = 24;
constexpr int kMinDialogWidth = 280;

} // namespace

DialogSurface::DialogSurface(ViewContext& ctx, qreal radius, QWidget* parent)
    : QWidget(parent), ctx_(ctx), radius_(radius) {
    // The colour is read from the theme at paint time, so a repaint is enough to follow a theme
    // change.
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void DialogSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Only the rounded shape is filled; the corners outside it stay unpainted and show what lies
    // behind the frame.
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, ctx_.theme().color(SchemeRole::surfaceContainerHigh));
}

OverlayLayer::Options CommonDialog::dialogOptions() {
    Options o;
    o.barrier = true;
    o.dismissible = true;
    o.blur = true;
    o.entrance = Entrance::fade;
    o.durationMs = 200;
    return o;
}

// The order matters: the frame, title and box must exist before setChild, because it ends in
// applyLimits. The frame becomes the layer's content only after all its parts are in place.
CommonDialog::CommonDialog(ViewContext& ctx, QString title, QWidget* child, QList<QWidget*> actions,
                           std::optional<QMargins> padding, Options options)
    : OverlayLayer(ctx, options) {
    setObjectName(QStringLiteral("commonDialog"));
    padding_ = padding.value_or(QMargins(kDialogSide, 16, kDialogSide, kDialogSide));
    frame_ = new DialogSurface(ctx, kDialogRadius, this);
    frame_->setObjectName(QStringLiteral("dialogFrame"));
    auto* v = new QVBoxLayout(frame_);
    v->setContentsMargins(0, kDialogSide, 0, 0);
    v->setSpacing(0);
    v->setSizeConstraint(QLayout::SetMinimumSize);

    title_ = new QLabel(title, frame_);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    // A title that contains markup is shown literally.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setContentsMargins(kDialogSide, 0, kDialogSide, 0);
    v->addWidget(title_);

    box_ = new QScrollArea(frame_);
    box_->setObjectName(QStringLiteral("dialogContent"));
    box_->setFrameShape(QFrame::NoFrame);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box_->setWidgetResizable(true);
    // The scroll area and its viewport paint no background, so the surface colour of the frame
    // shows through.
    box_->viewport()->setAutoFillBackground(false);
    box_->setAutoFillBackground(false);
    box_->verticalScrollBar()->setObjectName(QStringLiteral("dialogScrollBar"));
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(padding_);
    // Under the title's start when the title or the actions make the dialog wider than the box.
    boxRow->addWidget(box_, 0, Qt::AlignLeft);
    v->addLayout(boxRow);
    // The action row does not exist yet here, which is why applyLimits checks actionLayout_ and
    // content() before it uses them.
    setChild(child);

    actionRow_ = new QWidget(frame_);
    actionLayout_ = new QHBoxLayout(actionRow_);
    actionLayout_->setContentsMargins(kDialogSide, 0, kDialogSide, kDialogSide);
    actionLayout_->setSpacing(8);
    // This stretch pushes the actions to the end. It stays at index 0, or 1 once a leading control
    // is inserted, and setActions counts on that when it clears the row.
    actionLayout_->addStretch(1);
    v->addWidget(actionRow_);
    setActions(std::move(actions));

    setContent(frame_);
    connect(&ctx.theme(), &Theme::changed, this, [this] { restyle(); });
    // New metrics can change the title's font and with it the height the frame needs, so the
    // limits are worked out again after the restyle.
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        restyle();
        applyLimits();
    });
    restyle();
}

void CommonDialog::restyle() {
    const Theme& t = ctx_.theme();
    title_->setFont(t.font(TextStyle::headlineSmall));
    QPalette pal = frame_->palette();
    pal.setColor(QPalette::WindowText, t.color(SchemeRole::onSurfaceVariant));
    // The frame's palette passes down to the content; the title gets its own below because a label
    // draws with WindowText, which is the variant colour here.
    pal.setColor(QPalette::Text, t.color(SchemeRole::onSurface));
    frame_->setPalette(pal);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, t.color(SchemeRole::onSurface));
    title_->setPalette(tp);
    frame_->update();
}

void CommonDialog::setChild(QWidget* child) {
    if (child_ == child) return;
    // The dialog stops listening to the old child before the scroll area deletes it.
    if (child_) child_->removeEventFilter(this);
    child_ = child;
    if (child) {
        box_->setWidget(child);              // drops the previous one
        child->setAutoFillBackground(false); // the scroll area turned it on
        // The filter lets the box follow the child when its layout changes while the dialog is
        // open.
        child->installEventFilter(this);
    }
    applyLimits();
}

void CommonDialog::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    applyLimits();
}

QString CommonDialog::title() const {
    return title_->text();
}

void CommonDialog::setActions(QList<QWidget*> actions) {
    // The leading control and the space after it stay.
    const int kept = leading_ ? 2 : 1;
    // Taking the item at the same index again and again empties the row behind the kept items. The
    // buttons are deleted later, so an action may replace the row from within its own click.
    while (actionLayout_->count() > kept) {
        QLayoutItem* item = actionLayout_->takeAt(kept);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (QWidget* a : actions)
        actionLayout_->addWidget(a);
    actionRow_->setVisible(!actions.isEmpty());
    // Without actions the content keeps its own bottom padding; with them the row carries it.
    applyLimits();
}

void CommonDialog::setLeadingAction(QWidget* leading) {
    // A second call does nothing, since setActions allows for exactly one leading control.
    if (leading_) return;
    leading_ = leading;
    actionLayout_->insertWidget(0, leading);
    actionRow_->setVisible(true);
}

QSize CommonDialog::contentLimits(const QSize& window) {
    // A window of 320 by 700 gives 280 by 500: the width is 320 less 40, and the height of 660 is
    // cut to 500. Windows under 40 give 0, not a negative size.
    return {std::clamp(window.width() - 40, 0, 300), std::clamp(window.height() - 40, 0, 500)};
}

void CommonDialog::placeActions(int room) {
    // Actions that do not fit side by side stand one above the other at the end, in their order.
    const QMargins m = actionLayout_->contentsMargins();
    // With margins of 24 on both sides, buttons of 120 and 100 and one gap of 8, the need is 276:
    // a row when room is 280, a column when it is 260. The stretch has no widget and is not
    // counted. isHidden is used because isVisible would be false for every button until the dialog
    // is shown.
    int need = m.left() + m.right(), shown = 0;
    for (int i = 0; i < actionLayout_->count(); ++i)
        if (QWidget* w = actionLayout_->itemAt(i)->widget(); w && !w->isHidden()) {
            need += w->sizeHint().width();
            ++shown;
        }
    need += std::max(0, shown - 1) * actionLayout_->spacing();
    const bool stack = shown > 1 && need > room;
    // The same layout is turned between row and column, so the buttons keep their parent and
    // order. The alignment is reset for a row, or they would keep the one from the column.
    actionLayout_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (int i = 0; i < actionLayout_->count(); ++i)
        if (QWidget* w = actionLayout_->itemAt(i)->widget())
            actionLayout_->setAlignment(w, stack ? Qt::AlignRight : Qt::Alignment());
}

void CommonDialog::applyLimits() {
    // The actions are placed first, because a column is taller than a row and so changes the
    // frame's size hint read below.
    if (actionLayout_) placeActions(std::max(0, width() - 80));
    QSize limits = contentLimits(size());
    // The whole dialog stays inside the window: in a low one the box gives up what the title and actions
    // need.
    const int chrome = frame_->sizeHint().height() - box_->height();
    // In a window 400 high with 150 taken by title, actions and margins, the box gets 400 - 48 -
    // 150 = 202 instead of 360.
    limits.setHeight(std::max(0, std::min(limits.height(), height() - 2 * kDialogSide - chrome)));
    const int room = std::max(0, width() - padding_.left() - padding_.right());
    limits.setWidth(std::max(0, std::min(limits.width(), room)));
    int childH = 0;
    if (child_) {
        // Content that cannot be narrower than the box (a row of buttons) widens it, as far as the window
        // lets it: it is laid out at the width it gets, never cut at the side.
        limits.setWidth(std::min(room, std::max(limits.width(), child_->minimumSizeHint().width())));
        // Wrapping content is measured at the final box width, so the width has to be settled
        // before this.
        childH = child_->hasHeightForWidth() ? child_->heightForWidth(limits.width())
                                             : child_->sizeHint().height();
        childH = std::max(childH, child_->minimumSizeHint().height());
    }
    box_->setFixedWidth(limits.width());
    // A short child gets a box of its own height; a taller one is cut at the limit and scrolls.
    box_->setFixedHeight(std::min(std::max(0, childH), limits.height()));
    frame_->setMinimumWidth(std::min(kMinDialogWidth, std::max(0, width() - 80)));
    frame_->adjustSize();
    if (content()) {
        const QRect g = contentGeometry(size());
        // The offset for the current progress is added so that a new size during the transition
        // does not drop the motion.
        content()->setGeometry(g.translated(contentOffset(progress())));
    }
}

QRect CommonDialog::contentGeometry(const QSize& layerSize) const {
    // The hint grows to the frame's minimum and is then cut to the layer, so the centred position
    // cannot be negative. A frame of 348 by 300 in a layer of 800 by 600 starts at 226, 150.
    const QSize hint = frame_->sizeHint().expandedTo(frame_->minimumSize()).boundedTo(layerSize);
    return QRect(QPoint((layerSize.width() - hint.width()) / 2, (layerSize.height() - hint.height()) / 2),
                 hint);
}

void CommonDialog::resizeEvent(QResizeEvent* e) {
    // The box is fitted before the base class handles the resize, so a geometry asked for there
    // already reflects the new window size.
    applyLimits();
    OverlayLayer::resizeEvent(e);
}

bool CommonDialog::eventFilter(QObject* watched, QEvent* e) {
    // The filter runs before the child has handled the request, so measuring waits for the next
    // turn of the event loop. With this as context, the timer is dropped if the dialog is
    // destroyed first.
    if (watched == child_ && e->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { applyLimits(); });
    return OverlayLayer::eventFilter(watched, e);
}

// ---- CommonPopScope ------------------------------------------------------------------------------------

CommonPopScope::CommonPopScope(QWidget* page, OnPop onPop)
    : QObject(page), page_(page), onPop_(std::move(onPop)), alive_(std::make_shared<bool>(true)) {
    // The guard answers false at once because the callback's answer comes later; handle then does
    // the pop itself.
    Navigator::setBackGuard(page, [this] {
        requestPop();
        return false;
    });
}

// handle shares this flag, so a request still waiting for its answer sees that the scope is gone.
CommonPopScope::~CommonPopScope() {
    *alive_ = false;
}

void CommonPopScope::requestPop() {
    // The returned task is dropped; the coroutine still runs on to its end.
    handle();
}

QCoro::Task<void> CommonPopScope::handle() {
    // Local copies, because the scope or the page may be destroyed during the wait; after it,
    // members must not be touched.
    const std::shared_ptr<bool> alive = alive_;
    const QPointer<QWidget> page = page_;
    if (!onPop_) co_return;
    // The callback is copied too: a lambda coroutine reads its captures from the function object,
    // which has to outlive the wait.
    const OnPop ask = onPop_;
    auto asking = ask();
    const bool pop = co_await std::move(asking);
    if (!*alive || !page || !pop) co_return;
    // Only while the guarded widget is still (inside) the navigator's top page.
    Navigator* nav = Navigator::of(page);
    QWidget* top = nav ? nav->current() : nullptr;
    if (top && (top == page || top->isAncestorOf(page))) nav->pop();
}

// ---- SystemBackBlock -----------------------------------------------------------------------------------

SystemBackBlock::SystemBackBlock(ViewContext& ctx, QObject* owner) : QObject(owner), ctx_(ctx) {
    QTimer::singleShot(0, this, [this] {
        // Destroying the object before this turn drops the timer, so no block is made and the
        // destructor has none to undo.
        if (gone_ || blocked_) return;
        blocked_ = true;
        ctx_.elements().blockBack();
    });
}

SystemBackBlock::~SystemBackBlock() {
    gone_ = true;
    if (blocked_) ctx_.elements().unblockBack();
}

// ---- ScrollToEndBox ------------------------------------------------------------------------------------

ScrollToEndBox::ScrollToEndBox(ViewContext& ctx, QAbstractScrollArea* view,
                               std::function<void()> onCancelToEnd, End end, bool enabled)
    : QObject(view), ctx_(ctx), view_(view), onCancelToEnd_(std::move(onCancelToEnd)), end_(end),
      enable_(enabled) {
    anim_.setDuration(200);
    anim_.setEasingCurve(curves::easeOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (view_) view_->verticalScrollBar()->setValue(v.toInt());
    });
    // Stopping the animation midway does not emit finished, so setEnable clears the flag itself
    // when it stops a jump.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        movingFromEnable_ = false;
        emit movedToEnd();
    });
    viewObject_ = view;
    viewportObject_ = view->viewport();
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // actionTriggered comes from actions on the bar, not from setValue, so the animation's own
    // steps are not taken for a hand scroll.
    connect(view->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { userScrolled(); });
}

void ScrollToEndBox::setEnable(bool enable) {
    const bool was = enable_;
    enable_ = enable;
    if (enable && !was) moveToEnd(true);
    if (!enable && was) {
        // Following ended (by hand or by the button): a jump under way stops where it is.
        anim_.stop();
        movingFromEnable_ = false;
    }
}

void ScrollToEndBox::dataChanged() {
    if (enable_) moveToEnd(false);
}

void ScrollToEndBox::moveToEnd(bool flagged) {
    // Set now rather than in the timer, so a scroll before the jump starts is ignored as well.
    if (flagged) movingFromEnable_ = true;
    ++moves_;
    // After the next frame, when the list has laid out what it was given.
    QTimer::singleShot(0, this, [this, flagged] {
        // Following ended before the frame (a hand scroll right after new rows): the list stays put.
        if (!enable_) return;
        QScrollBar* bar = view_ ? view_->verticalScrollBar() : nullptr;
        const int target = !bar ? 0 : end_ == End::top ? bar->minimum() : bar->maximum();
        if (!bar || bar->value() == target) {
            if (flagged) movingFromEnable_ = false;
            emit movedToEnd();
            return;
        }
        // Without active rendering the bar goes to the end in one step, and movedToEnd is still
        // emitted.
        if (!ctx_.render().active()) {
            bar->setValue(target);
            if (flagged) movingFromEnable_ = false;
            emit movedToEnd();
            return;
        }
        // Rows that arrive during a move restart it from the present position towards the new end.
        anim_.stop();
        anim_.setStartValue(bar->value());
        anim_.setEndValue(target);
        anim_.start();
    });
}

void ScrollToEndBox::userScrolled() {
    if (movingFromEnable_) return;
    // The animation stops first, or it would pull the view away from the user's scroll. Following
    // itself stays on until setEnable(false) is called.
    anim_.stop();
    if (onCancelToEnd_) onCancelToEnd_();
}

bool ScrollToEndBox::eventFilter(QObject* watched, QEvent* e) {
    // Compared as objects: the filter also sees the events of a view being destroyed.
    if (watched == viewObject_ || watched == viewportObject_) {
        if (e->type() == QEvent::Wheel) {
            userScrolled();
        } else if (e->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(e)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                userScrolled();
                break;
            default:
                break;
            }
        }
    }
    return QObject::eventFilter(watched, e);
}

} // namespace qv
