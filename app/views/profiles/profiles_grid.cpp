/*
 * Draws the profiles as a scrolling grid of equal cards painted on one viewport, without a widget
 * for each card. cardRect and partRect turn a row and the scroll position into rectangles, and
 * painting, hover, clicks and tooltips all go through them, so what is drawn and what is hit
 * agree. followUpdating has to run after the profiles or the menu predicate change, because it
 * rebuilds the watches, menu choices and updating ids that painting and clicks read. One
 * animation, started and stopped by followSpin, drives the rings of all updating cards. Clicks
 * leave through callbacks, which may be empty.
 */
#include "views/profiles/profiles_grid.h"

#include "base/state.h"
#include "l10n/app_localizations.h"
#include "providers/state/app_state_busy.h"
#include "views/connection/connection_delegate.h"
#include "widgets/card.h"
#include "widgets/empty_state.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/tick_builder.h"
#include "widgets/view_context.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {
constexpr QChar kGlyphProfileSync(0xe627);
constexpr QChar kGlyphProfileMore(0xe5d4);
// The margin left, right and above the cards; cellWidth, cardRect, relayout and visibleRows have
// to use the same value.
constexpr int kProfileGridInset = 16;
constexpr int kProfileGridBottom = 88; // room for the add button
constexpr int kProfileButton = 40;
constexpr int kProfileTurnMs = 1400;
constexpr qreal kProfileTitleGap = 8;
} // namespace

// Keeps one profile's updating flag watched while its card exists.
class ProfileUpdatingWatch {
public:
    // Held through the shared pointer in watches_, so dropping a profile's entry there destroys
    // it.
    Subscription subscription;
};

// The id is the record key, so a renamed or updated profile still counts as the same record.
void ProfilesModel::setProfiles(const QList<Profile>& profiles) {
    setRecords(profiles, [](const Profile& p) { return p.id.toString(); });
}

QVariant ProfilesModel::recordData(const Profile& profile, int role) const {
    if (role == Qt::DisplayRole) return profile.realLabel();
    return {};
}

ProfilesGrid::ProfilesGrid(ViewContext& ctx, Callbacks callbacks, QWidget* parent)
    : QAbstractScrollArea(parent), ctx_(ctx), callbacks_(std::move(callbacks)),
      model_(new ProfilesModel(this)) {
    setObjectName(QStringLiteral("profilesGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events come only while a button is held, and hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    spin_.setStartValue(0.0);
    spin_.setEndValue(1.0);
    spin_.setDuration(kProfileTurnMs);
    // A loop count of -1 repeats until followSpin stops it.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, &ProfilesGrid::updateRings);
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool) { followSpin(); });
    connect(&ctx.theme(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &ProfilesGrid::relayout);
    onRetranslate(ctx, this, [this] { viewport()->update(); });
    // The ages of the last updates move on once a minute.
    new TickBuilder(ctx, this, [this](int) { viewport()->update(); });
    // The number of rows decides the scroll range, so insertions and removals need a relayout;
    // changed data or order only needs a repaint, since all cards have one size.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ProfilesGrid::relayout);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &ProfilesGrid::relayout);
    connect(model_, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    connect(model_, &QAbstractItemModel::layoutChanged, viewport(), qOverload<>(&QWidget::update));
}

ProfilesGrid::~ProfilesGrid() = default;

// The model goes first: followUpdating walks its rows to find which profiles to watch.
void ProfilesGrid::setProfiles(const QList<Profile>& profiles) {
    model_->setProfiles(profiles);
    followUpdating();
    viewport()->update();
}

void ProfilesGrid::setColumns(int columns) {
    // At least one column, because the layout divides by this number.
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    relayout();
}

void ProfilesGrid::setCurrent(std::optional<ProfileId> id) {
    if (id == current_) return;
    current_ = id;
    viewport()->update();
}

// Clearing the remembered choices makes followUpdating ask the new predicate for every card;
// otherwise the old answers would be carried over.
void ProfilesGrid::setMenuShown(std::function<bool(const Profile&)> shown) {
    menuShown_ = std::move(shown);
    menuOf_.clear();
    followUpdating();
    viewport()->update();
}

// Watches the updating flags of the cards there are, and decides each new card's menu once.
void ProfilesGrid::followUpdating() {
    // The three collections are built anew and swapped in at the end, so ids that left the model
    // disappear from all of them without a separate removal pass.
    QHash<qint64, std::shared_ptr<ProfileUpdatingWatch>> next;
    QHash<qint64, bool> menus;
    QSet<qint64> updating;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const Profile& profile = model_->at(r);
        const qint64 id = profile.id.value();
        // An earlier answer wins over asking again, and without a predicate a card has its menu.
        menus.insert(id, menuOf_.contains(id) ? menuOf_.value(id) : (!menuShown_ || menuShown_(profile)));
        // A profile already watched keeps its subscription and its last known state; only a new
        // one reads the flag and starts listening.
        if (auto kept = watches_.value(id)) {
            next.insert(id, kept);
            if (updating_.contains(id)) updating.insert(id);
            continue;
        }
        auto watch = std::make_shared<ProfileUpdatingWatch>();
        const auto& flag = isUpdatingProvider(profile.updatingKey());
        if (ctx_.state().read(flag)) updating.insert(id);
        // The listener captures the id and not the row, since rows can move while the watch lives.
        watch->subscription = ctx_.state().listen(flag, [this, id](bool on) {
            // A repeated value changes nothing, so it causes no repaint.
            if (on == updating_.contains(id)) return;
            if (on) {
                updating_.insert(id);
            } else {
                updating_.remove(id);
            }
            followSpin();
            viewport()->update();
        });
        next.insert(id, std::move(watch));
    }
    watches_ = std::move(next);
    menuOf_ = std::move(menus);
    updating_ = std::move(updating);
    followSpin();
}

// A frame of the ring repaints the rings in view, not every card.
void ProfilesGrid::updateRings() {
    const auto [first, last] = visibleRows();
    for (int r = first; r <= last; ++r)
        if (updating_.contains(model_->at(r).id.value()))
            if (const std::optional<QRect> ring = partRect(r, Part::menu)) viewport()->update(*ring);
}

// Can be called at any time: it compares the wanted state with the running one, so a repeated call
// does not restart the turn.
void ProfilesGrid::followSpin() {
    // The ring turns only while a card shows it and the window renders.
    const bool run = !updating_.isEmpty() && isVisible() && ctx_.render().active();
    if (run && !isTurning()) spin_.start();
    if (!run && isTurning()) spin_.stop();
}

qreal ProfilesGrid::gap() const {
    return ctx_.theme().mAp(14);
}

// Room for the quota block is counted for every card, even one without a quota, so all lines of
// the grid have the same height; paintCard centres shorter content in it.
qreal ProfilesGrid::cellHeight() const {
    const Theme& t = ctx_.theme();
    const qreal pad = baseInfoEdgeInsets(t).top();
    return std::ceil(2 * pad + t.lineHeight(TextStyle::titleMedium) + kProfileTitleGap +
                     subscriptionInfoHeight(t) + t.lineHeight(TextStyle::labelMedium));
}

// The width left after the insets and gaps, shared by the columns: a viewport of 632 with 2
// columns and a gap of 14 gives (632 - 32 - 14) / 2 = 293. The floor of 1 keeps the width positive
// in a very narrow viewport.
qreal ProfilesGrid::cellWidth() const {
    const qreal inner = viewport()->width() - 2 * kProfileGridInset - gap() * (columns_ - 1);
    return std::max<qreal>(1, inner / columns_);
}

void ProfilesGrid::relayout() {
    // Rounds up, so a partly filled last line counts: 5 profiles in 2 columns give (5 + 1) / 2 = 3
    // lines.
    const int rows = (model_->rowCount() + columns_ - 1) / columns_;
    const qreal content =
        kProfileGridInset + rows * cellHeight() + std::max(0, rows - 1) * gap() + kProfileGridBottom;
    const int viewH = viewport()->height();
    // Content shorter than the viewport gives a range of 0 to 0, which leaves nothing to scroll.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewH));
    verticalScrollBar()->setPageStep(viewH);
    verticalScrollBar()->setSingleStep(int(cellHeight() / 2));
    viewport()->update();
}

void ProfilesGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

// Card positions are worked out from the scroll bar's value on each paint, so a repaint is all
// that scrolling needs.
void ProfilesGrid::scrollContentsBy(int, int) {
    viewport()->update();
}

QRect ProfilesGrid::cardRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const int col = row % columns_, line = row / columns_;
    const qreal x = kProfileGridInset + col * (cellWidth() + gap());
    const qreal y = kProfileGridInset + line * (cellHeight() + gap()) - verticalScrollBar()->value();
    return QRectF(x, y, cellWidth(), cellHeight()).toAlignedRect();
}

// Buttons are placed from the right edge inwards, centred vertically. The menu takes the outermost
// place and sync sits 40 to its left; on a card without a menu, sync moves into the outer place.
// None means the card lacks that part, as with sync on a profile without a URL.
std::optional<QRect> ProfilesGrid::partRect(int row, Part part) const {
    const QRect card = cardRect(row);
    if (card.isNull()) return std::nullopt;
    if (part == Part::card) return card;
    const Profile& profile = model_->at(row);
    // The buttons reach 4 pixels into the card's right padding.
    const int pad = baseInfoEdgeInsets(ctx_.theme()).right() - 4;
    const bool menu = menuOf_.value(profile.id.value(), true);
    const int top = card.center().y() - kProfileButton / 2;
    int right = card.right() - pad;
    if (menu) {
        if (part == Part::menu) return QRect(right - kProfileButton, top, kProfileButton, kProfileButton);
        right -= kProfileButton;
    } else if (part == Part::menu) {
        return std::nullopt;
    }
    if (part == Part::sync && !profile.url.isEmpty())
        return QRect(right - kProfileButton, top, kProfileButton, kProfileButton);
    return std::nullopt;
}

int ProfilesGrid::rowOf(ProfileId id) const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->at(r).id == id) return r;
    return -1;
}

// An inclusive range of rows in whole lines. With a step of 100, scroll value 250, view height 300
// and 2 columns, top is 234, the lines are 2 to 5 and the rows 4 to 11, cut at the last row. In an
// empty model last is -1, so callers' loops do not run.
std::pair<int, int> ProfilesGrid::visibleRows() const {
    const qreal step = cellHeight() + gap();
    const qreal top = verticalScrollBar()->value() - kProfileGridInset;
    const int firstLine = std::max(0, int(std::floor(top / step)));
    const int lastLine = int(std::floor((top + viewport()->height()) / step));
    const int first = firstLine * columns_;
    const int last = std::min(model_->rowCount() - 1, (lastLine + 1) * columns_ - 1);
    return {first, last};
}

// The buttons are tested before the card because they lie inside it. A point in a gap or margin
// gives the default Hit, which callers recognise by its negative row.
ProfilesGrid::Hit ProfilesGrid::hitAt(QPoint pos) const {
    const auto [first, last] = visibleRows();
    for (int r = first; r <= last; ++r) {
        if (!cardRect(r).contains(pos)) continue;
        for (Part part : {Part::sync, Part::menu})
            if (const auto rect = partRect(r, part); rect && rect->contains(pos)) return {r, part};
        return {r, Part::card};
    }
    return {};
}

void ProfilesGrid::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const auto [first, last] = visibleRows();
    // Cards outside the damaged region are skipped, so a ring frame repaints only the cards whose
    // rings it touches.
    for (int r = first; r <= last; ++r)
        if (const QRect card = cardRect(r); e->region().intersects(card)) paintCard(p, r, card);
}

void ProfilesGrid::paintCard(QPainter& p, int row, const QRect& card) const {
    const Theme& t = ctx_.theme();
    const AppLocalizations& l10n = ctx_.l10n();
    const Profile& profile = model_->at(row);
    const bool selected = current_ == profile.id;
    const bool hovered = hover_.row == row;
    const CardLook look = cardLook(t, CommonCardType::plain, selected, false, hovered);
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // card.
    const QPainterPath outline = squirclePath(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    p.fillPath(outline, look.background);
    if (look.border) p.strokePath(outline, QPen(*look.border, 1));

    const bool isUrl = !profile.url.isEmpty();
    const bool updating = updating_.contains(profile.id.value());
    const std::optional<QRect> sync = partRect(row, Part::sync);
    const std::optional<QRect> menu = partRect(row, Part::menu);
    const QMargins pad = baseInfoEdgeInsets(t);
    // The text ends 4 pixels before the leftmost button present, or at the padding when there is
    // none.
    int textRight = card.right() - pad.right();
    if (sync) textRight = std::min(textRight, sync->left() - 4);
    if (menu) textRight = std::min(textRight, menu->left() - 4);
    const qreal width = std::max(0, textRight - card.left() - pad.left());
    const qreal left = card.left() + pad.left();

    // A total of 0 shows no quota block; the tooltip uses the same condition and the two should
    // change together.
    const bool quota = isUrl && profile.subscriptionInfo && profile.subscriptionInfo->total != 0;
    const qreal titleH = t.lineHeight(TextStyle::titleMedium), labelH = t.lineHeight(TextStyle::labelMedium);
    // The label's height is counted even without an update date, so the title keeps its position
    // once a date appears.
    const qreal contentH = titleH + kProfileTitleGap + (quota ? subscriptionInfoHeight(t) : 0) + labelH;
    qreal y = card.top() + (card.height() - contentH) / 2;

    p.setFont(t.font(TextStyle::titleMedium));
    p.setPen(look.foreground);
    const QFontMetricsF titleMetrics(p.font());
    p.drawText(QRectF(left, y, width, titleH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               titleMetrics.elidedText(profile.realLabel(), Qt::ElideRight, width));
    y += titleH + kProfileTitleGap;
    if (quota) {
        paintSubscriptionInfo(p, QRectF(left, y, width, subscriptionInfoHeight(t)), *profile.subscriptionInfo,
                              t, l10n);
        y += subscriptionInfoHeight(t);
    }
    if (profile.lastUpdateDate) {
        p.setFont(t.font(TextStyle::labelMedium));
        // URL profiles in a lighter tone than file profiles.
        const QColor base = t.color(SchemeRole::onSurfaceVariant);
        p.setPen(isUrl ? opacity60(base) : base);
        const QString age = lastUpdateTimeDesc(*profile.lastUpdateDate, ctx_.clock().nowMicros(), l10n);
        p.drawText(QRectF(left, y, width, labelH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(age, Qt::ElideRight, width));
    }

    const auto button = [&](const QRect& r, QChar glyph, QColor color, bool enabled, Part part) {
        if (enabled && hover_.row == row && hover_.part == part) {
            p.setPen(Qt::NoPen);
            // The stronger tint shows only while the pointer is still on the part that was
            // pressed, the same match a release needs to count as a click.
            p.setBrush(withAlpha(color, pressed_ == hover_ ? 31 : 20));
            p.drawEllipse(QRectF(r));
        }
        p.setFont(Theme::iconFont(t.ap(24)));
        p.setPen(enabled ? color : opacity38(t.color(SchemeRole::onSurface)));
        p.drawText(r, Qt::AlignCenter, QString(glyph));
    };
    // While updating, sync is drawn faded and without hover, matching mouseReleaseEvent, which
    // ignores it then.
    if (sync) button(*sync, kGlyphProfileSync, t.color(SchemeRole::primary), !updating, Part::sync);
    if (menu) {
        if (updating) {
            // A small ring where the menu button was.
            const QRectF ring = QRectF(*menu).adjusted(11, 11, -11, -11);
            const qreal v = spin_.currentValue().toReal();
            // The arc grows from 40 degrees at v = 0 to 270 at v = 0.5 and shrinks back to 40 at v
            // = 1, so the loop closes without a jump.
            const qreal sweep = 40 + 230 * (0.5 - 0.5 * std::cos(v * 2 * M_PI));
            p.setPen(QPen(t.color(SchemeRole::primary), 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt takes angles in sixteenths of a degree, and negative spans run clockwise. The
            // start makes two full turns in each cycle, from 90 to -630 degrees, which is the same
            // direction.
            p.drawArc(ring, int((90 - v * 720) * 16), int(-sweep * 16));
        } else {
            button(*menu, kGlyphProfileMore, look.foreground, true, Part::menu);
        }
    }
}

void ProfilesGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = hitAt(e->position().toPoint());
    viewport()->update();
}

void ProfilesGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const Hit hit = hitAt(e->position().toPoint());
    // The press is cleared before any callback runs, so it cannot pair with a later release.
    const Hit pressed = std::exchange(pressed_, Hit{});
    viewport()->update();
    // A click counts only when press and release hit the same part of the same card; dragging from
    // the card onto its sync button does nothing.
    if (hit.row < 0 || !(hit == pressed)) return;
    // A copy: the callback may change the model.
    const Profile profile = model_->at(hit.row);
    const bool updating = updating_.contains(profile.id.value());
    switch (hit.part) {
    case Part::card:
        if (callbacks_.select) callbacks_.select(profile);
        break;
    case Part::sync:
        if (!updating && callbacks_.sync) callbacks_.sync(profile);
        break;
    case Part::menu:
        // The rectangle tells the callback where the button is, in viewport coordinates. It exists
        // here because hitAt has just found the menu through the same partRect.
        if (!updating && callbacks_.menu) callbacks_.menu(profile, *partRect(hit.row, Part::menu));
        break;
    case Part::none:
        break;
    }
}

void ProfilesGrid::mouseMoveEvent(QMouseEvent* e) {
    const Hit hit = hitAt(e->position().toPoint());
    // Movement within one part changes nothing, which spares a repaint for each mouse move.
    if (hit == hover_) return;
    hover_ = hit;
    viewport()->setCursor(hit.part == Part::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
    viewport()->update();
}

void ProfilesGrid::leaveEvent(QEvent* e) {
    QAbstractScrollArea::leaveEvent(e);
    // Otherwise the last card would stay highlighted after the pointer has left.
    hover_ = {};
    viewport()->update();
}

bool ProfilesGrid::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const Hit hit = hitAt(help->pos());
        if (hit.part == Part::sync) {
            QToolTip::showText(help->globalPos(), ctx_.l10n().updateSubscription(), viewport());
        } else if (hit.row >= 0) {
            // The card's name and quota line whole: a long one shows elided on the card.
            const Profile& profile = model_->at(hit.row);
            QString tip = profile.realLabel();
            if (!profile.url.isEmpty() && profile.subscriptionInfo && profile.subscriptionInfo->total != 0)
                tip += QLatin1Char('\n') + subscriptionInfoText(*profile.subscriptionInfo, ctx_.l10n());
            QToolTip::showText(help->globalPos(), tip, viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // followSpin depends on isVisible(), so the ring stops when the grid is hidden and resumes
    // when it is shown with an update still running.
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) followSpin();
    return QAbstractScrollArea::viewportEvent(e);
}

} // namespace qv
