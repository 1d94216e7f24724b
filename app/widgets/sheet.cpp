/*
 * Shows a builder's widget as a modal sheet or a pushed page and hands back the value it closes
 * with, through a coroutine. The show functions pick a form, and for sheets openSheetLayer wraps
 * the widget in a SheetSurface, puts that on an overlay layer and waits until the layer closes.
 * The form travels through a SheetProvider, a child object of the content that descendants find by
 * walking up their parents. AdaptiveSheetScaffold reads it when first measured or shown and builds
 * a matching header, so the provider has to be in place before then.
 */
#include "widgets/sheet.h"

#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr qreal kDefaultMaxWidth = 360;
constexpr int kBarrierAlpha = 0x8A;
// Shared by the surface, the floating header and the scaffold, which paint over one another; with
// differing radii one of them would show at another's corners.
constexpr qreal kTopRadius = 28;

QEasingCurve standardDecelerate() {
    return curves::cubic(0.0, 0.0, 0.2, 1.0);
}

// Traces the outline clockwise from the bottom left. Qt counts arc angles counter-clockwise from
// three o'clock, so the left corner runs from 180 by -90 up to the top edge and the right one from
// 90 by -90 down to the right edge. The bottom corners stay square.
QPainterPath topRounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

bool isMobileView(ViewContext& ctx) {
    return ctx.elements().isMobileView();
}

// Shows content on a sheet layer: the content learns its form, its nested pop closes the layer.
QCoro::Task<std::optional<QVariant>> openSheetLayer(ViewContext& ctx, OverlayLayer* layer, QWidget* content,
                                                    SheetType type, std::optional<QColor> background) {
    // Takes over both layer and content: if there is no host or the builder returned null,
    // whichever exists is deleted and the caller gets an empty result, the same as for a dismissed
    // sheet.
    OverlayHost* host = ctx.overlay();
    if (!host || !content) {
        delete content;
        delete layer;
        co_return std::nullopt;
    }
    // A provider the builder put on the content itself is kept, along with any pop it carries. One
    // found higher up belongs to some other widget, so the content still gets its own.
    if (!SheetProvider::of(content) || SheetProvider::of(content)->content() != content)
        SheetProvider::attach(content, type);
    auto* surface = new SheetSurface(ctx, type, background, content);
    surface->setObjectName(type == SheetType::bottomSheet ? QStringLiteral("bottomSheet")
                                                          : QStringLiteral("sideSheet"));
    layer->setContent(surface);
    // BottomSheetLayer::eventFilter depends on this: it sees the surface's layout requests and
    // mouse events only as a filter on it.
    surface->installEventFilter(layer);
    // The callback is stored and may be called late, so it holds a guarded pointer that turns null
    // once the layer is destroyed.
    QPointer<OverlayLayer> self(layer);
    setNestedPopCallback(layer, [self](std::optional<QVariant> r) {
        if (self) self->close(std::move(r));
    });
    auto opened = host->open(layer);
    const std::optional<QVariant> result = co_await std::move(opened);
    co_return result;
}

} // namespace

// ---- SheetProvider -----------------------------------------------------------------------------------

SheetProvider::SheetProvider(QWidget* content, SheetType type, Pop pop)
    : QObject(content), type_(type), pop_(std::move(pop)) {
    setObjectName(QStringLiteral("qv-sheet-provider"));
}

// Keeps one provider per widget by deleting an earlier one first, since of() takes the first it
// finds. The pop is copied into the nested pop callback before it is moved into the provider, so
// that order matters. With an empty pop, a nested pop set earlier on content is left as it is.
SheetProvider* SheetProvider::attach(QWidget* content, SheetType type, Pop pop) {
    if (auto* old = content->findChild<SheetProvider*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    if (pop) setNestedPopCallback(content, pop);
    return new SheetProvider(content, type, std::move(pop));
}

// Looks only at direct children at each level, so a provider on a widget deeper inside w is not
// mistaken for w's own. The nearest one wins, which lets an inner page carry a different pop from
// the sheet around it. A null w gives null.
SheetProvider* SheetProvider::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* sp = p->findChild<SheetProvider*>(QString(), Qt::FindDirectChildrenOnly)) return sp;
    return nullptr;
}

SheetProvider* SheetProvider::copyWith(QWidget* child, Pop pop) const {
    return attach(child, type_, std::move(pop));
}

// Depends on the parent chain, so ask once w sits under the content that carries the provider;
// before that it gives 10, even for a bottom sheet.
int sheetTopPadding(const QWidget* w) {
    const SheetProvider* sp = SheetProvider::of(w);
    return sp && sp->type() == SheetType::bottomSheet ? 68 : 10;
}

// ---- showing -----------------------------------------------------------------------------------------

QCoro::Task<std::optional<QVariant>> showModalSideSheet(ViewContext& ctx, SheetBuilder builder,
                                                        qreal maxWidth, bool blur,
                                                        std::optional<QColor> backgroundColor,
                                                        bool isScrollControlled) {
    Q_UNUSED(isScrollControlled); // a side sheet always has the full height
    auto* layer = new SideSheetLayer(ctx, maxWidth, blur);
    auto opened = openSheetLayer(ctx, layer, builder(), SheetType::sideSheet, backgroundColor);
    const std::optional<QVariant> result = co_await std::move(opened);
    co_return result;
}

// The form is settled once, when the sheet opens. In the mobile view maxWidth plays no part, as
// the bottom layer has its own width limit.
QCoro::Task<std::optional<QVariant>> showSheet(ViewContext& ctx, SheetBuilder builder, SheetProps props) {
    if (isMobileView(ctx)) {
        auto* layer = new BottomSheetLayer(ctx, props.isScrollControlled);
        auto opened = openSheetLayer(ctx, layer, builder(), SheetType::bottomSheet, props.backgroundColor);
        const std::optional<QVariant> result = co_await std::move(opened);
        co_return result;
    }
    auto opened = showModalSideSheet(ctx, std::move(builder), props.maxWidth.value_or(kDefaultMaxWidth), true,
                                     props.backgroundColor, props.isScrollControlled);
    const std::optional<QVariant> result = co_await std::move(opened);
    co_return result;
}

QCoro::Task<std::optional<QVariant>> showBottomSheet(ViewContext& ctx, SheetBuilder builder,
                                                     SheetProps props) {
    auto* layer = new BottomSheetLayer(ctx, props.isScrollControlled);
    auto opened = openSheetLayer(ctx, layer, builder(), SheetType::bottomSheet, props.backgroundColor);
    const std::optional<QVariant> result = co_await std::move(opened);
    co_return result;
}

QCoro::Task<std::optional<QVariant>> showExtend(ViewContext& ctx, QWidget* from, SheetBuilder builder,
                                                ExtendProps props) {
    const bool mobile = isMobileView(ctx);
    if (mobile || props.forceFull) {
        Navigator* nav = Navigator::of(from);
        // The navigator is looked up before the builder runs, so without one no page is created
        // that would then need an owner.
        if (!nav) co_return std::nullopt;
        QWidget* page = builder();
        SheetProvider::attach(page, SheetType::page);
        auto pushed = nav->push(page, mobile);
        const std::optional<QVariant> result = co_await std::move(pushed);
        co_return result;
    }
    auto opened = showModalSideSheet(ctx, std::move(builder), props.maxWidth.value_or(kDefaultMaxWidth),
                                     props.blur, std::nullopt, false);
    const std::optional<QVariant> result = co_await std::move(opened);
    co_return result;
}

// ---- layers ------------------------------------------------------------------------------------------

SideSheetLayer::SideSheetLayer(ViewContext& ctx, qreal maxWidth, bool blur, QWidget* parent)
    : OverlayLayer(ctx,
                   Options{.barrier = true,
                           .dismissible = true,
                           .blur = blur,
                           .scrimAlpha = kBarrierAlpha,
                           .entrance = Entrance::fromRight,
                           .durationMs = 300,
                           .exitDurationMs = 200,
                           .curve = standardDecelerate()},
                   parent),
      maxWidth_(maxWidth) {
    setObjectName(QStringLiteral("sideSheetLayer"));
}

// Flush right at full height, never wider than the layer. With a maximum of 360, a layer 1200 wide
// puts the sheet at x 840, while one 300 wide is covered from x 0.
QRect SideSheetLayer::contentGeometry(const QSize& layerSize) const {
    const int w = int(std::min<qreal>(maxWidth_, layerSize.width()));
    return QRect(layerSize.width() - w, 0, w, layerSize.height());
}

BottomSheetLayer::BottomSheetLayer(ViewContext& ctx, bool isScrollControlled, QWidget* parent)
    : OverlayLayer(ctx,
                   Options{.barrier = true,
                           .dismissible = true,
                           .blur = false,
                           .scrimAlpha = kBarrierAlpha,
                           .entrance = Entrance::fromBottom,
                           .durationMs = 250,
                           .exitDurationMs = 200,
                           .curve = standardDecelerate()},
                   parent),
      scrollControlled_(isScrollControlled) {
    setObjectName(QStringLiteral("bottomSheetLayer"));
}

// Centres the sheet on the bottom edge, at most 640 wide and as high as the content asks, up to
// 9/16 of the layer unless scroll-controlled. In a 1000 by 800 layer the limit is 450, so content
// wanting 300 lands at x 180, y 500, and content wanting 600 is cut to 450.
QRect BottomSheetLayer::contentGeometry(const QSize& layerSize) const {
    if (!content()) return {};
    const int w = std::min(layerSize.width(), 640);
    const int maxH = scrollControlled_ ? layerSize.height() : layerSize.height() * 9 / 16;
    // The content here is the SheetSurface, which answers from its layout. Its height must be
    // asked for at the final width w, as wrapped text grows taller when narrower.
    const int wanted =
        content()->hasHeightForWidth() ? content()->heightForWidth(w) : content()->sizeHint().height();
    // An invalid size hint has height -1; the lower bound turns that into an empty sheet.
    const int h = std::clamp(wanted, 0, maxH);
    return QRect((layerSize.width() - w) / 2, layerSize.height() - h, w, h);
}

// Adds the finger's pull to the entrance animation's offset. A sheet let go far enough down keeps
// its drag_, so the exit starts from where it was released instead of jumping back up first.
QPoint BottomSheetLayer::contentOffset(qreal progress) const {
    return OverlayLayer::contentOffset(progress) + QPoint(0, drag_);
}

// Drives the drag to dismiss from the mouse events that reach the surface; a press accepted by a
// child widget such as a button does not get here. dragStartY_ is -1 while no drag is on, and
// moves and releases then go on to the base class.
bool BottomSheetLayer::eventFilter(QObject* watched, QEvent* e) {
    if (watched != content()) return OverlayLayer::eventFilter(watched, e);
    switch (e->type()) {
    // The sheet's height follows its content, so it is placed afresh when the content's layout
    // changes. The event still goes on to the base class.
    case QEvent::LayoutRequest:
        layoutContent();
        break;
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        // Global coordinates are used because the surface moves along with the drag, which would
        // shift local ones under the pointer.
        if (m->button() == Qt::LeftButton) dragStartY_ = int(m->globalPosition().y());
        return true;
    }
    case QEvent::MouseMove:
        if (dragStartY_ >= 0) {
            // Clamped at 0, so the sheet cannot be pulled above its resting place. A press at 500
            // moved to 620 gives 120; moved to 450 it gives 0.
            drag_ = std::max(0, int(static_cast<QMouseEvent*>(e)->globalPosition().y()) - dragStartY_);
            layoutContent();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragStartY_ >= 0) {
            dragStartY_ = -1;
            // Dragged down by more than a third of its height: dismissed like a barrier tap.
            if (content() && drag_ > content()->height() / 3) dismiss();
            // Puts the sheet back when the pull was too short or when dismiss() did not lead to
            // closing. For a sheet 300 high, a pull of 100 springs back and 101 asks to dismiss.
            if (!isClosing()) {
                drag_ = 0;
                layoutContent();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return OverlayLayer::eventFilter(watched, e);
}

// ---- SheetSurface ------------------------------------------------------------------------------------

SheetSurface::SheetSurface(ViewContext& ctx, SheetType type, std::optional<QColor> background,
                           QWidget* content, QWidget* parent)
    : QWidget(parent), ctx_(ctx), type_(type), background_(background), content_(content) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// The layer measures this surface, not the content, so this and the two height-for-width methods
// pass the layout's answers through. Without them the bottom sheet could not fit its content.
QSize SheetSurface::sizeHint() const {
    return layout()->sizeHint();
}

bool SheetSurface::hasHeightForWidth() const {
    return layout()->hasHeightForWidth();
}

int SheetSurface::heightForWidth(int w) const {
    return layout()->heightForWidth(w);
}

void SheetSurface::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    // A colour given by the caller wins over the theme's. A fully transparent one means nothing is
    // painted, leaving the background to the content.
    const QColor bg = background_                       ? *background_
                      : type_ == SheetType::bottomSheet ? t.color(SchemeRole::surfaceContainerLow)
                                                        : t.color(SchemeRole::surface);
    if (bg.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (type_ == SheetType::bottomSheet)
        p.fillPath(topRounded(rect(), kTopRadius), bg);
    else
        p.fillRect(rect(), bg);
}

// ---- AdaptiveSheetScaffold ---------------------------------------------------------------------------

// The bottom-sheet header: a drag handle over the bar. Floating over the body it paints its own backdrop.
class SheetHeader : public QWidget {
public:
    SheetHeader(ViewContext& ctx, AdaptiveSheetScaffold* owner, AppBar* bar, bool floating)
        : QWidget(owner), ctx_(ctx), owner_(owner), floating_(floating) {
        setObjectName(QStringLiteral("sheetHeader"));
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(4, 10, 4, 6);
        box->setSpacing(0);
        box->addWidget(bar);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (floating_) {
            const QPainterPath clip = topRounded(rect(), kTopRadius);
            p.setClipPath(clip);
            QColor bg = owner_->background();
            if (owner_->bodyScrolled()) {
                // Translucent over a blur of what the body shows beneath.
                if (QWidget* body = owner_->body()) {
                    // Draws the part of the body lying under the header into an image. The
                    // header's rectangle is shifted from the scaffold's coordinates into the
                    // body's. As the header is a sibling of the body and not its child, rendering
                    // the body does not paint the header again.
                    QImage under(size(), QImage::Format_ARGB32_Premultiplied);
                    // Gaps the body leaves unpainted show the sheet colour instead of
                    // uninitialised pixels; DrawChildren alone also leaves out the body's own
                    // window background.
                    under.fill(bg);
                    QPainter up(&under);
                    body->render(&up, QPoint(), QRegion(geometry().translated(-body->pos())),
                                 QWidget::DrawChildren);
                    // The painter has to let go of the image before it is read for the blur.
                    up.end();
                    p.drawImage(rect(), blurredImage(under, 12));
                }
                // 153 of 255 is 60 percent, so the blurred body shows through the fill below.
                // Unscrolled, the fill keeps the theme colour unchanged.
                bg.setAlpha(153);
            }
            p.fillPath(clip, bg);
        }
        // Centred, and within the layout's top margin of 10 (y 6 to 10), so it does not touch the
        // bar. Dividing by 2.0 keeps the half pixel at odd widths: 361 gives x 166.5.
        const QRectF handle((width() - 28) / 2.0, 6, 28, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::onSurfaceVariant));
        p.drawRoundedRect(handle, 2, 2);
    }

private:
    ViewContext& ctx_;
    AdaptiveSheetScaffold* owner_;
    bool floating_;
};

// Needs no rebuild, unlike the other setters; before the first build the title is only stored.
void AdaptiveSheetScaffold::setTitle(const QString& title) {
    title_ = title;
    if (bar_) bar_->setTitle(title);
}

AdaptiveSheetScaffold::AdaptiveSheetScaffold(ViewContext& ctx, QString title, QWidget* body, QWidget* parent)
    : QWidget(parent), ctx_(ctx), title_(std::move(title)), body_(body) {
    setObjectName(QStringLiteral("adaptiveSheetScaffold"));
    if (body) body->setParent(this);
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        // The bar was given a fixed colour in build() and would keep the old theme's. In a bottom
        // sheet it is transparent and the repaint is enough.
        if (bar_ && type_ != SheetType::bottomSheet) bar_->setBackground(background());
        update();
    });
}

// Until the form is known the actions are only stored; afterwards the whole header is built anew,
// because the close button's place depends on whether there are any.
void AdaptiveSheetScaffold::setActions(QList<IconButtonData> actions) {
    actions_ = std::move(actions);
    if (built_) build();
}

void AdaptiveSheetScaffold::setFloatingHeader(bool floating) {
    floating_ = floating;
    if (built_) build();
}

void AdaptiveSheetScaffold::setOnBack(std::function<void()> onBack) {
    onBack_ = std::move(onBack);
    if (built_) build();
}

QColor AdaptiveSheetScaffold::background() const {
    const Theme& t = ctx_.theme();
    return type_ == SheetType::bottomSheet ? t.color(SchemeRole::surfaceContainerLow)
                                           : t.color(SchemeRole::surface);
}

// Builds on demand, since a bottom sheet is measured to find its place, possibly before it is
// shown. The form is therefore fixed at the first measurement. A floating header sets no layout,
// so the body's hint alone counts, the header lying on top of it.
QSize AdaptiveSheetScaffold::sizeHint() const {
    if (!built_) const_cast<AdaptiveSheetScaffold*>(this)->build();
    if (layout()) return layout()->sizeHint();
    return body_ ? body_->sizeHint() : QSize();
}

void AdaptiveSheetScaffold::showEvent(QShowEvent*) {
    if (!built_) build();
}

// Reads the form from the nearest provider (a page when there is none), removes the previous
// header or scaffold, then makes the bar, its buttons and the frame around them. It can run
// repeatedly, with the same body reused each time.
void AdaptiveSheetScaffold::build() {
    // Set first, so that a size hint asked for during the build does not start another one.
    built_ = true;
    const SheetProvider* sp = SheetProvider::of(this);
    type_ = sp ? sp->type() : SheetType::page;
    const bool hasPop = sp && sp->pop();

    // Drop the previous form; the body stays.
    if (body_) body_->setParent(this);
    // Qt allows a widget one layout; a new one would be refused while the old is still installed.
    // The body was taken back just above, as it would otherwise be destroyed with the old
    // scaffold.
    delete layout();
    for (QWidget* old : {header_.data(), static_cast<QWidget*>(bar_.data()), scaffold_.data()})
        if (old) {
            old->hide();
            // Deferred, because a rebuild may be started by a click on one of the old bar's own
            // buttons, which must outlive its signal.
            old->deleteLater();
        }
    header_ = nullptr;
    scaffold_ = nullptr;

    auto* bar = new AppBar(ctx_);
    bar_ = bar;
    bar->setObjectName(QStringLiteral("sheetBar"));
    bar->setTitle(title_);
    bar->setCenterTitle(true);
    bar->setImplyLeading(type_ == SheetType::page);
    const bool bottom = type_ == SheetType::bottomSheet;
    // In a bottom sheet the backdrop comes from the scaffold or the floating header, whose rounded
    // corners an opaque bar could cover.
    bar->setBackground(bottom ? QColor(Qt::transparent) : background());
    if (bottom) {
        bar->setToolbarHeight(48);
        bar->setTitleFont(qv::adjustSize(ctx_.theme().font(TextStyle::titleLarge), -4));
    }

    QList<QWidget*> buttons;
    for (const IconButtonData& a : actions_) {
        auto* b = new CommonIconButton(
            ctx_, bottom ? CommonIconButton::Kind::tonal : CommonIconButton::Kind::standard, a.icon);
        // The button keeps its own copy, so replacing actions_ later does not pull the callback
        // away from under a click.
        const Callback<void()> press = a.onPressed;
        connect(b, &QAbstractButton::clicked, b, [press] {
            if (press) press();
        });
        buttons.append(b);
    }

    if (type_ != SheetType::page) {
        // A close button unless this is a deeper page of a navigator inside the sheet.
        bool impliesBack = false;
        // Only a provider with a pop can lead to a back button; openSheetLayer attaches one
        // without, so plain sheet content gets a close button.
        if (hasPop) {
            Navigator* nav = Navigator::of(this);
            const QWidget* sheet = sp->content();
            const bool inSheet = nav && sheet && (sheet == nav || sheet->isAncestorOf(nav));
            // Back is offered when the navigator lies inside the sheet, has something to pop, and
            // this scaffold is not on its root page. With a list page opening a detail page, the
            // list shows close and the detail shows back. A navigator outside the sheet does not
            // count, as popping it would change the page behind.
            impliesBack = inSheet && nav->canPop() && nav->root() != this && !nav->root()->isAncestorOf(this);
        }
        const bool useClose = !hasPop || !impliesBack;
        CommonIconButton* lead = nullptr;
        const auto kind =
            bottom && !buttons.isEmpty() ? CommonIconButton::Kind::tonal : CommonIconButton::Kind::standard;
        if (useClose) {
            lead = new CommonIconButton(ctx_, kind, icons::glyph(icons::close));
            lead->setObjectName(QStringLiteral("sheetClose"));
            connect(lead, &QAbstractButton::clicked, this, [this] {
                // The sheet's guard may keep it open (content that asks before it is left).
                for (QWidget* p = this; p; p = p->parentWidget())
                    if (auto* layer = qobject_cast<OverlayLayer*>(p)) {
                        // Only the nearest layer is asked; the search ends there, so an outer
                        // layer's guard has no say.
                        if (layer->guard && !layer->guard()) return;
                        break;
                    }
                safeNestedPop(this);
            });
        } else {
            lead = new CommonIconButton(ctx_, kind, icons::glyph(icons::arrowBack));
            lead->setObjectName(QStringLiteral("sheetBack"));
            connect(lead, &QAbstractButton::clicked, this, [this] {
                if (onBack_)
                    onBack_();
                else if (Navigator* n = Navigator::of(this))
                    n->pop();
            });
        }
        // With no actions the close button takes their place at the end of the bar. With at least
        // one, it moves to the leading side and the actions keep theirs.
        if (useClose && buttons.isEmpty()) {
            bar->setImplyLeading(false);
            buttons.append(lead);
        } else {
            bar->setLeading(lead);
        }
    }
    bar->setActions(buttons);

    if (!bottom) {
        // Pages and side sheets: the page scaffold with this bar.
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* scaffold = new CommonScaffold(ctx_);
        scaffold_ = scaffold;
        scaffold->setAppBar(bar);
        scaffold->setBody(body_);
        box->addWidget(scaffold);
        scaffold->show();
        return;
    }
    auto* header = new SheetHeader(ctx_, this, bar, floating_);
    header_ = header;
    if (!floating_) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(header);
        // The stretch gives the body all height left below the header.
        if (body_) box->addWidget(body_, 1);
        header->show();
        return;
    }
    // The header floats over the body's top edge; the body's scrolling turns it translucent.
    header->show();
    header->raise();
    if (body_) {
        auto* area = qobject_cast<QAbstractScrollArea*>(body_.data());
        // Looked up once per build: the body itself or the first scroll area inside it. One added
        // later does not affect the header until the next build.
        if (!area) area = body_->findChild<QAbstractScrollArea*>();
        if (area)
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
                const bool scrolled = v > 6;
                // Once scrolled, each step repaints, because the blurred picture must follow the
                // content. Near the top only a change of state does: 0 to 5 paints nothing, 5 to 8
                // turns the header translucent, 8 to 20 refreshes it, and 20 to 4 makes it plain
                // again.
                if (scrolled != scrolled_ || scrolled) {
                    scrolled_ = scrolled;
                    if (header_) header_->update();
                }
            });
    }
    // Without a layout nothing else places the two widgets, and the resize event may already have
    // passed.
    relayoutFloating();
}

void AdaptiveSheetScaffold::resizeEvent(QResizeEvent*) {
    if (floating_ && type_ == SheetType::bottomSheet) relayoutFloating();
}

void AdaptiveSheetScaffold::relayoutFloating() {
    if (!header_) return;
    // The body fills the whole sheet and runs beneath the header, so its content needs a gap at
    // the top, such as sheetTopPadding gives.
    if (body_) body_->setGeometry(rect());
    header_->setGeometry(0, 0, width(), header_->sizeHint().height());
    header_->raise();
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded like the surface beneath, since a plain rectangle would paint over that surface's
    // cut corners.
    if (type_ == SheetType::bottomSheet)
        p.fillPath(topRounded(rect(), kTopRadius), background());
    else
        p.fillRect(rect(), background());
}

} // namespace qv
