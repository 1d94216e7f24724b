/*
 * Opens a pop-up such as a menu card on the overlay host beside an anchor widget. Opening builds
 * the pop-up, wraps it in a layer with a shadow margin and its own motion, and waits in a
 * coroutine until that layer completes. A press on a row without sub-items climbs as the chosen
 * signal through the lists and the card to the route, which starts closing and then runs the
 * action. Size changes climb the same way, and the route then resizes the pop-up and places it
 * again. Moves of the anchor's ancestors place it again too.
 */
#include "widgets/popup_menu.h"

#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/container_transition.h"
#include "widgets/element_id.h"
#include "widgets/fade_scale_enter.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
constexpr int kRowMinWidth = 200;
constexpr int kRowPad = 16;
constexpr int kRowPadRight = 64;
constexpr int kLabelSize = 15;
constexpr int kIconSize = 19;
constexpr int kShadow = 12; // room around the card for its shadow
constexpr int kRouteMs = 250;
} // namespace

// For an anchor at (300, 100), a 200x150 pop-up and a 400x600 area, p is (348, 92). The left edge
// is min(348 - 200, 400 - 16 - 200) = 148 and the top min(92, 434) = 92. With the anchor at x 100
// the left edge would be -52, which the outer max turns into 0.
QPoint placePopup(QPoint anchor, QSize popup, QSize area) {
    const QPoint p = anchor + QPoint(48, -8);
    // Written as max(low, min(x, high)), so that a pop-up too large for the area lands at its start instead
    // of feeding a range whose low end lies above its high end.
    const int x = std::max(0, std::min(p.x() - popup.width(), area.width() - 16 - popup.width()));
    const int y = std::max(0, std::min(p.y(), area.height() - 16 - popup.height()));
    return {x, y};
}

// ---- PopupMenuRow --------------------------------------------------------------------------------------

PopupMenuRow::PopupMenuRow(ViewContext& ctx, PopupMenuItemData item, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), item_(std::move(item)) {
    setObjectName(QStringLiteral("popupMenuRow"));
    setText(item_.label);
    // paintEvent reads underMouse, so the row has to repaint when the pointer enters or leaves;
    // this attribute brings that about.
    setAttribute(Qt::WA_Hover);
    setEnabled(item_.enabled());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QColor PopupMenuRow::foreground() const {
    const QColor c = ctx_.theme().color(item_.danger ? SchemeRole::onError : SchemeRole::onSurface);
    return isEnabled() ? c : opacity30(c);
}

QColor PopupMenuRow::background() const {
    return ctx_.theme().color(item_.danger ? SchemeRole::error : SchemeRole::surfaceContainer);
}

// Shared by sizeHint and paintEvent, so that the text is measured in the font it is drawn in.
static QFont rowFont(const Theme& t) {
    QFont f = t.font(TextStyle::bodyMedium);
    f.setPixelSize(kLabelSize);
    return f;
}

// A label 80 px wide without an icon needs 16 + 80 + 64 = 160 and gets the minimum of 200. One of
// 120 px with an icon needs 200 + 19 + 16 = 235. The paddings here must match those in paintEvent,
// or the label is elided at its own preferred width.
QSize PopupMenuRow::sizeHint() const {
    const QFontMetricsF fm(rowFont(ctx_.theme()));
    int w = kRowPad + int(std::ceil(fm.horizontalAdvance(item_.label))) + kRowPadRight;
    if (!item_.icon.isEmpty()) w += kIconSize + 16;
    const int h = kRowPad * 2 + std::max(kIconSize, int(std::ceil(fm.height())));
    return {std::max(kRowMinWidth, w), h};
}

void PopupMenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rows at the card's corners are cut to its outline.
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    // The card's outline is moved into this row's coordinates at each paint, because the row's
    // place in the card changes while lists slide. The radius has to equal the one CommonPopupMenu
    // paints with. A row outside such a card keeps its plain rectangle.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<CommonPopupMenu*>(w)) {
            const QPoint at = mapTo(menu, QPoint(0, 0));
            shape = shape.intersected(squirclePath(QRectF(menu->rect()), 14).translated(-at));
            break;
        }
    }
    p.fillPath(shape, background());
    const QColor fg = foreground();
    // The press tint wins over the hover tint, and a disabled row gets neither.
    if (isEnabled() && (isDown() || underMouse())) p.fillPath(shape, withAlpha(fg, isDown() ? 26 : 20));
    int x = kRowPad;
    p.setPen(fg);
    const QRect inner = rect().adjusted(0, kRowPad, 0, -kRowPad);
    if (!item_.icon.isEmpty()) {
        p.setFont(Theme::iconFont(kIconSize));
        p.drawText(QRect(x, inner.top(), kIconSize, inner.height()), Qt::AlignCenter, item_.icon);
        x += kIconSize + 16;
    }
    const QFont f = rowFont(ctx_.theme());
    p.setFont(f);
    // The room kept free on the right is the same as in sizeHint; a row too narrow for its
    // paddings gets 0 instead of a negative width.
    const int avail = std::max(0, width() - x - kRowPadRight);
    p.drawText(QRect(x, inner.top(), avail, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(item_.label, Qt::ElideRight, avail));
}

// ---- PopupMenuItems ------------------------------------------------------------------------------------

PopupMenuItems::PopupMenuItems(ViewContext& ctx, QList<PopupMenuItemData> items, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    main_ = new QWidget;
    auto* v = new QVBoxLayout(main_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->setSizeConstraint(QLayout::SetFixedSize);
    for (const PopupMenuItemData& item : items) {
        auto* row = new PopupMenuRow(ctx, item, main_);
        rows_.append(row);
        v->addWidget(row);
        // A row with sub-items opens them even if it also has an action; the action is then not
        // run.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const PopupMenuItemData& it = row->item();
            if (!it.subItems.isEmpty())
                openSub(it);
            else
                emit chosen(it);
        });
    }
    main_->adjustSize();
    // The rows share the widest row's width.
    int w = 0;
    // Two rows that want 200 and 235 both become 235 wide, so their backgrounds line up. The
    // second adjustSize is needed because the first one measured the rows before their widths were
    // fixed.
    for (auto* r : rows_)
        w = std::max(w, r->sizeHint().width());
    for (auto* r : rows_)
        r->setFixedWidth(w);
    main_->adjustSize();

    // The main list and the sub-menu switch with the cross slide; without a sub-menu the second child is an
    // empty box.
    slide_ = new AnimatedCrossSlide(ctx, main_, new QWidget, CrossSlideState::showFirst, this);
    fit();
}

// The sub-menu page is built afresh at each opening. It holds another PopupMenuItems, so deeper
// levels nest by the same code, each with its own cross slide and back button.
void PopupMenuItems::openSub(const PopupMenuItemData& item) {
    auto* subPage = new QWidget;
    subPage->setObjectName(QStringLiteral("popupSubMenu"));
    auto* v = new QVBoxLayout(subPage);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->setSizeConstraint(QLayout::SetFixedSize);
    auto* header = new QWidget(subPage);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(8, 6, 0, 2);
    h->setSpacing(4);
    const QColor muted = opacity80(ctx_.theme().color(SchemeRole::onSurfaceVariant));
    auto* back =
        new CommonIconButton(ctx_, CommonIconButton::Kind::standard, icons::glyph(icons::arrowBack), header);
    back->setObjectName(QStringLiteral("popupBack"));
    back->setIconPixelSize(18);
    back->setIconColor(muted);
    back->setCompact(true);
    back->setFixedSize(18 + 16, 18 + 16);
    // The local button is also named back, so the method has to be reached through this.
    connect(back, &QAbstractButton::clicked, this, [this] { this->back(); });
    h->addWidget(back);
    if (!item.label.isEmpty()) {
        auto* title = new QLabel(item.label, header);
        title->setTextFormat(Qt::PlainText);
        title->setFont(ctx_.theme().font(TextStyle::bodySmall));
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, muted);
        title->setPalette(pal);
        h->addWidget(title);
    }
    h->addStretch(1);
    v->addWidget(header);
    sub_ = new PopupMenuItems(ctx_, item.subItems, subPage);
    // Signal to signal, so a choice at a deep level passes up through each list to the outermost
    // one, which the card listens to.
    connect(sub_, &PopupMenuItems::chosen, this, &PopupMenuItems::chosen);
    // A further sub-menu of this one changes its size.
    connect(sub_, &PopupMenuItems::sizeChanging, subPage, [this, subPage] {
        subPage->adjustSize();
        slide_->updateGeometry();
    });
    v->addWidget(sub_);
    subPage->adjustSize();
    showing_ = true;
    // The new page goes in before the state changes, so that the slide runs to this sub-menu and
    // not to the previous second child.
    slide_->setSecond(subPage);
    slide_->setState(CrossSlideState::showSecond);
    fit();
}

// Only the state flips here. sub_ keeps its pointer, so isShowingSubMenu, and not subMenu, tells
// whether a sub-menu is open.
void PopupMenuItems::back() {
    if (!showing_) return;
    showing_ = false;
    slide_->setState(CrossSlideState::showFirst);
    fit();
}

QSize PopupMenuItems::sizeHint() const {
    return slide_->sizeHint();
}

// Runs after each change of state and again on each layout request while the slide moves.
// sizeChanging goes out even when the size is the same, and listeners read the new size from
// sizeHint.
void PopupMenuItems::fit() {
    const QSize size = sizeHint();
    updateGeometry();
    if (size != this->size()) resize(size);
    slide_->setGeometry(QRect(QPoint(0, 0), size));
    emit sizeChanging();
}

bool PopupMenuItems::event(QEvent* e) {
    // The cross slide's size moves as it runs: it asks its parent, which has no layout, to lay out again.
    if (e->type() == QEvent::LayoutRequest && slide_) fit();
    return QWidget::event(e);
}

// Left empty because the slide gets its geometry from fit, not from the size a parent gives this
// list.
void PopupMenuItems::resizeEvent(QResizeEvent*) {}

// ---- CommonPopupMenu -----------------------------------------------------------------------------------

CommonPopupMenu::CommonPopupMenu(ViewContext& ctx, QList<PopupMenuItemData> items, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("popupMenu"));
    items_ = new PopupMenuItems(ctx, std::move(items), this);
    connect(items_, &PopupMenuItems::chosen, this, &CommonPopupMenu::chosen);
    connect(items_, &PopupMenuItems::sizeChanging, this, [this] {
        updateGeometry();
        emit sizeChanging();
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The list's first sizeChanging went out in its constructor, before the connection above
    // existed, so the card takes its first size itself.
    resize(sizeHint());
}

QSize CommonPopupMenu::sizeHint() const {
    return items_->sizeHint();
}

void CommonPopupMenu::resizeEvent(QResizeEvent*) {
    items_->setGeometry(rect());
}

void CommonPopupMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(squirclePath(QRectF(rect()), 14), ctx_.theme().color(SchemeRole::surfaceContainer));
}

// ---- CommonPopupRoute ----------------------------------------------------------------------------------

namespace {

// The layer itself neither tints nor moves: the scrim has alpha 0, and CommonPopupRoute animates
// its frame instead. With a duration of 0 and no exit duration of its own, the layer's close adds
// no further motion after the route's exit.
OverlayLayer::Options popupOptions() {
    OverlayLayer::Options o;
    o.barrier = true; // a press outside closes it
    o.dismissible = true;
    o.blur = false;
    o.scrimAlpha = 0;
    o.entrance = OverlayLayer::Entrance::none;
    o.durationMs = 0;
    return o;
}

// The pop-up with room for its shadow, painted once per size.
class PopupFrame : public QWidget {
public:
    PopupFrame(ViewContext& ctx, QWidget* popup, QWidget* parent)
        : QWidget(parent), ctx_(ctx), popup_(popup) {
        popup->setParent(this);
        popup->move(kShadow, kShadow);
        popup->installEventFilter(this);
    }
    QSize sizeHint() const override {
        return popup_ ? popup_->sizeHint() + QSize(2 * kShadow, 2 * kShadow) : QSize();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The paint check compares only the frame's size, so a change of the pop-up inside it has
        // to drop the cached shadow here.
        if (watched == popup_ && e->type() == QEvent::Resize) shadow_ = {};
        return QWidget::eventFilter(watched, e);
    }
    void resizeEvent(QResizeEvent*) override {
        if (popup_) popup_->setGeometry(rect().adjusted(kShadow, kShadow, -kShadow, -kShadow));
    }
    void paintEvent(QPaintEvent*) override {
        if (!popup_) return;
        if (shadow_.size() != size()) {
            // Rings that widen and fade toward the margin's edge: a soft shadow that ends inside the frame.
            QImage img(size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter sp(&img);
            sp.setRenderHint(QPainter::Antialiasing);
            QColor c = ctx_.theme().color(SchemeRole::shadow);
            const QRectF card = QRectF(popup_->geometry()).translated(0, 3);
            // The largest ring comes first and the smaller ones are painted over it, so the
            // darkness adds up toward the card. At i = 11 the alpha is int(0.58) + 1 = 1, at i = 1
            // it is int(6.4) + 1 = 7.
            for (int i = kShadow - 1; i >= 1; --i) {
                c.setAlpha(int(7 * (1 - qreal(i) / kShadow)) + 1);
                sp.fillPath(squirclePath(card.adjusted(-i, -i, i, i), 14 + i), c);
            }
            sp.end();
            shadow_ = img;
        }
        QPainter p(this);
        p.drawImage(0, 0, shadow_);
    }

private:
    ViewContext& ctx_;
    QPointer<QWidget> popup_;
    QImage shadow_;
};

} // namespace

CommonPopupRoute::CommonPopupRoute(ViewContext& ctx, QWidget* popup, std::function<QPoint()> anchorFn)
    : OverlayLayer(ctx, popupOptions()), id_(freshElementId(ctx.clock())), popup_(popup),
      anchorFn_(std::move(anchorFn)) {
    setObjectName(QStringLiteral("popupRoute"));
    frame_ = new PopupFrame(ctx, popup, this);
    if (auto* menu = qobject_cast<CommonPopupMenu*>(popup)) {
        connect(menu, &CommonPopupMenu::sizeChanging, this, [this] {
            // follow reads the pop-up's current size, so the resize has to come before it.
            popup_->resize(popup_->sizeHint());
            follow();
        });
        connect(menu, &CommonPopupMenu::chosen, this, [this](const PopupMenuItemData& item) {
            // The pop-up goes first, then the row's action runs.
            closeAnimated();
            // With motion on, closeAnimated has only started the exit, so the action runs while
            // the pop-up is still fading.
            if (item.onPressed) item.onPressed();
        });
    }
    popup->resize(popup->sizeHint());
    setContent(frame_);
    // A press outside or Esc plays the exit as well.
    guard = [this] {
        closeAnimated();
        // Refusing here keeps the base layer from closing by itself; the route calls close when
        // its exit is done.
        return false;
    };
    anim_.setDuration(kRouteMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // The last control value lies above 1, so the progress runs a little past 1 before it settles,
    // and the scale with it.
    anim_.setEasingCurve(curves::cubic(0.175, 0.885, 0.32, 1.275)); // ease-out-back
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    // One animation serves both ways, so leaving_ tells which way has ended. After the entrance
    // the effect is removed, and the resting pop-up is drawn without it.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (leaving_) {
            close(std::nullopt);
            return;
        }
        frame_->setGraphicsEffect(nullptr);
    });
    if (ctx.render().active()) {
        auto* effect = new ScaleFadeEffect(frame_);
        frame_->setGraphicsEffect(effect);
        // Sets the starting look before the first tick, so that the pop-up does not show at full
        // size for a frame.
        apply(0);
        anim_.start();
    } else {
        value_ = 1;
    }
}

void CommonPopupRoute::apply(qreal v) {
    value_ = v;
    auto* effect = qobject_cast<ScaleFadeEffect*>(frame_->graphicsEffect());
    if (!effect) return;
    const qreal h = popup_ ? popup_->height() : 0;
    // Grows from the top-right corner of the card and slides down from 2 % of its height above.
    const QPointF origin(1 - qreal(kShadow) / std::max(1, frame_->width()),
                         qreal(kShadow) / std::max(1, frame_->height()));
    // The origin is a fraction of the frame, which includes the shadow margin: in a 224x174 frame
    // the card's top-right corner is at about (0.946, 0.069). A 150 px pop-up starts 3 px higher
    // and is 1.5 px higher at v = 0.5.
    effect->set(v, v, origin, QPointF(0, -0.02 * h * (1 - v)));
}

// Only the first call has an effect. leaving_ covers the time of the reverse motion, before close
// is called and isClosing can answer true.
void CommonPopupRoute::closeAnimated(std::optional<QVariant> result) {
    if (leaving_ || isClosing()) return;
    leaving_ = true;
    // During the exit, presses go to what lies below and no second row can be chosen by mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!ctx_.render().active() || !frame_) {
        close(std::move(result));
        return;
    }
    // A settled pop-up has lost its effect, so a new one is set to the current value before the
    // motion runs back. One still entering keeps the effect it has.
    if (!frame_->graphicsEffect()) {
        frame_->setGraphicsEffect(new ScaleFadeEffect(frame_));
        apply(value_);
    }
    Q_UNUSED(result); // a pop-up closes without a value
    // An entrance still under way turns round where it is: closed 100 ms in, it leaves in 100 ms.
    // A finished one starts again from its end and takes the full 250.
    anim_.setDirection(QAbstractAnimation::Backward);
    if (anim_.state() != QAbstractAnimation::Running) anim_.start();
}

// The card is placed without its margin, so the 16 px distance to the edges counts from the card
// and not from the shadow. A 200x150 card placed at (148, 92) gives a frame at (136, 80) of
// 224x174. The anchor is asked for anew at each call.
QRect CommonPopupRoute::contentGeometry(const QSize& layerSize) const {
    if (!popup_) return {};
    const QSize card = popup_->size().boundedTo(layerSize);
    const QPoint at = placePopup(anchorFn_ ? anchorFn_() : QPoint(), card, layerSize);
    return QRect(at - QPoint(kShadow, kShadow), card + QSize(2 * kShadow, 2 * kShadow));
}

void CommonPopupRoute::follow() {
    if (frame_) frame_->setGeometry(contentGeometry(size()));
}

void CommonPopupRoute::resizeEvent(QResizeEvent* e) {
    OverlayLayer::resizeEvent(e);
    follow();
}

// ---- CommonPopupBox ------------------------------------------------------------------------------------

CommonPopupBox::CommonPopupBox(ViewContext& ctx, std::function<QWidget*(Open open)> targetBuilder,
                               std::function<QWidget*()> popupBuilder, QWidget* parent)
    : QWidget(parent), ctx_(ctx), popupBuilder_(std::move(popupBuilder)) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The builder runs during construction, and the operation it gets holds a plain pointer to
    // this box, so it must not be called once the box is gone. A null target is allowed.
    target_ = targetBuilder([this](QPoint offset) { open(offset); });
    if (target_) l->addWidget(target_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CommonPopupBox::~CommonPopupBox() {
    // Closes the layer at once, since its anchor is going away. Doing it in the destructor's body
    // means the members still exist if the waiting coroutine goes on immediately.
    if (route_) route_->finishNow();
}

// The way over global coordinates works although the box and the host sit in different branches of
// the window. A box at global (500, 300), a host at (200, 100) and an offset of (10, 0) give (310,
// 200).
QPoint CommonPopupBox::anchor() const {
    const OverlayHost* host = ctx_.overlay() ? ctx_.overlay() : OverlayHost::of(this);
    const QPoint global = mapToGlobal(QPoint(0, 0));
    return (host ? host->mapFromGlobal(global) : global) + offset_;
}

void CommonPopupBox::open(QPoint offset) {
    // One pop-up at a time: open_ stays true until the layer has completed, exit motion included,
    // so a press during the exit opens nothing.
    if (open_) return;
    OverlayHost* host = ctx_.overlay() ? ctx_.overlay() : OverlayHost::of(this);
    if (!host || !popupBuilder_) return;
    QWidget* popup = popupBuilder_();
    if (!popup) return;
    // State changes only after the checks have passed, so a builder that gives null leaves the box
    // ready for another try. The offset is stored before the route exists because anchor reads it.
    offset_ = offset;
    open_ = true;
    // The route can ask for its anchor after the box is gone; it then gets the origin.
    QPointer<CommonPopupBox> self(this);
    auto* route =
        new CommonPopupRoute(ctx_, popup, [self]() -> QPoint { return self ? self->anchor() : QPoint(); });
    route_ = route;
    watchAncestors();
    run(route);
}

// Needs a host, which open has checked. The box may be destroyed during the wait, so after it
// members are reached only through the guarded pointer.
QCoro::Task<void> CommonPopupBox::run(CommonPopupRoute* route) {
    QPointer<CommonPopupBox> self(this);
    OverlayHost* host = ctx_.overlay() ? ctx_.overlay() : OverlayHost::of(this);
    auto opened = host->open(route);
    co_await std::move(opened);
    if (!self) co_return;
    self->open_ = false;
    // The filters go with the pop-up. An ancestor may have been destroyed in the meantime, which
    // is why the list holds guarded pointers.
    for (const auto& w : self->watched_)
        if (w) w->removeEventFilter(self);
    self->watched_.clear();
}

void CommonPopupBox::watchAncestors() {
    // A widget gets a move event only when it moves within its own parent, so the box alone would
    // miss a shift of something further up. The list starts with the box itself and ends at its
    // window.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

bool CommonPopupBox::eventFilter(QObject* watched, QEvent* e) {
    // The call is queued so that the pop-up is placed after the current event has been handled,
    // when the anchor has its new position. The route is the call's context and is checked again
    // inside, as it may close in between. The event itself goes on to its receiver.
    if (open_ && route_ &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(
            route_,
            [r = route_] {
                if (r) r->follow();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, e);
}

} // namespace qv
