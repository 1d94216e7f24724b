/*
 * Draws the two routing cards and turns clicks on them into mode changes. Neither card sets its
 * own mode on a click: the request goes to the modes port, and mode_ changes only when
 * patchClashConfigProvider reports the new configuration, which then refreshes the card. Both send
 * clicks through handleChangeMode(), which also decides on the global mode notice. OutboundMode
 * paints its rows and tests hits against the same rectangles, while OutboundModeV2 leaves the
 * segments to a CommonTabBar and paints only the strip below.
 */
#include "views/dashboard/mode_cards.h"

#include "l10n/l10n_join.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/global_services.h"
#include "widgets/radio.h"
#include "widgets/tab_bar.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

// The order is that of the rows and segments, and hoverRow_ is an index into it. The loops in
// OutboundMode that count to 2 rely on its length. Direct mode is absent, though the configuration
// may still report it.
constexpr Mode kListed[] = {Mode::rule, Mode::global};

// The label of a listed mode, the same on both routing cards.
QString modeLabel(const ViewContext& ctx, Mode m) {
    // Any mode but rule gets the global label, so pass listed modes only.
    return m == Mode::rule ? ctx.l10n().ztModeSmart() : ctx.l10n().ztGlobalAcceleration();
}

// Both routing cards: the change, then the notice when it went into global mode.
void handleChangeMode(ViewContext& ctx, Mode current, Mode next) {
    if (ModesPort* modes = ctx.ports().modes) modes->changeMode(next);
    showGlobalModeNoticeIfNeeded(ctx, current, next);
}

} // namespace

void showGlobalModeNotice(ViewContext& ctx) {
    GlobalServices* services = ctx.services();
    if (!services || !services->showHost()) return;
    const AppLocalizations& l = ctx.l10n();
    MessageOptions options;
    options.title = l.ztSwitchedToGlobal();
    options.confirmText = l.ztGotIt();
    options.cancelable = false; // a notice to acknowledge, not a choice
    // There is nothing to do once the dialog closes, so the callback is empty.
    runForView(services->showMessage(l10nJoin({l.ztGlobalModeDialog1(), l.ztGlobalModeDialog2(),
                                               l.ztGlobalModeDialog3(), l.ztGlobalModeDialog4()}),
                                     options),
               &ctx, std::function<void(std::optional<bool>)>{});
}

bool showGlobalModeNoticeIfNeeded(ViewContext& ctx, Mode previous, Mode next) {
    // Rule to global and direct to global pass; global to global and global to rule do not, so
    // choosing the current mode again brings no second notice.
    if (next != Mode::global || previous == Mode::global) return false;
    showGlobalModeNotice(ctx);
    return true;
}

OutboundMode::OutboundMode(ViewContext& ctx, QWidget* parent) : DashboardCard(ctx, 2, parent) {
    setObjectName(QStringLiteral("outboundMode"));
    // Without tracking, Qt sends move events only while a button is held, and the rows would not
    // light up on hover.
    setMouseTracking(true);
    onRetranslate(ctx, this,
                  [this] { setHeader(QString(QChar(0xe0b6)), this->ctx().l10n().ztOutboundModeTitle()); });
    bindState(ctx, patchClashConfigProvider, this, [this](const PatchClashConfig& c) {
        // mode_ starts as rule, so a first report of rule needs no repaint. Other changes in the
        // same configuration stop here too.
        if (c.mode == mode_) return;
        mode_ = c.mode;
        update();
    });
}

int OutboundMode::rowLines(Mode m) const {
    const Theme& t = ctx().theme();
    QFont f = t.font(TextStyle::bodyMedium);
    f.setWeight(QFont::Medium);
    // Must equal the text width in paintEvent(): the two side paddings, then 28 for the radio mark
    // (10 to its centre, 10 to its edge, 8 of gap). A 300 px card with paddings 12 and 16 leaves
    // 244. If the two drift apart, a label may be cut in a row measured as fitting.
    const qreal textW = width() - t.ap(12) - t.ap(16) - 28;
    return QFontMetricsF(f).horizontalAdvance(modeLabel(ctx(), m)) > textW ? 2 : 1;
}

QRect OutboundMode::rowRect(Mode m) const {
    const Theme& t = ctx().theme();
    const int top = headerHeight() + 12;
    const int available = height() - top - 12;
    const auto rowH = [&](Mode row) {
        const int lines = rowLines(row);
        // A one-line row takes at most a third of the space and a two-line row at most half, so
        // both rows fit in any mix. With 120 px free and a line height of 20, one line gives
        // min(40, 36) = 36 and two lines min(60, 56) = 56.
        return int(std::min<qreal>(available / (lines > 1 ? 2.0 : 3.0),
                                   lines * t.lineHeight(TextStyle::bodyMedium) + 16));
    };
    if (m == Mode::rule) return {0, top, width(), rowH(Mode::rule)};
    if (m == Mode::global) return {0, top + rowH(Mode::rule), width(), rowH(Mode::global)};
    // An unlisted mode has an empty rectangle, which contains no point and so is never hit.
    return {};
}

void OutboundMode::choose(Mode next) {
    handleChangeMode(ctx(), mode_, next);
}

// A left press on a row is accepted here and kept from DashboardCard, so that the release comes
// back to this card; other presses go to the base class.
void OutboundMode::mousePressEvent(QMouseEvent* e) {
    for (Mode m : kListed)
        if (e->button() == Qt::LeftButton && rowRect(m).contains(e->position().toPoint())) return e->accept();
    DashboardCard::mousePressEvent(e);
}

void OutboundMode::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The row under the release decides, not the one pressed, and a release outside both rows
    // chooses nothing.
    for (Mode m : kListed)
        if (rowRect(m).contains(e->position().toPoint())) return choose(m);
}

void OutboundMode::mouseMoveEvent(QMouseEvent* e) {
    int row = -1;
    for (int i = 0; i < 2; ++i)
        if (rowRect(kListed[i]).contains(e->position().toPoint())) row = i;
    // Moves within one row change nothing, so the cursor and the repaint wait for a new row.
    if (row != hoverRow_) {
        hoverRow_ = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void OutboundMode::leaveEvent(QEvent* e) {
    hoverRow_ = -1;
    DashboardCard::leaveEvent(e);
    update();
}

void OutboundMode::paintEvent(QPaintEvent* e) {
    // The base card goes first, as the rows are painted over its background. Its painter must have
    // ended before a second one opens on this widget.
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx().theme();
    QFont f = t.font(TextStyle::bodyMedium);
    f.setWeight(QFont::Medium);
    const qreal left = t.ap(12), right = t.ap(16);
    for (int i = 0; i < 2; ++i) {
        const Mode m = kListed[i];
        // Asked afresh at each paint, so the rows follow size, font and language without a stored
        // layout to keep up to date.
        const QRectF r = rowRect(m);
        if (i == hoverRow_) p.fillRect(r, opacity10(t.color(SchemeRole::onSurface)));
        const bool selected = m == mode_;
        const QPointF c(r.left() + left + 10, r.center().y());
        const QColor ring = selected ? t.color(SchemeRole::primary) : t.color(SchemeRole::onSurfaceVariant);
        paintRadioMark(p, c, ring, selected);
        p.setFont(f);
        const QColor under = look().background;
        const QColor pen = contrastingOn(t.color(SchemeRole::onSurface), under);
        p.setPen(pen);
        const QString text = modeLabel(ctx(), m);
        const QRectF tr(c.x() + 10 + 8, r.top(), r.right() - right - (c.x() + 18), r.height());
        if (rowLines(m) > 1) {
            // A label too long for one line wraps in its taller row.
            p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
            const QRectF needed =
                p.boundingRect(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
            // The audit gets the label with an ellipsis added when the wrapped text outgrows its
            // box by more than half a pixel, which marks it as not fitting; the painted text has
            // no such ellipsis.
            if (TextAudit::enabled())
                TextAudit::report(
                    p, tr,
                    DrawnText{text,
                              needed.width() <= tr.width() + 0.5 && needed.height() <= tr.height() + 0.5
                                  ? text
                                  : text + QChar(0x2026),
                              pen, under, false});
        } else {
            p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft,
                       auditedElide(p, QFontMetricsF(f), text, tr, pen, under));
        }
    }
}

// ---- OutboundModeV2 --------------------------------------------------------------------------------------

QColor modeThumbColor(const Theme& t, Mode mode) {
    switch (mode) {
    case Mode::rule:
        return t.color(SchemeRole::secondaryContainer);
    case Mode::global:
        return t.darken3PrimaryContainer();
    case Mode::direct:
        return t.color(SchemeRole::tertiaryContainer);
    }
    return {};
}

QColor modeLabelColor(const Theme& t, Mode mode) {
    switch (mode) {
    case Mode::rule:
        return t.color(SchemeRole::onSecondaryContainer);
    case Mode::global:
        return t.color(SchemeRole::onPrimaryContainer);
    case Mode::direct:
        return t.color(SchemeRole::onTertiaryContainer);
    }
    return {};
}

OutboundModeV2::OutboundModeV2(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 1, parent), bar_(new CommonTabBar(ctx, this)) {
    setObjectName(QStringLiteral("outboundModeV2"));
    bar_->setObjectName(QStringLiteral("outboundModeTabs"));
    bar_->onChanged = [this](const QVariant& v) {
        // The segments carry the mode as an int, set in the choices below; a value that cannot
        // become one is ignored.
        if (v.canConvert<int>()) handleChangeMode(this->ctx(), mode_, Mode(v.toInt()));
    };
    onRetranslate(ctx, this, [this] {
        QList<CommonTabBar::Choice> choices;
        for (Mode m : kListed)
            choices.append({QVariant(int(m)), modeLabel(this->ctx(), m)});
        bar_->setChoices(choices);
        // New choices are followed by a fresh selection and styling from mode_.
        apply();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] { apply(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        apply();
        // New metrics change the strip's height even when the card keeps its size and no resize
        // event comes, so the bar is placed again here.
        place();
    });
    bindState(ctx, patchClashConfigProvider, this, [this](const PatchClashConfig& c) {
        if (c.mode == mode_) return;
        mode_ = c.mode;
        apply();
    });
}

// Brings the bar in line with mode_ and the theme. It can run at any time and any number of times,
// as it reads current values only.
void OutboundModeV2::apply() {
    const Theme& t = ctx().theme();
    const bool listed = mode_ == Mode::rule || mode_ == Mode::global;
    // In direct mode no segment is selected, rather than a wrong one.
    bar_->setSelected(listed ? std::optional<QVariant>(int(mode_)) : std::nullopt);
    bar_->setThumbColor(modeThumbColor(t, mode_));
    bar_->setSelectedLabelColor(modeLabelColor(t, mode_));
    bar_->setLabelFont(qv::adjustSize(t.font(TextStyle::titleSmall), 1));
    // The same sum as in place(), the strip and twice the 12 px margin: a card 100 high with a
    // strip of 8 leaves 68. Change both together.
    bar_->setSegmentHeight(int(std::lround(getWidgetHeight(t, 1) - t.ap(8) - 24)));
    update();
}

void OutboundModeV2::place() {
    const int strip = int(std::lround(ctx().theme().ap(8)));
    bar_->setGeometry(QRect(0, 0, width(), height() - strip).adjusted(12, 12, -12, -12));
}

void OutboundModeV2::resizeEvent(QResizeEvent* e) {
    DashboardCard::resizeEvent(e);
    place();
}

void OutboundModeV2::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The strip runs along the bottom edge, inside the card's outline.
    const qreal strip = ctx().theme().ap(8);
    // The strip is a plain rectangle; the clip keeps its ends from showing past the card's
    // outline.
    p.setClipPath(outline());
    p.fillRect(QRectF(0, height() - strip, width(), strip), opacity50(modeThumbColor(ctx().theme(), mode_)));
}

} // namespace qv
