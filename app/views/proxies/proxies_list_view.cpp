/*
 * Paints proxy groups as one scrollable surface, either a foldable list with a pinned header or a
 * plain grid of cards, and turns presses on it into actions. setContent() stores the groups and
 * relayout() computes their geometry, after which painting, icon placement and hit testing all
 * read the same layout and scroll position. Cards and headers are painted rather than built as
 * widgets; the group icons alone are child widgets, which placeIcons() has to move after each
 * scroll or relayout. Delays and selections are read from the state while painting, so a change
 * there needs only a repaint. A press is resolved by hitAt() and, if the release lands on the same
 * target, carried out by activate().
 */
#include "views/proxies/proxies_list_view.h"

#include "base/service_labels.h"
#include "base/state.h"
#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"
#include "providers/proxies/delay_test.h"
#include "providers/proxies/proxies_control.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/proxies_state.h"
#include "views/proxies/proxy_card.h"
#include "widgets/scroll_bar.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <memory>
#include <utility>

namespace qv {

namespace {
constexpr QChar kGlyphExpand(0xe313);
constexpr int kFrameMs = 16;

// Repaints a widget at the first of a run of changes, and for the rest of the run once a frame.
class FrameRepaint : public std::enable_shared_from_this<FrameRepaint> {
public:
    // The context is held by reference and has to outlive this object, while the widget may go
    // first because the QPointer then turns null.
    FrameRepaint(QWidget* widget, const ViewContext& ctx) : widget_(widget), ctx_(ctx) {}
    // Changes at 0, 3 and 9 ms give one repaint at 0 and one at about 16, when the frame ends with
    // pending_ set.
    void changed() {
        if (open_) {
            pending_ = true;
            return;
        }
        if (widget_) widget_->update();
        open_ = true;
        // The timer holds a weak pointer so that it does not prolong the object's life. This
        // requires the object to be owned by a shared_ptr; otherwise the lock fails, open_ stays
        // set and later changes are never painted.
        ctx_.clock().schedule(kFrameMs, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->frameEnded();
        });
    }

private:
    void frameEnded() {
        open_ = false;
        // Going through changed() opens a new frame for the late repaint, so a steady stream stays
        // limited and the last change of a run is still painted.
        if (std::exchange(pending_, false)) changed();
    }
    QPointer<QWidget> widget_;
    const ViewContext& ctx_;
    bool open_ = false;
    bool pending_ = false;
};
} // namespace

// One height for all headers, whatever their text, is what lets the layout place groups without
// measuring. Line heights of 24 and 20 give 24 + 20 + 4 + 20 + 2 = 70.
qreal listHeaderHeight(const Theme& theme) {
    return theme.lineHeight(TextStyle::titleMedium) + 20 + 4 + theme.lineHeight(TextStyle::bodyMedium) + 2;
}

// The engine and the control may both be null: each use is guarded, and the press that needs the
// missing one then starts no test or change.
ProxiesListView::ProxiesListView(ViewContext& ctx, Mode mode, DelayTestEngine* engine,
                                 ProxiesControl* control, QWidget* parent)
    : QAbstractScrollArea(parent), ctx_(ctx), mode_(mode), engine_(engine), control_(control) {
    setObjectName(mode == Mode::list ? QStringLiteral("proxiesList") : QStringLiteral("proxiesGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list keeps its bar and track in sight; the tab layout's grids show the thumb while they scroll.
    CommonScrollBar::attach(this, ctx.theme(),
                            {.thumbVisibility = mode == Mode::list, .trackVisibility = mode == Mode::list});
    // Without tracking, move events come only while a button is held, and hover_ would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    // paintEvent() fills the whole viewport itself, so a background fill by Qt would be wasted
    // work.
    viewport()->setAutoFillBackground(false);
    scroll_.setDuration(300);
    scroll_.setEasingCurve(QEasingCurve::InCubic);
    // The animation moves the scroll bar instead of the content, so its steps take the same route
    // as a user's scroll and the icons follow.
    connect(&scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(qRound(v.toReal())); });
    connect(&ctx.theme(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    // New metrics alter header and card heights, so the offsets must be computed again; a colour
    // change needs only the repaint above.
    connect(&ctx.theme(), &Theme::metricsChanged, this, &ProxiesListView::relayout);
    // What the cards show comes from these; a change repaints what is in view.
    auto repaint = [this](const auto&) { viewport()->update(); };
    // The results of a batch test stream in by the hundred a second.
    auto delays = std::make_shared<FrameRepaint>(viewport(), ctx);
    // The lambda's shared pointer is what keeps the throttle alive after the constructor returns.
    bindState(ctx, delayDataSourceProvider, this, [delays](const DelayMap&) { delays->changed(); });
    bindState(ctx, groupsProvider, this, repaint);
    bindState(ctx, selectedMapProvider, this, repaint);
    if (mode == Mode::list)
        bindState(ctx, proxiesStyleSettingProvider, this, [this](const ProxiesStyleProps& style) {
            // Other fields of the style can change too, and they have no bearing on the icons
            // placed here.
            if (style.iconStyle == iconStyle_) return;
            iconStyle_ = style.iconStyle;
            placeIcons();
            viewport()->update();
        });
}

ProxiesListLayout::Pinned ProxiesListView::pinned() const {
    // The scroll value goes in without the padding: a header at offset 200 reaches its resting
    // place, 16 below the viewport's top, exactly when the scroll is 200.
    return layout_.pinned(verticalScrollBar()->value());
}

qreal ProxiesListView::cardHeight() const {
    return proxyItemHeight(ctx_.theme(), size_);
}

// Replaces everything shown. The groups must be stored before the icon sweep, because findGroup()
// searches the new list to decide which icons still have an owner.
void ProxiesListView::setContent(QList<Group> groups, OrderedSet<QString> unfolded, int columns,
                                 ProxyCardType size) {
    groups_ = std::move(groups);
    unfolded_ = std::move(unfolded);
    // cardRect() divides by this, so it may not be zero.
    columns_ = std::max(1, columns);
    size_ = size;
    for (auto it = icons_.begin(); it != icons_.end();)
        if (!findGroup(it.key())) {
            // The icon is a child of the viewport and would otherwise live on, unused, until the
            // viewport is destroyed.
            delete it.value();
            it = icons_.erase(it);
        } else {
            ++it;
        }
    relayout();
}

// Has to run whenever groups, folding, columns, heights or the viewport's size change. The layout
// comes first because setting the range can move the scroll value, which calls placeIcons()
// through scrollContentsBy().
void ProxiesListView::relayout() {
    layout_ = ProxiesListLayout(groups_, unfolded_, columns_, listHeaderHeight(ctx_.theme()), cardHeight(),
                                mode_ == Mode::list);
    const int viewH = viewport()->height();
    // Padding counts above and below: content of 968 makes 1000, and a viewport of 600 then leaves
    // a scroll range of 400. Content that fits gives a range of 0.
    const int total = int(std::ceil(layout_.contentHeight() + 2 * kProxiesPadding));
    verticalScrollBar()->setRange(0, std::max(0, total - viewH));
    verticalScrollBar()->setPageStep(viewH);
    verticalScrollBar()->setSingleStep(int(cardHeight() / 2));
    placeIcons();
    viewport()->update();
}

void ProxiesListView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

// Repaints the whole viewport rather than shifting its pixels, since the pinned header stays in
// place while the rest moves.
void ProxiesListView::scrollContentsBy(int, int) {
    placeIcons();
    viewport()->update();
}

// The square reserved for the icon, 12 from the header's top and bottom: a header of 70 gives a
// side of 46. It is empty when the style shows no icon, and the title then starts at the left
// inset.
std::optional<QRectF> ProxiesListView::headerIconBox(const QRectF& header) const {
    const qreal side = header.height() - 24;
    switch (iconStyle_) {
    case ProxiesIconStyle::none:
        return std::nullopt;
    case ProxiesIconStyle::standard:
        return QRectF(header.left() + 16, header.top() + 12, side, side);
    case ProxiesIconStyle::icon: {
        // The smaller square is centred vertically but keeps the left edge: if the theme returns 8
        // here, 46 becomes 38 and the top moves down by 4.
        const qreal size = side - ctx_.theme().ap(8);
        return QRectF(header.left() + 16, header.top() + 12 + (side - size) / 2, size, size);
    }
    }
    return std::nullopt;
}

// The image inside the icon box: the standard square keeps a padding of its own.
static QRectF proxiesListIconRect(const QRectF& box, ProxiesIconStyle style, const Theme& theme) {
    if (style != ProxiesIconStyle::standard) return box;
    const qreal pad = theme.ap(6);
    return box.adjusted(pad, pad, -pad, -pad);
}

// Creates a group's icon the first time its header comes into view and reuses it afterwards.
CommonTargetIcon* ProxiesListView::iconFor(const QString& groupName) {
    const Group* g = findGroup(groupName);
    // A reference into the map: a missing entry is inserted as null and filled by the assignment
    // below, so nothing else may be inserted while it is held.
    CommonTargetIcon*& icon = icons_[groupName];
    if (!icon) {
        icon = new CommonTargetIcon(ctx_, g ? g->icon : QString(), 24, viewport());
        icon->setObjectName(QStringLiteral("groupIcon"));
        // Lets presses on the icon reach the viewport, where they count as presses on the header.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (g) {
        // The group may have been given another icon since the widget was created.
        icon->setSource(g->icon);
    }
    return icon;
}

// isHidden() rather than isVisible(), so that the answer does not depend on whether the window
// itself is on screen.
CommonTargetIcon* ProxiesListView::pinnedIcon() const {
    return pinnedIcon_ && !pinnedIcon_->isHidden() ? pinnedIcon_ : nullptr;
}

CommonTargetIcon* ProxiesListView::headerIcon(const QString& groupName) const {
    CommonTargetIcon* icon = icons_.value(groupName);
    return icon && !icon->isHidden() ? icon : nullptr;
}

// Lays the icon widgets over the painted headers. It works from the current layout and scroll
// value, so it must follow each change of either.
void ProxiesListView::placeIcons() {
    if (mode_ != Mode::list) return;
    const bool on = iconStyle_ != ProxiesIconStyle::none;
    const auto pin = pinned();
    const bool pinValid = pin.group >= 0 && pin.group < groups_.size();
    // The pinned header is painted over the list down to here; icons of the list must not show through it.
    const qreal band = pinValid ? kProxiesPadding + layout_.headerHeight() + kProxiesGap - pin.push : 0;
    QSet<QString> shown;
    if (on) {
        const qreal scroll = verticalScrollBar()->value();
        // The top of the viewport lies one padding above the scroll value in content offsets,
        // hence the subtraction.
        const auto [first, last] = layout_.visible(scroll - kProxiesPadding, scroll + viewport()->height());
        const QRectF c = contentRect();
        for (qsizetype i = first; i < last; ++i) {
            const auto& item = layout_.items()[i];
            if (item.kind != ProxiesListLayout::Item::Kind::header) continue;
            const QRectF header(c.left(), contentTop(item.top), c.width(), item.height);
            // The box can be dereferenced because the style without one is ruled out by the check
            // of on.
            const QRect r =
                proxiesListIconRect(*headerIconBox(header), iconStyle_, ctx_.theme()).toAlignedRect();
            // Only the pinned group's own header lies there (a pushed header ends where the next begins).
            if (r.top() < band) continue;
            const QString& name = groups_[item.group].name;
            CommonTargetIcon* icon = iconFor(name);
            icon->setIconSize(r.height());
            icon->setGeometry(r);
            icon->show();
            shown.insert(name);
        }
    }
    // Icons out of view are hidden and kept, so scrolling back needs no new widgets. With icons
    // switched off the set is empty and all of them are hidden.
    for (auto it = icons_.cbegin(); it != icons_.cend(); ++it)
        if (!shown.contains(it.key())) it.value()->hide();
    if (on && pinValid) {
        const QRectF c = contentRect();
        const QRectF header(c.left(), kProxiesPadding - pin.push, c.width(), layout_.headerHeight());
        const QRect r = proxiesListIconRect(*headerIconBox(header), iconStyle_, ctx_.theme()).toAlignedRect();
        // A widget of its own, not one from icons_, since it changes its source whenever another
        // group becomes the pinned one.
        if (!pinnedIcon_) {
            pinnedIcon_ = new CommonTargetIcon(ctx_, QString(), 24, viewport());
            pinnedIcon_->setObjectName(QStringLiteral("pinnedGroupIcon"));
            pinnedIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        pinnedIcon_->setSource(groups_[pin.group].icon);
        pinnedIcon_->setIconSize(r.height());
        pinnedIcon_->setGeometry(r);
        // List icons created later would be stacked above this one without the raise.
        pinnedIcon_->raise();
        pinnedIcon_->show();
    } else if (pinnedIcon_) {
        pinnedIcon_->hide();
    }
}

// Only the left edge and the width are meaningful; the height is zero, so the rectangle is no use
// for containment tests.
QRectF ProxiesListView::contentRect() const {
    return QRectF(kProxiesPadding, 0, viewport()->width() - 2 * kProxiesPadding, 0);
}

// Viewport y of a content offset.
qreal ProxiesListView::contentTop(qreal y) const {
    // The inverse is in hitAt(). Offset 200 at a scroll of 150 lies at 66.
    return kProxiesPadding + y - verticalScrollBar()->value();
}

// The pointer goes into groups_ and is valid until setContent() replaces them. The index is
// written only on a match, so callers start it at -1.
const Group* ProxiesListView::findGroup(const QString& name, int* index) const {
    for (int i = 0; i < groups_.size(); ++i)
        if (groups_[i].name == name) {
            if (index) *index = i;
            return &groups_[i];
        }
    return nullptr;
}

// The header's place in the list, which can lie outside the viewport or under the pinned header. A
// grid has offsets too but draws no headers, so it gets none.
std::optional<QRectF> ProxiesListView::headerRect(int group) const {
    if (mode_ != Mode::list || group < 0 || group >= layout_.headerOffsets().size()) return std::nullopt;
    const QRectF c = contentRect();
    return QRectF(c.left(), contentTop(layout_.headerOffsets()[group]), c.width(), layout_.headerHeight());
}

std::optional<QRectF> ProxiesListView::cardRect(const QString& groupName, const QString& proxyName) const {
    int gi = -1;
    const Group* g = findGroup(groupName, &gi);
    if (!g) return std::nullopt;
    qsizetype at = -1;
    for (qsizetype i = 0; i < g->all.size(); ++i)
        if (g->all[i].name == proxyName) at = i;
    if (at < 0) return std::nullopt;
    // Member 7 in 3 columns is cell 1 of row 2. A folded group has no row items, so the search
    // below finds nothing and the result is empty.
    const int row = int(at / columns_);
    for (const auto& item : layout_.items())
        if (item.kind == ProxiesListLayout::Item::Kind::row && item.group == gi && item.row == row) {
            const QRectF c = contentRect();
            return proxyCellRect(c.left(), contentTop(item.top), c.width(), item.height, columns_,
                                 int(at % columns_));
        }
    return std::nullopt;
}

// Both paintHeader() and headerHit() take the boxes from here, so what is drawn and what can be
// pressed move together. For a header ending at 400 the fold button spans 356 to 384, the test
// button 326 to 350 and the locate button 301 to 324.
QRectF ProxiesListView::headerButton(const QRectF& header, int index) const {
    // From the right: the fold button (24 in a 28 box), then the test and locate buttons.
    const qreal cy = header.center().y();
    const qreal right = header.right() - 16;
    if (index == 0) return QRectF(right - 28, cy - 14, 28, 28);
    const qreal afterFold = right - 28 - 6;
    if (index == 1) return QRectF(afterFold - 24, cy - 12, 24, 24);
    return QRectF(afterFold - 24 - 2 - 23, cy - 12, 23, 24);
}

// Draws a header at any place in viewport coordinates, which lets the same code serve the list and
// the pinned copy.
void ProxiesListView::paintHeader(QPainter& p, const QRectF& r, int group) const {
    const Theme& theme = ctx_.theme();
    const Group& g = groups_[group];
    const bool open = unfolded_.contains(g.name);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.color(SchemeRole::surfaceContainer);
    // Tinted only while the pointer is on the header proper; over one of its buttons the hit has
    // another kind.
    if (hover_.group == group && hover_.kind == Hit::Kind::header)
        fill = blendColors(fill, theme.color(SchemeRole::onSurface), 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal radius = theme.ap(18);
    p.drawRoundedRect(r, radius, radius);

    const QRectF fold = headerButton(r, 0);
    // A folded group shows no test or locate button, so its text may run on as far as the fold
    // button.
    const qreal textRight = (open ? headerButton(r, 2).left() : fold.left()) - 8;
    qreal textLeft = r.left() + 16;
    // The icon itself is a widget laid over this place (placeIcons).
    if (const auto box = headerIconBox(r)) {
        if (iconStyle_ == ProxiesIconStyle::standard) {
            p.setBrush(theme.color(SchemeRole::secondaryContainer));
            p.drawRoundedRect(*box, 12, 12);
        }
        textLeft = box->right() + 16;
    }
    const QRectF text(textLeft, r.top() + 12, textRight - textLeft, r.height() - 24);
    const QFont titleFont = theme.font(TextStyle::titleMedium);
    p.setFont(titleFont);
    p.setPen(theme.color(SchemeRole::onSurface));
    const qreal th = theme.lineHeight(TextStyle::titleMedium);
    p.drawText(QRectF(text.left(), text.top(), text.width(), th),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(titleFont).elidedText(g.name, Qt::ElideRight, text.width()));
    const auto typeName = enumName(g.type);
    QString line = zentorraGroupTypeLabel(QString::fromUtf8(typeName.data(), qsizetype(typeName.size())));
    const auto selected = ctx_.state().read(selectedProxyNameProvider(g.name));
    // A blank selection would leave a dangling separator, so it is left out.
    if (selected && !selected->trimmed().isEmpty()) line += QStringLiteral(" · ") + *selected;
    const QFont labelFont = theme.font(TextStyle::labelMedium);
    p.setFont(labelFont);
    p.setPen(opacity80(theme.color(SchemeRole::onSurfaceVariant)));
    p.drawText(
        QRectF(text.left(), text.top() + th + 4, text.width(), theme.lineHeight(TextStyle::labelMedium) + 2),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(labelFont).elidedText(line, Qt::ElideRight, text.width()));

    auto glyph = [&](const QRectF& box, QChar c, qreal size, QColor color) {
        p.setFont(Theme::iconFont(size));
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, QString(c));
    };
    const QColor iconColor = theme.color(SchemeRole::onSurfaceVariant);
    if (open) {
        glyph(headerButton(r, 2), kGlyphLocate, 19, iconColor);
        glyph(headerButton(r, 1), kGlyphPing, 20,
              testing_.contains(g.name) ? opacity38(iconColor) : iconColor);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(theme.color(SchemeRole::secondaryContainer));
    p.drawEllipse(fold.center(), 12, 12);
    p.save();
    // Moving the origin to the button's centre first makes the rotation turn the glyph in place.
    p.translate(fold.center());
    if (open) p.rotate(180);
    p.setFont(Theme::iconFont(20));
    p.setPen(theme.color(SchemeRole::onSecondaryContainer));
    p.drawText(QRectF(-12, -12, 24, 24), Qt::AlignCenter, QString(kGlyphExpand));
    p.restore();
    p.restore();
}

// The pinned header is painted last, over the cards and headers that scroll beneath it.
void ProxiesListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const Theme& theme = ctx_.theme();
    p.fillRect(viewport()->rect(), theme.color(SchemeRole::surface));
    const AppLocalizations& l10n = ctx_.l10n();
    const qreal scroll = verticalScrollBar()->value();
    const auto [first, last] = layout_.visible(scroll - kProxiesPadding, scroll + viewport()->height());
    const QRectF c = contentRect();
    for (qsizetype i = first; i < last; ++i) {
        const auto& item = layout_.items()[i];
        const qreal top = contentTop(item.top);
        if (item.kind == ProxiesListLayout::Item::Kind::header) {
            paintHeader(p, QRectF(c.left(), top, c.width(), item.height), item.group);
            continue;
        }
        const Group& g = groups_[item.group];
        for (int col = 0; col < columns_; ++col) {
            const qsizetype at = qsizetype(item.row) * columns_ + col;
            // The last row may be short: 7 members in 3 columns end after cell 0 of row 2.
            if (at >= g.all.size()) break;
            const QRectF cell = proxyCellRect(c.left(), top, c.width(), item.height, columns_, col);
            // Read afresh for each card in view, which is why the bindings made in the constructor
            // only have to ask for a repaint.
            const ProxyCardData data = readProxyCard(ctx_.state(), g, g.all[at]);
            const bool hovered = hover_.group == item.group && hover_.member == at;
            paintProxyCard(p, cell, theme, l10n, data, size_, hovered);
        }
    }
    if (mode_ == Mode::list) {
        const auto pin = pinned();
        if (pin.group >= 0 && pin.group < groups_.size()) {
            const qreal h = kProxiesPadding + layout_.headerHeight() + kProxiesGap;
            // Clears the padding above the header and the gap below it as well, so that no card
            // shows through around the pinned header.
            p.fillRect(QRectF(0, -pin.push, viewport()->width(), h), theme.color(SchemeRole::surface));
            paintHeader(p, QRectF(c.left(), kProxiesPadding - pin.push, c.width(), layout_.headerHeight()),
                        pin.group);
        }
    }
}

// The two inner buttons count only while the group is unfolded, as they are not drawn otherwise;
// on a folded header their area acts as the header itself.
ProxiesListView::Hit ProxiesListView::headerHit(const QRectF& header, QPointF pos, int group) const {
    Hit hit{Hit::Kind::header, group, -1};
    const bool open = unfolded_.contains(groups_[group].name);
    if (headerButton(header, 0).contains(pos))
        hit.kind = Hit::Kind::expand;
    else if (open && headerButton(header, 1).contains(pos))
        hit.kind = Hit::Kind::test;
    else if (open && headerButton(header, 2).contains(pos))
        hit.kind = Hit::Kind::locate;
    return hit;
}

// Finds what lies under a viewport position. The pinned header is asked first because it covers
// the list.
ProxiesListView::Hit ProxiesListView::hitAt(QPointF pos) const {
    const QRectF c = contentRect();
    if (mode_ == Mode::list) {
        const auto pin = pinned();
        if (pin.group >= 0 && pin.group < groups_.size()) {
            const QRectF header(c.left(), kProxiesPadding - pin.push, c.width(), layout_.headerHeight());
            if (header.contains(pos)) return headerHit(header, pos, pin.group);
            // The rest of the pinned band swallows the press, or it would reach a card hidden
            // beneath it.
            if (pos.y() < header.bottom() + kProxiesGap) return {};
        }
    }
    const qreal y = pos.y() - kProxiesPadding + verticalScrollBar()->value();
    // A slice of half a pixel is narrower than the gap, so it meets at most one item; deep inside
    // a gap the range is empty and the result is no hit.
    const auto [first, last] = layout_.visible(y, y + 0.5);
    for (qsizetype i = first; i < last; ++i) {
        const auto& item = layout_.items()[i];
        const qreal top = contentTop(item.top);
        if (item.kind == ProxiesListLayout::Item::Kind::header) {
            const QRectF header(c.left(), top, c.width(), item.height);
            if (header.contains(pos)) return headerHit(header, pos, item.group);
            continue;
        }
        const Group& g = groups_[item.group];
        for (int col = 0; col < columns_; ++col) {
            const qsizetype at = qsizetype(item.row) * columns_ + col;
            if (at >= g.all.size()) break;
            const QRectF cell = proxyCellRect(c.left(), top, c.width(), item.height, columns_, col);
            if (!cell.contains(pos)) continue;
            // Entries with such names are shown as cards but take no presses.
            if (isInfoProxyName(g.all[at].name)) return {};
            const ProxyCardData data = readProxyCard(ctx_.state(), g, g.all[at]);
            const auto delay = proxyDelayHitRect(cell, ctx_.theme(), ctx_.l10n(), data, size_);
            // The delay gets 4 more pixels on each side as a press target, which take precedence
            // over the card.
            const bool onDelay = delay && delay->adjusted(-4, -4, 4, 4).contains(pos);
            return Hit{onDelay ? Hit::Kind::delay : Hit::Kind::card, item.group, at};
        }
    }
    return {};
}

// Only remembers the target; the action waits for the release.
void ProxiesListView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    pressed_ = hitAt(e->position());
}

void ProxiesListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(e);
    const Hit hit = hitAt(e->position());
    // Clears the stored press whatever the outcome, so it cannot pair with a later release.
    const Hit down = std::exchange(pressed_, Hit{});
    // Kind, group and member must all agree, so sliding off the target before letting go cancels
    // the press.
    if (hit.kind == Hit::Kind::none || hit.kind != down.kind || hit.group != down.group ||
        hit.member != down.member)
        return;
    activate(hit);
}

void ProxiesListView::mouseMoveEvent(QMouseEvent* e) {
    const Hit hit = hitAt(e->position());
    // Repaints only when the target changes, not for each pixel the pointer moves.
    if (hit.group != hover_.group || hit.member != hover_.member || hit.kind != hover_.kind) {
        hover_ = hit;
        viewport()->setCursor(hit.kind == Hit::Kind::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(e);
}

void ProxiesListView::leaveEvent(QEvent* e) {
    hover_ = {};
    viewport()->update();
    QAbstractScrollArea::leaveEvent(e);
}

// The member index is used without a check here: for card and delay hits, hitAt() has already
// bounded it by the group's size.
void ProxiesListView::activate(const Hit& hit) {
    if (hit.group < 0 || hit.group >= groups_.size()) return;
    const Group& g = groups_[hit.group];
    switch (hit.kind) {
    case Hit::Kind::card: {
        if (!control_) return;
        // A handler set in onNotice takes precedence over the shared notifier, and without
        // services the text is dropped.
        auto notify = onNotice;
        if (!notify)
            notify = [this](const QString& text) {
                if (ctx_.services()) ctx_.services()->showNotifier(text);
            };
        pressProxyCard(ctx_.state(), *control_, notify, g.name, g.type, g.all[hit.member].name);
        return;
    }
    case Hit::Kind::delay:
        // Nothing is left to do on completion; a changed delay map repaints the view through its
        // own binding.
        if (engine_) runForView(engine_->proxyDelayTest(g.all[hit.member], g.testUrl), this, [] {});
        return;
    case Hit::Kind::header:
    case Hit::Kind::expand:
        toggleGroup(g.name);
        return;
    case Hit::Kind::test:
        testGroup(g.name);
        return;
    case Hit::Kind::locate:
        scrollToSelected(g.name);
        return;
    case Hit::Kind::none:
        return;
    }
}

void ProxiesListView::animateTo(qreal target) {
    QScrollBar* bar = verticalScrollBar();
    // Clamped beforehand so that the animation does not spend its time on values the bar cannot
    // take.
    const qreal clamped = std::clamp<qreal>(target, bar->minimum(), bar->maximum());
    // Starting again from the bar's present value lets a second request take over from a running
    // one without a jump.
    scroll_.stop();
    scroll_.setStartValue(qreal(bar->value()));
    scroll_.setEndValue(clamped);
    scroll_.start();
}

void ProxiesListView::scrollToSelected(const QString& groupName) {
    int gi = -1;
    const Group* g = findGroup(groupName, &gi);
    if (!g || verticalScrollBar()->maximum() == 0) return;
    const auto selected = ctx_.state().read(selectedProxyNameProvider(groupName));
    const qreal offset = scrollToSelectedOffset(g->all, selected, columns_, cardHeight());
    if (mode_ == Mode::grid) {
        // With cards of 60, row 2 gives 128 + 16 = 144; the card lies at 16 + 136 = 152, so it
        // comes to rest 8 below the viewport's top.
        animateTo(offset + 16);
        return;
    }
    // For row 2 with cards of 60 this is the header's offset plus 136, which puts the row right
    // under the pinned band. For row 0 the -8 cancels the gap and the header itself is the target.
    animateTo(layout_.headerOffsets()[gi] + kProxiesGap + offset);
}

// Folds or unfolds a group by handing a new set to the control. The view's own unfolded_ is not
// touched here and changes with the next setContent().
void ProxiesListView::toggleGroup(const QString& groupName) {
    int gi = -1;
    if (mode_ != Mode::list || !findGroup(groupName, &gi)) return;
    // Make its header visible first (a press on the pinned header of a group scrolled away).
    QScrollBar* bar = verticalScrollBar();
    const qreal top = bar->maximum() == 0 ? 0 : layout_.headerOffsets()[gi];
    // A header of 70 at offset 200, seen from a scroll of 450, lies wholly above the view, so the
    // bar jumps to 200 and the header sits where its pinned copy was.
    if (const auto target =
            ProxiesListLayout::revealTarget(top, layout_.headerHeight(), bar->value(), viewport()->height()))
        bar->setValue(qRound(std::clamp<qreal>(*target, bar->minimum(), bar->maximum())));
    OrderedSet<QString> next = unfolded_;
    if (next.contains(groupName)) {
        next.remove(groupName);
    } else {
        next.insert(groupName);
        const GroupsState& current = ctx_.state().read(currentGroupsStateProvider);
        if (engine_)
            for (const Group& g : current.value)
                if (g.name == groupName) {
                    // Runs on unfolding only, with the members taken from the current state rather
                    // than from groups_.
                    runForView(engine_->autoTestUntested(g.name, g.all, g.testUrl), this, [] {});
                    break;
                }
    }
    if (control_) control_->updateCurrentUnfoldSet(next);
}

// Tests all members of a group, one run at a time: a name already in testing_ is turned away.
void ProxiesListView::testGroup(const QString& groupName) {
    const Group* g = findGroup(groupName);
    if (!g || !engine_ || testing_.contains(groupName)) return;
    testing_.insert(groupName);
    viewport()->update();
    // Holds its own copy of the name, as the caller's reference may be gone by the time the test
    // ends.
    auto done = [this, groupName] {
        testing_.remove(groupName);
        viewport()->update();
    };
    // Success and failure both end in done; otherwise a failed test would leave the button dimmed
    // and the group barred from another run.
    runForView(engine_->delayTest(g->all, g->testUrl), this, done, [done](const QString&) { done(); });
}

} // namespace qv
