/*
 * Shows traffic totals as a donut, live speed as a line chart, and the memory used by this process
 * plus the core. The two traffic cards are driven by state bindings: new values go to the chart
 * child, and the card repaints only the text that reads differently. Memory is polled instead, by
 * a coroutine that runs while a card is visible and the window is being drawn. Its result lives in
 * one total shared by the memory cards, so each finished refresh repaints them all.
 */
#include "views/dashboard/traffic_cards.h"

#include "base/fixed_list.h"
#include "core/core_port.h"
#include "models/utils.h"
#include "providers/state/app_state_connection.h"
#include "widgets/charts.h"
#include "widgets/motion.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <unistd.h>

namespace qv {

namespace {

const QString kUpGlyph = QString(QChar(0xe5d8)), kDownGlyph = QString(QChar(0xe5db));

// Shared by the memory cards and memoryTotal(); it reads 0 until a first refresh has finished.
qint64& sharedMemoryTotal() {
    static qint64 total = 0;
    return total;
}

// Holds plain pointers, so each card adds itself on construction and must take itself out on
// destruction.
QList<MemoryInfo*>& memoryCards() {
    static QList<MemoryInfo*> cards;
    return cards;
}

} // namespace

QList<QPointF> networkSpeedPoints(const FixedList<Traffic>& samples) {
    // Two zero points come first, so the chart has a line to draw even without samples. Sample i
    // lands at x = i + 2: three samples give five points, at x from 0 to 4.
    QList<QPointF> points{{0, 0}, {1, 0}};
    points.reserve(samples.size() + 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        points.append({double(i + 2), samples[i].speed()});
    return points;
}

// ---- TrafficUsage ----------------------------------------------------------------------------------------

TrafficUsage::TrafficUsage(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 2, parent), chart_(new DonutChart(ctx, this)) {
    setObjectName(QStringLiteral("trafficUsage"));
    chart_->setDuration(300);
    onRetranslate(ctx, this, [this] {
        setHeader(QString(QChar(0xeff2)), this->ctx().l10n().trafficUsage());
        upLabel_ = this->ctx().l10n().upload();
        downLabel_ = this->ctx().l10n().download();
        place();
    });
    bindState(ctx, totalTrafficProvider, this, [this](const Traffic& t) { setTotal(t); });
    // The totals are handed over again because the donut's data carries its colours. The text is
    // unchanged in that case, so setTotal() asks for no repaint of its own and the card needs the
    // explicit one.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        setTotal(total_);
        update();
    });
}

QColor TrafficUsage::upColor() const {
    return ctx().theme().darken3PrimaryContainer();
}

QColor TrafficUsage::downColor() const {
    return ctx().theme().darken2SecondaryContainer();
}

void TrafficUsage::setTotal(const Traffic& total) {
    // Has to be worked out before total_ is overwritten. It compares the formatted values, not the
    // byte counts.
    const bool shownChanged =
        traffic(total.up) != traffic(total_.up) || traffic(total.down) != traffic(total_.down);
    total_ = total;
    // The donut's transition runs only where it is seen.
    chart_->setDuration(isVisible() ? 300 : 0);
    chart_->setData({DonutChartData(total.up, upColor()), DonutChartData(total.down, downColor())});
    // Of the card only the two lines repaint, and only when a rounded total reads anew.
    if (shownChanged) update(linesRect());
}

// Must cover exactly what paintEvent() draws at the bottom: two lines with a gap of 8. With a
// height of 200, a bottom margin of 16 and lines of 16, it starts at 144 and is 40 high.
QRect TrafficUsage::linesRect() const {
    const QMargins m = contentMargins();
    const int line = int(std::ceil(ctx().theme().lineHeight(TextStyle::bodySmall)));
    const int top = height() - m.bottom() - 2 * line - 8;
    return QRect(m.left(), top, width() - m.left() - m.right(), 2 * line + 8);
}

void TrafficUsage::resizeEvent(QResizeEvent*) {
    place();
}

void TrafficUsage::place() {
    const Theme& t = ctx().theme();
    const QMargins m = contentMargins();
    const int line = int(std::ceil(t.lineHeight(TextStyle::bodySmall)));
    const int bottom = height() - m.bottom() - 2 * line - 8;
    const int top = m.top() + 12;
    // The donut is a square limited by the height left above the two lines and by the content
    // width; the floor of 0 covers a card too small for either.
    const int side = std::max(0, std::min(bottom - 12 - top, width() - m.left() - m.right()));
    chart_->setGeometry(m.left(), top, side, side);
    const QFontMetricsF fm(t.font(TextStyle::bodySmall));
    const qreal labelWidth = std::max(fm.horizontalAdvance(upLabel_), fm.horizontalAdvance(downLabel_));
    const qreal available = width() - m.right() - (m.left() + side + 8);
    // 24 is the legend's swatch of 20 plus a gap of 4. On a 200 wide card with side margins of 16
    // and a donut of 72, 88 is available, so labels up to 64 wide still fit; otherwise the legend
    // is left out altogether.
    legendShown_ = labelWidth + 24 <= available;
    update();
}

void TrafficUsage::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx().theme();
    const QMargins m = contentMargins();
    const QFont small = t.font(TextStyle::bodySmall);
    const qreal line = std::ceil(t.lineHeight(TextStyle::bodySmall));
    const qreal right = width() - m.right();
    // Value and unit share one box, the value at its left and the unit at its right in a weaker
    // tone. The tone goes through contrastingOn() with the card's background.
    auto drawLine = [&](qreal y, const QString& glyph, QColor colour, double bytes) {
        p.setFont(Theme::iconFont(14));
        p.setPen(colour);
        p.drawText(QRectF(m.left(), y, 14, line), Qt::AlignCenter, glyph);
        const TrafficShow show = traffic(bytes);
        p.setFont(small);
        const QColor under = look().background;
        const QRectF box(m.left() + 22, y, right - m.left() - 22, line);
        p.setPen(t.color(SchemeRole::onSurface));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, show.value);
        auditText(p, box, show.value, t.color(SchemeRole::onSurface), under, true);
        const QColor unitPen = contrastingOn(opacity60(t.color(SchemeRole::onSurface)), under);
        p.setPen(unitPen);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignRight, show.unit);
        auditText(p, box, show.unit, unitPen, under, true);
    };
    // The donut's repaints reach the card under it: only what lies in the dirty area is laid out again.
    const QRegion& dirty = e->region();
    const qreal downY = height() - m.bottom() - line;
    if (dirty.intersects(linesRect())) {
        drawLine(downY, kDownGlyph, downColor(), total_.down);
        drawLine(downY - 8 - line, kUpGlyph, upColor(), total_.up);
    }
    if (!legendShown_) return;
    const QRect donut = chart_->geometry();
    // The same left edge that place() reckons with: right() is the donut's last pixel, so 1 is
    // added before the gap of 8.
    const qreal x = donut.right() + 1 + 8;
    // Two lines and the gap of 4 that the loop below adds after each; both have to change
    // together.
    const qreal rows = 2 * line + 4;
    qreal y = donut.center().y() - rows / 2;
    if (!dirty.intersects(QRectF(x, y, right - x, rows).toAlignedRect())) return;
    p.setFont(small);
    const QFontMetricsF fm(small);
    for (const auto& [label, colour] : {std::pair{upLabel_, upColor()}, std::pair{downLabel_, downColor()}}) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, y + (line - 8) / 2, 20, 8), 3, 3);
        p.fillPath(swatch, colour);
        p.setPen(t.color(SchemeRole::onSurface));
        const QRectF tr(x + 24, y, right - x - 24, line);
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft,
                   auditedElide(p, fm, label, tr, t.color(SchemeRole::onSurface), look().background));
        y += line + 4;
    }
}

// ---- NetworkSpeed ----------------------------------------------------------------------------------------

NetworkSpeed::NetworkSpeed(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 2, parent), chart_(new LineChart(ctx, this)) {
    setObjectName(QStringLiteral("networkSpeed"));
    // Samples are shown at once, without a transition.
    chart_->setDuration(0);
    chart_->setColor(ctx.theme().color(SchemeRole::primary));
    body()->addSpacing(16 - 8);
    body()->addWidget(chart_, 1);
    // The chart runs down to the card's bottom edge.
    setBodyMarginsDelta(QMargins(0, 0, 0, -16));
    connect(&ctx.theme(), &Theme::changed, this,
            [this] { chart_->setColor(this->ctx().theme().color(SchemeRole::primary)); });
    onRetranslate(ctx, this,
                  [this] { setHeader(QString(QChar(0xe9e4)), this->ctx().l10n().networkSpeed()); });
    bindState(ctx, trafficsProvider, this, [this](const FixedList<Traffic>& samples) {
        chart_->setPoints(networkSpeedPoints(samples));
        // An empty list reads as a default Traffic, so a speed text is still shown.
        const Traffic last = samples.isEmpty() ? Traffic{} : samples[samples.size() - 1];
        const QString text = last.speedText();
        if (text != speed_) {
            speed_ = text;
            // The chart repaints itself; of the card only the speed text is new.
            update(speedRect().toAlignedRect());
        }
    });
}

// Takes what is left of the header line after the title, with a gap of 8 and a right margin of 16.
// On a 300 wide card a title 100 wide ends at 144, which leaves 132, from 152 to 284. A title that
// fills the line gives a width of 0.
QRectF NetworkSpeed::speedRect() const {
    const Theme& t = ctx().theme();
    const qreal lh = std::max<qreal>(t.lineHeight(TextStyle::titleSmall), 20);
    const qreal titleEnd = 16 + 28 + QFontMetricsF(t.font(TextStyle::titleSmall)).horizontalAdvance(title());
    const qreal w = std::max<qreal>(0, width() - 16 - titleEnd - 8);
    return QRectF(width() - 16 - w, 16, w, lh);
}

void NetworkSpeed::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    const Theme& t = ctx().theme();
    p.setFont(t.font(TextStyle::bodySmall));
    const QColor under = look().background;
    const QColor pen = contrastingOn(opacity80(t.color(SchemeRole::onSurfaceVariant)), under);
    p.setPen(pen);
    const QRectF r = speedRect();
    if (!e->region().intersects(r.toAlignedRect())) return;
    // Cutting on the left keeps the end of the text visible when space is short.
    p.drawText(r, Qt::AlignVCenter | Qt::AlignRight,
               auditedElide(p, QFontMetricsF(p.font()), speed_, r, pen, under, true, Qt::ElideLeft));
}

// ---- MemoryInfo ------------------------------------------------------------------------------------------

qint64 MemoryProbe::residentSize() {
    // The second field of statm is the resident size in pages, so it is multiplied by the page
    // size: 1200 pages of 4096 make 4915200 bytes. A file that cannot be opened or has too few
    // fields counts as 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2) return 0;
    return parts.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

bool MemoryProbe::coreConnected() {
    return core_ && core_->isCompleted();
}

QCoro::Task<qint64> MemoryProbe::coreMemory() {
    // Without a core port the core simply adds nothing to the total.
    if (!core_) co_return 0;
    co_return co_await core_->getMemory();
}

QCoro::Task<void> MemoryProbe::requestGc() {
    if (core_) co_await core_->requestGc();
}

qint64 memoryTotal() {
    return sharedMemoryTotal();
}

MemoryInfo::MemoryInfo(ViewContext& ctx, std::shared_ptr<MemoryProbe> probe, QWidget* parent)
    : DashboardCard(ctx, 1, parent), probe_(std::move(probe)), timer_(ctx.clock()),
      alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("memoryInfo"));
    // A caller may pass its own probe; a null one is replaced here, so later code uses probe_
    // unchecked.
    if (!probe_) probe_ = std::make_shared<MemoryProbe>(ctx.ports().core);
    setPressable(true);
    memoryCards().append(this);
    onRetranslate(ctx, this, [this] { setHeader(QString(QChar(0xe322)), this->ctx().l10n().memoryInfo()); });
    // Sent whether or not the core runs (a stopped core's link answers nothing); the figure follows at
    // the next refresh.
    connect(this, &DashboardCard::pressed, this, [this] { runForView(probe_->requestGc(), this, [] {}); });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this] { follow(); });
}

// A refresh may still be waiting for the core. It holds its own reference to the flag, so clearing
// it here tells the resumed coroutine not to touch this card's members. Leaving the list keeps
// other cards' refreshes from updating a destroyed one.
MemoryInfo::~MemoryInfo() {
    *alive_ = false;
    memoryCards().removeAll(this);
}

void MemoryInfo::showEvent(QShowEvent*) {
    follow();
}

void MemoryInfo::hideEvent(QHideEvent*) {
    follow();
}

// Polls only while the card is shown and the window is drawn; a refresh in flight finishes and then stops.
void MemoryInfo::follow() {
    const bool wanted = isVisible() && ctx().render().active();
    if (!wanted) {
        timer_.stop();
        return;
    }
    // While a refresh waits for the core the timer is idle, so the timer alone would not show that
    // polling is under way. Without refreshing_, hiding and showing the card could start a second
    // chain.
    if (!timer_.isActive() && !refreshing_) refresh();
}

void MemoryInfo::refresh() {
    // Set before the call because the task starts running at once: with no core connected it
    // finishes inside the call and clears the flag. Setting it afterwards would leave it true and
    // block follow() from polling again.
    refreshing_ = true;
    refreshTask();
}

QCoro::Task<void> MemoryInfo::refreshTask() {
    // Copied into the coroutine's frame before the wait, as the card may be destroyed during it.
    // Until the flag is checked further down, only locals and the shared statics may be used.
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<MemoryProbe> probe = probe_;
    qint64 total = probe->residentSize();
    if (probe->coreConnected()) {
        // A failed core request is swallowed, so the total is then this process's resident size
        // alone and polling carries on.
        try {
            total += co_await probe->coreMemory();
        } catch (...) {
        }
    }
    sharedMemoryTotal() = total;
    for (MemoryInfo* card : memoryCards())
        card->update();
    // From here on members are used, so this check has to come first. The total has been stored by
    // then and the remaining cards still get it.
    if (!*alive) co_return;
    refreshing_ = false;
    // The next round is armed only after this one has ended, so a slow core delays the polling and
    // requests of one card do not pile up. Visibility is checked again because it may have changed
    // during the wait.
    if (isVisible() && ctx().render().active()) timer_.start(2000, [this] { refresh(); });
}

void MemoryInfo::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    const Theme& t = ctx().theme();
    const QMargins m = contentMargins();
    const QFont f = qv::adjustSize(t.font(TextStyle::bodyMedium), 1);
    const qreal h = t.lineHeight(TextStyle::bodyMedium) + 2;
    // Painted from the shared total, so several memory cards show the same figure whichever of
    // them fetched it.
    const TrafficShow show = traffic(double(sharedMemoryTotal()));
    p.setFont(f);
    const QColor under = look().background;
    const QColor pen = contrastingOn(opacity80(t.color(SchemeRole::onSurface)), under);
    p.setPen(pen);
    const QRectF box(m.left(), height() - m.bottom() - h, width() - m.left() - m.right(), h);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, show.value);
    auditText(p, box, show.value + QLatin1Char(' ') + show.unit, pen, under, true);
    const qreal adv = QFontMetricsF(f).horizontalAdvance(show.value);
    // The unit follows the value by its measured width plus 8: after a value 40 wide it starts 48
    // from the left margin.
    p.drawText(box.adjusted(adv + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, show.unit);
}

} // namespace qv
