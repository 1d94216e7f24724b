/*
 * Runs a guided tour that dims the window, leaves a hole around one control at a time and puts an
 * explaining card beside it. Widgets register with keys; starting the tour collects the steps
 * whose keys are mounted at that moment and opens a layer on the overlay host, or waits while
 * another layer is open. The layer asks the current key for its rectangle whenever it lays out or
 * paints, so the hole and the card follow a moved control. Card presses come back as signals that
 * advance or finish the layer.
 */
#include "views/hints/zentorra_tour.h"

#include "l10n/app_localizations.h"
#include "providers/state/app_state_shell.h"
#include "widgets/buttons.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/hints/hints_port.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <map>

namespace qv {

namespace {

constexpr int kTourPadL = 16, kTourPadT = 14, kTourPadR = 12, kTourPadB = 10, kTourRadius = 16;
constexpr qreal kTourBodyLine = 1.45;

// A clamp that gives the lower bound when the bounds cross (windows too small for the card).
qreal tourClamp(qreal v, qreal lo, qreal hi) {
    // std::clamp must not be given crossed bounds, this may: 50 between 16 and -40 becomes -40 by
    // the min and then 16 by the max.
    return std::max(lo, std::min(v, hi));
}

QColor tourAccent(const Theme& t) {
    return t.color(SchemeRole::primary);
}

} // namespace

// ---- keys ----------------------------------------------------------------------------------------------

void ZentorraTourKey::attach(QWidget* owner, std::function<QRect()> part) {
    // Dead entries are dropped, and an owner that attaches again moves to the end of the list.
    // Lookups run from the back, so the latest attachment wins.
    owners_.removeIf([owner](const Owner& o) { return !o.widget || o.widget == owner; });
    owners_.append({owner, std::move(part)});
}

bool ZentorraTourKey::Owner::mounted() const {
    // A part that is empty counts as not mounted, even while its widget is visible.
    return widget && widget->isVisible() && (!part || !part().isEmpty());
}

bool ZentorraTourKey::mounted() const {
    // The newest living owner alone decides: when it is hidden the key is unmounted, even if an
    // older owner is visible.
    for (auto it = owners_.crbegin(); it != owners_.crend(); ++it)
        if (it->widget) return it->mounted();
    return false;
}

std::optional<QRectF> ZentorraTourKey::rectIn(const QWidget* in) const {
    if (!in) return std::nullopt;
    for (auto it = owners_.crbegin(); it != owners_.crend(); ++it) {
        const QWidget* owner = it->widget;
        // Unlike mounted, this passes over owners in other windows, as their positions have no
        // meaning in the coordinates of in.
        if (!owner || owner->window() != in->window()) continue;
        if (!it->mounted()) return std::nullopt;
        const QRect local = it->part ? it->part() : owner->rect();
        if (local.isEmpty()) return std::nullopt;
        // Both points go through the window because in need not be a parent of the owner. A part
        // at (100, 50) in the window, seen from a widget at (0, 30), is at (100, 20).
        const QPoint topLeft = owner->mapTo(owner->window(), local.topLeft());
        const QPoint origin = in->mapTo(in->window(), QPoint(0, 0));
        return QRectF(QPointF(topLeft - origin), QSizeF(local.size()));
    }
    return std::nullopt;
}

ZentorraTourKey& zentorraTourConnectKey() {
    static ZentorraTourKey key(QStringLiteral("tour_connect"));
    return key;
}

const QList<PageLabel>& zentorraTourNavLabels() {
    static const QList<PageLabel> labels{PageLabel::proxies, PageLabel::detection, PageLabel::support,
                                         PageLabel::tools};
    return labels;
}

namespace {
ZentorraTourKey* tourNavKey(PageLabel label, bool desktop) {
    // Built on first use and never changed afterwards: four labels times two layouts make eight
    // keys. Map nodes do not move, so the pointers handed out stay valid.
    static std::map<std::pair<PageLabel, bool>, ZentorraTourKey> keys = [] {
        std::map<std::pair<PageLabel, bool>, ZentorraTourKey> made;
        for (PageLabel l : zentorraTourNavLabels())
            for (bool d : {true, false})
                made.emplace(std::pair{l, d},
                             ZentorraTourKey((d ? QStringLiteral("tour_d_") : QStringLiteral("tour_m_")) +
                                             storedName(l)));
        return made;
    }();
    const auto it = keys.find({label, desktop});
    // A label outside the tour's list has no key and gives null, which callers must check.
    return it == keys.end() ? nullptr : &it->second;
}
} // namespace

ZentorraTourKey* zentorraTourDesktopNavKey(PageLabel label) {
    return tourNavKey(label, true);
}
ZentorraTourKey* zentorraTourMobileNavKey(PageLabel label) {
    return tourNavKey(label, false);
}

// ---- steps and the card's place ------------------------------------------------------------------------

ZentorraTourStep ZentorraTourStep::nav(PageLabel label, QString title, QString body) {
    ZentorraTourKey* desktop = zentorraTourDesktopNavKey(label);
    // The layout is chosen by what is mounted now. If neither key is mounted the mobile one is
    // still returned, and zentorraTourSteps drops the step.
    if (desktop && desktop->mounted()) return {desktop, std::move(title), std::move(body), 4, 0};
    return {zentorraTourMobileNavKey(label), std::move(title), std::move(body), 10, 20};
}

std::optional<QRectF> ZentorraTourStep::targetRect(const QWidget* in) const {
    const std::optional<QRectF> r = key ? key->rectIn(in) : std::nullopt;
    if (!r) return std::nullopt;
    // The bottom grows by both values: inflate 10 and extraBottom 20 turn a target of 40 by 40
    // into a hole 60 wide and 80 high.
    return r->adjusted(-inflate, -inflate, inflate, inflate + extraBottom);
}

QList<ZentorraTourStep> zentorraTourSteps(const AppLocalizations& l) {
    const QList<ZentorraTourStep> all{
        {&zentorraTourConnectKey(), l.ztTour1Title(), l.ztTour1Body(), 6, 0},
        ZentorraTourStep::nav(PageLabel::proxies, l.ztTour2Title(), l.ztTour2Body()),
        ZentorraTourStep::nav(PageLabel::detection, l.ztTour3Title(), l.ztTour3Body()),
        ZentorraTourStep::nav(PageLabel::support, l.ztTour4Title(), l.ztTour4Body()),
        ZentorraTourStep::nav(PageLabel::tools, l.ztTour5Title(), l.ztTour5Body()),
    };
    // Filtering before the tour starts keeps the step count shown on the card equal to the steps
    // that will be visited.
    QList<ZentorraTourStep> kept;
    for (const ZentorraTourStep& s : all)
        if (s.key && s.key->mounted()) kept << s;
    return kept;
}

// Places the card from the hole r and the window size alone. The card's real height is not known
// here, so the fixed distances of 180 to 200 stand for it; a much taller card needs them changed
// together.
ZentorraTourCardPlace zentorraTourCardPlace(const QRectF& r, const QSizeF& screen) {
    const qreal W = screen.width(), H = screen.height();
    // Leaves 16 on both sides within limits: a window 300 wide gives 268, one 1000 wide gives 320.
    const qreal c = tourClamp(W - 32, 200, 320);
    ZentorraTourCardPlace place{0, 0, c};
    // A small target with room on its right gets the card beside it. In 1000 by 700, a hole 80 by
    // 60 at (0, 300) passes (80 + 16 + 320 < 1000) and puts the card at left 96, top 330 - 70 =
    // 260.
    if (r.right() + 16 + c < W && r.width() < 0.3 * W && r.height() < 90) {
        place.left = r.right() + 16;
        place.top = tourClamp(r.center().y() - 70, 16, H - 200);
        return place;
    }
    place.left = tourClamp(r.center().x() - c / 2, 16, W - c - 16);
    // Below the hole if about 190 fit there, otherwise above. With a height of 700, a hole ending
    // at 300 gives top 316; one from 400 to 600 fails (806) and gives 400 - 196 = 204.
    const qreal top = r.bottom() + 16 + 190 < H ? r.bottom() + 16 : r.top() - 16 - 180;
    place.top = tourClamp(top, 16, H - 200);
    return place;
}

// ---- the layer -----------------------------------------------------------------------------------------

namespace {
OverlayLayer::Options tourOptions() {
    OverlayLayer::Options o;
    o.barrier = true;
    o.dismissible = false;
    // The layer paints its own dim with a hole and animates its own card, so the scrim and
    // entrance of the base are turned off.
    o.scrimAlpha = 0;
    o.entrance = OverlayLayer::Entrance::none;
    return o;
}
} // namespace

// The steps must not be empty, since showStep reads the current one at once; startZentorraTour
// returns before building a layer without steps.
ZentorraTourLayer::ZentorraTourLayer(ViewContext& ctx, QList<ZentorraTourStep> steps)
    : OverlayLayer(ctx, tourOptions()), steps_(std::move(steps)), card_(new ZentorraTourCard(ctx)) {
    setObjectName(QStringLiteral("zentorraTour"));
    card_->setObjectName(QStringLiteral("zentorraTourCard"));
    connect(card_, &ZentorraTourCard::nextPressed, this, &ZentorraTourLayer::next);
    connect(card_, &ZentorraTourCard::skipPressed, this, &ZentorraTourLayer::skip);
    enter_.setStartValue(0.0);
    enter_.setEndValue(1.0);
    enter_.setDuration(220);
    connect(&enter_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        enterT_ = v.toDouble();
        setFadeOpacity(card_, enterT_);
        layoutContent();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        // The glow has the accent colour drawn into it, so a theme change must discard it.
        glow_ = shadow_ = QImage();
        update();
    });
    // The card becomes the content before showStep, which lays the content out.
    setContent(card_);
    showStep();
}

QRectF ZentorraTourLayer::hole() const {
    if (steps_.isEmpty()) return {};
    // A place that left the screen (the layout changed under the tour) leaves the dim without a hole.
    return steps_[index_].targetRect(this).value_or(QRectF(width() / 2.0, height() / 2.0, 0, 0));
}

void ZentorraTourLayer::showStep() {
    card_->set(steps_[index_], index_, total());
    // A step can change during the previous fade; stopping first keeps old values from overwriting
    // the new start.
    enter_.stop();
    // When rendering is inactive the card goes straight to its final state instead of waiting on
    // an animation.
    if (ctx_.render().active()) {
        enterT_ = 0;
        setFadeOpacity(card_, 0);
        enter_.start();
    } else {
        enterT_ = 1;
        setFadeOpacity(card_, 1);
    }
    layoutContent();
    update();
}

void ZentorraTourLayer::next() {
    // Presses that arrive while the layer is closing must not show another step or finish it
    // twice.
    if (isClosing()) return;
    if (index_ + 1 < total()) {
        ++index_;
        showStep();
        return;
    }
    finishNow();
}

void ZentorraTourLayer::skip() {
    if (!isClosing()) finishNow();
}

QRect ZentorraTourLayer::contentGeometry(const QSize& layerSize) const {
    const ZentorraTourCardPlace place = zentorraTourCardPlace(hole(), QSizeF(layerSize));
    const int w = int(place.width);
    // The card rises 8 during its entrance: 8 lower at 0, 4 at 0.5, in place at 1. The width is
    // cut to a whole number first, so the height is measured for the width the card really gets.
    const qreal rise = (1 - enterT_) * 8;
    return QRect(int(place.left), int(place.top + rise), w, card_->heightForWidth(w));
}

void ZentorraTourLayer::resizeEvent(QResizeEvent* e) {
    OverlayLayer::resizeEvent(e);
    // The hole and the dim are worked out while painting, so a new size needs a full repaint.
    update();
}

// A hidden window keeps no pictures it can make again when it shows.
void ZentorraTourLayer::hideEvent(QHideEvent* e) {
    OverlayLayer::hideEvent(e);
    glow_ = QImage();
    shadow_ = QImage();
}

void ZentorraTourLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = tourAccent(ctx_.theme());
    const QRectF r = hole();
    QPainterPath all;
    all.addRect(QRectF(rect()));
    QPainterPath holePath;
    // With no target the path stays empty, and the subtraction leaves the dim over the whole
    // layer.
    if (r.width() > 0) holePath.addRoundedRect(r, 16, 16);
    p.fillPath(all.subtracted(holePath), QColor(0, 0, 0, int(0.66 * 255)));

    if (r.width() > 0) {
        // The glow: the outline 8 wide at 35 % blurred, made once per hole.
        const int pad = 24;
        // A hole that moved counts as new even at the same size. The picture has 24 of padding per
        // side for the blur: a hole 100 by 40 needs 148 by 88, or 296 by 176 pixels at a ratio of
        // 2.
        if (glow_.isNull() || glowFor_ != r) {
            const qreal dpr = devicePixelRatioF();
            QImage img((r.size().toSize() + QSize(2 * pad, 2 * pad)) * dpr,
                       QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            QPainter g(&img);
            g.setRenderHint(QPainter::Antialiasing);
            QColor glow = accent;
            glow.setAlphaF(0.35);
            g.setPen(QPen(glow, 8));
            g.drawRoundedRect(QRectF(pad, pad, r.width(), r.height()), 16, 16);
            g.end();
            // blurredImage works on a quarter-size copy: 2 there is about the glow's sigma of 6.
            glow_ = blurredImage(img, 2);
            glow_.setDevicePixelRatio(dpr);
            glowFor_ = r;
        }
        p.drawImage(r.topLeft() - QPointF(pad, pad), glow_);
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 16, 16);
    }

    // The card's shadow: black at 54 %, 8 down, blurred 24.
    const QRect card = card_->geometry();
    if (card.isEmpty()) return;
    const int pad = 48;
    if (shadow_.isNull() || shadowFor_ != card.size()) {
        QImage img(card.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter s(&img);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        s.setBrush(QColor(0, 0, 0, int(0.54 * 255)));
        s.drawRoundedRect(QRectF(pad, pad, card.width(), card.height()), kTourRadius, kTourRadius);
        s.end();
        // About a sigma of 12 (a blur of 24), inside the padding.
        shadow_ = blurredImage(img, 6);
        shadowFor_ = card.size();
    }
    // The shadow is painted by the layer, outside the card's own fade, so it needs the same
    // opacity here.
    p.setOpacity(enterT_);
    // Takes back the padding and moves 8 down: a card at (100, 200) has its picture drawn at (52,
    // 160).
    p.drawImage(card.topLeft() + QPoint(-pad, 8 - pad), shadow_);
}

// ---- the card ------------------------------------------------------------------------------------------

ZentorraTourCard::ZentorraTourCard(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), next_(new CommonButton(ctx, CommonButton::Kind::filled, {}, this)),
      skip_(new CommonButton(ctx, CommonButton::Kind::text, {}, this)) {
    next_->setObjectName(QStringLiteral("tourNext"));
    skip_->setObjectName(QStringLiteral("tourSkip"));
    next_->setCompact(true);
    skip_->setCompact(true);
    connect(next_, &QAbstractButton::clicked, this, &ZentorraTourCard::nextPressed);
    connect(skip_, &QAbstractButton::clicked, this, &ZentorraTourCard::skipPressed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// The index counts from 0 and the pill from 1: index 4 of 5 shows as step 5, hides the skip button
// and turns next into done. place is called directly because new labels change the button sizes
// even when the card's size, and so resizeEvent, does not.
void ZentorraTourCard::set(const ZentorraTourStep& step, int index, int total) {
    const AppLocalizations& l = ctx_.l10n();
    pill_ = l.ztTourStepOf(index + 1, total);
    title_ = step.title;
    body_ = step.body;
    const bool last = index + 1 >= total;
    skip_->setText(l.ztTourSkip());
    skip_->setVisible(!last);
    next_->setText(last ? l.ztTourDone() : l.ztTourNext());
    place();
    update();
}

namespace {
QFont tourPillFont(const Theme& t) {
    QFont f = t.font(TextStyle::labelSmall);
    f.setPixelSize(std::max(1, int(std::round(t.ap(11.5)))));
    f.setWeight(QFont::Bold);
    return f;
}
QFont tourTitleFont(const Theme& t) {
    QFont f = t.font(TextStyle::titleMedium);
    f.setWeight(QFont::Bold);
    return f;
}
} // namespace

// Adds up the same rows and gaps that paintEvent walks down, so a change to one needs the other.
// With a pill of 20, title 24, body 60 and buttons 32 the height is 14 + 20 + 10 + 24 + 6 + 60 +
// 10 + 32 + 10 = 186.
int ZentorraTourCard::heightForWidth(int w) const {
    const Theme& t = ctx_.theme();
    const qreal inner = w - kTourPadL - kTourPadR;
    const qreal pillH = QFontMetricsF(tourPillFont(t)).height() + 6;
    const qreal titleH = zentorraTextHeight(title_, tourTitleFont(t), inner, 1.2);
    const qreal bodyH = zentorraTextHeight(body_, t.font(TextStyle::bodyMedium), inner, kTourBodyLine);
    const qreal buttons = std::max(next_->sizeHint().height(), skip_->sizeHint().height());
    return int(std::ceil(kTourPadT + pillH + 10 + titleH + 6 + bodyH + 10 + buttons + kTourPadB));
}

void ZentorraTourCard::resizeEvent(QResizeEvent*) {
    place();
}

void ZentorraTourCard::place() {
    const QSize n = next_->sizeHint(), s = skip_->sizeHint();
    const int bottom = height() - kTourPadB;
    // next is placed first because skip is measured from it: at a width of 320, a next button of
    // 80 starts at 228 and a skip button of 60 at 160.
    next_->setGeometry(width() - kTourPadR - n.width(), bottom - n.height(), n.width(), n.height());
    skip_->setGeometry(next_->x() - 8 - s.width(), bottom - s.height(), s.width(), s.height());
}

void ZentorraTourCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QColor accent = tourAccent(t);
    QColor border = accent;
    border.setAlphaF(0.45);
    p.setPen(QPen(border, 1));
    p.setBrush(t.color(SchemeRole::surfaceContainerHigh));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTourRadius, kTourRadius);

    const qreal inner = width() - kTourPadL - kTourPadR;
    qreal y = kTourPadT;
    const QFont pillFont = tourPillFont(t);
    const QFontMetricsF pfm(pillFont);
    const QRectF pill(kTourPadL, y, std::min(inner, pfm.horizontalAdvance(pill_) + 20), pfm.height() + 6);
    QColor pillFill = accent;
    pillFill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(pillFill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.setFont(pillFont);
    p.setPen(accent);
    p.drawText(pill, Qt::AlignCenter, pill_);
    y = pill.bottom() + 10;

    p.setPen(t.color(SchemeRole::onSurface));
    // The text is drawn with the painter's current pen, so the colour is set before each call; the
    // returned height moves y on to the body.
    y += zentorraTextHeight(title_, tourTitleFont(t), inner, 1.2, &p, QPointF(kTourPadL, y)) + 6;
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    zentorraTextHeight(body_, t.font(TextStyle::bodyMedium), inner, kTourBodyLine, &p, QPointF(kTourPadL, y));
}

// ---- starting ------------------------------------------------------------------------------------------

namespace {

constexpr char kTourWaitingProperty[] = "qv-tour-waiting";

// Starts the tour once the host holds no layer; one wait per host, however often it is asked for.
void startZentorraTourWhenClear(ViewContext& ctx, OverlayHost* host) {
    if (host->property(kTourWaitingProperty).toBool()) return;
    host->setProperty(kTourWaitingProperty, true);
    QPointer<ViewContext> c(&ctx);
    // The waiter is a child of the host and carries the connection, so deleting it ends the wait
    // and it cannot outlive the host pointer it holds.
    auto* waiter = new QObject(host);
    QObject::connect(host, &OverlayHost::depthChanged, waiter, [c, host, waiter](int depth) {
        if (depth > 0) return;
        // After what closed the last layer has run: its opener may open the next one at once.
        QMetaObject::invokeMethod(
            waiter,
            [c, host, waiter] {
                // If another layer opened in the meantime the wait goes on: the mark stays set and
                // the next drop to 0 tries again.
                if (host->depth() > 0) return;
                // Cleared before the start, so that the start can register a new wait if it has
                // to.
                host->setProperty(kTourWaitingProperty, false);
                waiter->deleteLater();
                if (c) startZentorraTour(*c);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// Null means that no tour is shown now: there is no host, the tour is waiting for other layers to
// close, or no step has a mounted target.
ZentorraTourLayer* startZentorraTour(ViewContext& ctx) {
    OverlayHost* host = ctx.overlay();
    if (!host) return nullptr;
    // Over a dialog its holes would frame controls under the dialog's scrim and its card cover the dialog:
    // it waits until none is open, and takes its places then.
    if (host->depth() > 0) {
        startZentorraTourWhenClear(ctx, host);
        return nullptr;
    }
    QList<ZentorraTourStep> steps = zentorraTourSteps(ctx.l10n());
    if (steps.isEmpty()) return nullptr;
    auto* layer = new ZentorraTourLayer(ctx, std::move(steps));
    auto shown = host->open(layer);
    // The callback is empty, as nothing here depends on how the tour ended.
    runForView(std::move(shown), host, std::function<void(std::optional<QVariant>)>{});
    return layer;
}

// Lays the text out with a fixed line distance and returns the total height; measuring and drawing
// take the same path and so agree. A font height of 20 with factor 1.45 gives lines of 29, so
// three lines return 87 and the first is drawn 4.5 down, centred in its line.
qreal zentorraTextHeight(const QString& text, const QFont& font, qreal width, qreal lineFactor, QPainter* p,
                         QPointF at) {
    QTextLayout layout(text, font);
    QTextOption option;
    // A word longer than the line is broken inside, so it cannot run past the given width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    const qreal line = fm.height() * lineFactor;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(std::max<qreal>(1, width));
        l.setPosition(QPointF(0, y + (line - fm.height()) / 2));
        y += line;
    }
    layout.endLayout();
    if (p) layout.draw(p, at);
    return y;
}

void offerZentorraFirstTour(ViewContext& ctx) {
    // The null check must come before the claim, and the tour starts only when the claim succeeds.
    if (HintsPort* hints = ctx.ports().hints; hints && hints->claimFirstTour()) startZentorraTour(ctx);
}

bool zentorraConnectTipSeen(ViewContext& ctx) {
    HintsPort* hints = ctx.ports().hints;
    // Without a hints port the tip counts as seen.
    return !hints || hints->tipSeen();
}

void markZentorraConnectTipSeen(ViewContext& ctx) {
    if (HintsPort* hints = ctx.ports().hints) hints->markTipSeen();
}

void replayZentorraTour(ViewContext& ctx) {
    ctx.state().notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    QPointer<ViewContext> c(&ctx);
    // Steps come from what is mounted when the tour starts, so the dashboard is selected first and
    // the start is delayed. The context may be gone by then, hence the guarded pointer.
    ctx.clock().schedule(700, [c] {
        if (!c || !c->overlay()) return;
        startZentorraTour(*c);
    });
}

} // namespace qv
