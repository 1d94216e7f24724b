/*
 * Draws the dashboard card that names the current route and, in global mode, adds an amber banner
 * with the billing rate and a button back to rule mode. A computed value gathers group, profile
 * and mode state into one RouteView; when that or the language changes, refresh() copies it into
 * the card's fields and asks for a new layout and a repaint. layoutFor() is the one source of
 * banner geometry: height, hit testing and painting go through it, so they agree for a given
 * width. Two free helpers read a rate out of a route name and turn a country code into a flag.
 */
#include "views/dashboard/route_cards.h"

#include "database/storage_notifiers.h"
#include "models/view_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/proxies_state.h"
#include "views/dashboard/mode_cards.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kRoutePad = 14;
const QColor kRouteAmber(0xFF, 0xB3, 0x00);

struct RouteView {
    QString shown;
    QString rateName;
    bool hasProfiles = false;
    bool global = false;
    bool operator==(const RouteView&) const = default;
};

// An exception while resolving the group becomes an empty name, which routeViewProvider takes as
// the signal to try its next source.
QString realProxy(StateRef& ref, const QString& group) {
    try {
        return ref.watch(realSelectedProxyStateProvider(group)).proxyName;
    } catch (...) {
        return {};
    }
}

const Computed<RouteView> routeViewProvider{
    "routeViewProvider", [](StateRef& ref) {
        RouteView v;
        const std::optional<QString> group =
            ref.watch(proxiesTabStateProvider, [](const ProxiesTabState& s) { return s.currentGroupName; });
        if (group) v.shown = ref.watch(selectedProxyNameProvider(*group)).value_or(QString());
        v.hasProfiles = ref.watch(profilesProvider, [](const QList<Profile>& p) { return !p.isEmpty(); });
        v.global = ref.watch(patchClashConfigProvider, [](const PatchClashConfig& c) { return c.mode; }) ==
                   Mode::global;
        // The name that carries the rate is looked for in order: the proxy behind GLOBAL, the one
        // behind the current group, then the shown name. Outside global mode rateName stays empty,
        // and refresh() does not read it there.
        if (v.global) {
            v.rateName = realProxy(ref, QStringLiteral("GLOBAL"));
            if (v.rateName.isEmpty() && group) v.rateName = realProxy(ref, *group);
            if (v.rateName.isEmpty()) v.rateName = v.shown;
        }
        return v;
    }};

// Height of text wrapped to width at a line height factor.
qreal wrappedHeight(const QString& text, const QFont& font, qreal width, qreal factor) {
    const QFontMetricsF fm(font);
    qreal h = 0;
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, font);
        layout.beginLayout();
        // createLine() goes on from where the last line ended, and setLineWidth() decides how much
        // text a line takes, so the width must be set before the next line is asked for.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            h += fm.height() * factor;
        }
        layout.endLayout();
    }
    return h;
}

// Breaks lines as wrappedHeight() does, so the text fits a box measured there only with the same
// font, width and factor. The extra leading is split evenly above and below: a font 10 high at
// factor 1.4 takes 14 per line and starts 2 down. The colour is the painter's current pen.
void drawWrapped(QPainter& p, const QString& text, const QFont& font, const QRectF& box, qreal factor) {
    const QFontMetricsF fm(font);
    qreal y = box.top();
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, 0));
            line.draw(&p, QPointF(box.left(), y + (fm.height() * factor - fm.height()) / 2));
            y += fm.height() * factor;
        }
        layout.endLayout();
    }
}

} // namespace

// The bracketed form wins over the relay form: "【2x】5x中转" gives 2. Digits too large for an int
// fail the conversion and give 1, like a name without a match.
int zentorraRouteRate(const QString& name) {
    static const QRegularExpression bracket(QStringLiteral("【(\\d+)x】"));
    static const QRegularExpression relay(QStringLiteral("(\\d+)x中转"));
    QRegularExpressionMatch m = bracket.match(name);
    if (!m.hasMatch()) m = relay.match(name);
    if (!m.hasMatch()) return 1;
    bool ok = false;
    const int rate = m.captured(1).toInt(&ok);
    return ok ? rate : 1;
}

QString countryFlagOrCode(const QString& code) {
    const QString upper = code.toUpper();
    if (upper.size() != 2) return code;
    QString out;
    // Adding 127397 moves 'A' (65) to U+1F1E6, the first regional indicator, so "us" becomes
    // U+1F1FA U+1F1F8. These lie beyond 16 bits, hence the conversion from UCS-4.
    for (QChar c : upper)
        out += QString::fromUcs4(std::u32string(1, char32_t(c.unicode() + 127397)).data(), 1);
    return out;
}

CurrentRoute::CurrentRoute(ViewContext& ctx, QWidget* parent) : DashboardCard(ctx, 0, parent) {
    setObjectName(QStringLiteral("currentRoute"));
    setPressable(true);
    connect(this, &DashboardCard::pressed, this,
            [this] { this->ctx().state().notifier(currentPageLabelProvider).setValue(PageLabel::proxies); });
    bindState(ctx, routeViewProvider, this, [this](const RouteView&) { refresh(); });
    // Both the fallback texts in shown_ and the wrapped height of the banner depend on the
    // language.
    onRetranslate(ctx, this, [this] { refresh(); });
}

void CurrentRoute::refresh() {
    const RouteView& v = ctx().state().read(routeViewProvider);
    shown_ = v.shown;
    if (shown_.isEmpty())
        shown_ = v.hasProfiles ? ctx().l10n().ztAutoSelecting() : ctx().l10n().ztNoRouteSelected();
    global_ = v.global;
    rate_ = global_ ? zentorraRouteRate(v.rateName) : 1;
    // The banner changes the height the card needs at a given width, so the parent layout has to
    // ask again; a repaint alone would keep the old size.
    updateGeometry();
    update();
}

QString CurrentRoute::bannerText() const {
    if (!global_) return {};
    const QString text = ctx().l10n().ztGlobalBanner();
    // A rate below 2 adds no second line. From 2 up, the newline starts a paragraph of its own,
    // which the wrapping helpers split on.
    if (rate_ < 2) return text;
    return text + QLatin1Char('\n') + ctx().l10n().ztGlobalBannerRate(rate_);
}

CurrentRoute::Layout CurrentRoute::layoutFor(int w) const {
    const Theme& t = ctx().theme();
    const qreal rowH = t.lineHeight(TextStyle::bodySmall) + 2 + t.lineHeight(TextStyle::titleSmall);
    Layout l;
    // Without the banner a rectangle of no height sits right under the route row, so
    // heightForWidth() can still work from its bottom: a row of 40 gives 14 + 40 + 14 = 68. The
    // text and button rectangles stay empty.
    if (!global_) {
        l.banner = QRectF(kRoutePad, kRoutePad, w - 2 * kRoutePad, rowH);
        l.banner.setHeight(0);
        l.banner.moveTop(kRoutePad + rowH);
        return l;
    }
    const qreal top = kRoutePad + rowH + 12;
    // Taken off are the padding on both sides, the insets of 12 and 8, the 20 wide icon and its
    // gap of 10: a 400 wide card leaves 322. The floor of 1 keeps the wrap width positive on a
    // very narrow card.
    const qreal textW = std::max<qreal>(1, w - 2 * kRoutePad - 12 - 8 - 20 - 10);
    const qreal textH = wrappedHeight(bannerText(), t.font(TextStyle::bodySmall), textW, 1.4);
    QFont bf = t.font(TextStyle::labelLarge);
    const qreal buttonW = QFontMetricsF(bf).horizontalAdvance(ctx().l10n().ztGlobalBannerSwitch()) + 24;
    const qreal buttonH = 32;
    // 21 is where the icon ends, being 20 high and drawn 1 below the top of the text, so a single
    // short line cannot let the button rise into it.
    const qreal bannerH = 10 + std::max<qreal>(textH, 21) + 8 + buttonH + 10;
    l.banner = QRectF(kRoutePad, top, w - 2 * kRoutePad, bannerH);
    l.text = QRectF(l.banner.left() + 12 + 20 + 10, top + 10, textW, textH);
    l.button = QRectF(l.banner.right() - 8 - buttonW, l.banner.bottom() - 10 - buttonH, buttonW, buttonH);
    return l;
}

int CurrentRoute::heightForWidth(int w) const {
    return int(std::ceil(layoutFor(w).banner.bottom())) + kRoutePad;
}

QRect CurrentRoute::switchRect() const {
    return global_ ? layoutFor(width()).button.toAlignedRect() : QRect();
}

void CurrentRoute::mouseReleaseEvent(QMouseEvent* e) {
    // Tested before the base class sees the event, since the early return is what keeps this
    // release from the card's own handling. Without a modes port the click is used up and the mode
    // stays as it is.
    if (global_ && e->button() == Qt::LeftButton && switchRect().contains(e->position().toPoint())) {
        // The banner's button, not the card: no page change.
        setDown(false);
        update();
        if (ModesPort* modes = ctx().ports().modes) modes->changeMode(Mode::rule);
        return;
    }
    DashboardCard::mouseReleaseEvent(e);
}

void CurrentRoute::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx().theme();
    const qreal small = t.lineHeight(TextStyle::bodySmall), title = t.lineHeight(TextStyle::titleSmall);
    const qreal rowH = small + 2 + title;
    p.setFont(Theme::iconFont(24));
    p.setPen(t.color(SchemeRole::primary));
    p.drawText(QRectF(kRoutePad, kRoutePad, 24, rowH), Qt::AlignCenter, QString(QChar(0xeb2f)));
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    p.drawText(QRectF(width() - kRoutePad - 24, kRoutePad, 24, rowH), Qt::AlignCenter,
               QString(QChar(0xe5cc)));
    // The text column starts after the leading icon, at 50, and ends 8 before the trailing one:
    // 304 wide on a 400 wide card.
    const qreal x = kRoutePad + 24 + 12, textW = width() - kRoutePad - 24 - 8 - x;
    const QColor under = look().background;
    p.setFont(t.font(TextStyle::bodySmall));
    const QRectF caption(x, kRoutePad, textW, small);
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
               auditedElide(p, QFontMetricsF(p.font()), ctx().l10n().ztCurrentRoute(), caption,
                            t.color(SchemeRole::onSurfaceVariant), under));
    const QFont nameFont = t.font(TextStyle::titleSmall);
    p.setFont(nameFont);
    p.setPen(t.color(SchemeRole::onSurface));
    const QRectF nameBox(x, kRoutePad + small + 2, textW, title);
    p.drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        auditedElide(p, QFontMetricsF(nameFont), shown_, nameBox, t.color(SchemeRole::onSurface), under));
    if (!global_) return;

    const Layout l = layoutFor(width());
    QPainterPath box;
    // Half a pixel in on each side puts the 1 wide stroke on whole pixels and keeps it inside the
    // banner.
    box.addRoundedRect(l.banner.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = kRouteAmber, edge = kRouteAmber;
    fill.setAlphaF(0.14);
    edge.setAlphaF(0.55);
    p.fillPath(box, fill);
    p.setPen(QPen(edge, 1));
    p.drawPath(box);
    p.setFont(Theme::iconFont(20));
    p.setPen(kRouteAmber);
    p.drawText(QRectF(l.banner.left() + 12, l.text.top() + 1, 20, 20), Qt::AlignCenter,
               QString(QChar(0xe002)));
    p.setPen(t.color(SchemeRole::onSurface));
    // Font, width and the factor 1.4 must match those in layoutFor(), or the text no longer fits
    // the height reserved for it.
    drawWrapped(p, bannerText(), t.font(TextStyle::bodySmall), l.text, 1.4);
    QPainterPath button;
    button.addRoundedRect(l.button, l.button.height() / 2, l.button.height() / 2);
    p.fillPath(button, t.color(SchemeRole::secondaryContainer));
    p.setFont(t.font(TextStyle::labelLarge));
    p.setPen(t.color(SchemeRole::onSecondaryContainer));
    p.drawText(l.button, Qt::AlignCenter, ctx().l10n().ztGlobalBannerSwitch());
}

} // namespace qv
