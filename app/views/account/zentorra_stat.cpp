/*
 * Shows the account's traffic log as three totals and a bar for each day. load() gives
 * LoadedListPage a function that starts the request and one that takes the answer; the second
 * stores the days or the failure and calls render(), which builds a new widget tree from them. The
 * cards and the day rows paint themselves with the theme's current colours and fonts, and the rows
 * take their texts and bar lengths from the page's own helpers. A failed reload keeps the earlier
 * days and adds a message.
 */
#include "views/account/zentorra_stat.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/account/statistics_port.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

namespace statGlyph {
constexpr char16_t upload = 0xf09b, download = 0xf090, dataUsage = 0xe1af, up = 0xe5d8, down = 0xe5db;
}

// The tertiary colour, the secondary one in a scheme that has none.
QColor statTertiary(const Theme& t) {
    return t.scheme().raw(SchemeRole::tertiary).isValid() ? t.color(SchemeRole::tertiary)
                                                          : t.color(SchemeRole::secondary);
}

// One of the month's figures: a flat card in its colour at 8 %, the icon, the value (smaller until it fits)
// and the label under it.
class StatCard : public QWidget {
public:
    using Colour = std::function<QColor(const Theme&)>;
    // The colour comes as a function of the theme, not as a fixed value, so the card takes on the
    // new colour when it repaints after a theme change.
    StatCard(ViewContext& ctx, const QString& name, char16_t glyph, Colour colour, QString value,
             QString label)
        : ctx_(ctx), glyph_(QChar(glyph)), colour_(std::move(colour)), value_(std::move(value)),
          label_(std::move(label)) {
        setObjectName(name);
        // The figure is painted, not held by a label, so the property and the accessible name are
        // what exposes it to other code and to screen readers.
        setProperty("value", value_);
        setAccessibleName(label_ + QLatin1Char(' ') + value_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height is made of the theme's line heights, so a new theme may change the layout and
        // not just the look.
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    const QString& value() const { return value_; }
    QSize sizeHint() const override {
        const Theme& t = ctx_.theme();
        // Padding, icon, gap, value line, gap, label line, padding, in the order paintEvent()
        // places them. With lines of 24 and 16 this is 12 + 20 + 8 + 24 + 2 + 16 + 12 = 94. A
        // change to one has to be made in the other.
        return {96, int(std::ceil(12 + 20 + 8 + t.lineHeight(TextStyle::titleMedium) + 2 +
                                  t.lineHeight(TextStyle::bodySmall) + 12))};
    }
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        const QColor c = colour_(t);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        // For an opaque colour the alpha is 255 * 0.08 = 20.4, cut to 20.
        p.fillPath(box, withAlpha(c, int(c.alpha() * 0.08)));
        const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
        p.setFont(Theme::iconFont(20));
        p.setPen(c);
        p.drawText(QRectF(inner.left(), inner.top(), 20, 20), Qt::AlignCenter, glyph_);
        QFont value = t.font(TextStyle::titleMedium);
        value.setWeight(QFont::Bold);
        // The value shrinks to the card's width rather than being cut.
        value = zentorraFitFont(value, value_, inner.width());
        // 28 is the icon's 20 and the gap of 8. The box keeps the line height of the unshrunk
        // font, so the labels of neighbouring cards stay level when one value had to shrink.
        const QRectF valueRect(inner.left(), inner.top() + 28, inner.width(),
                               t.lineHeight(TextStyle::titleMedium));
        p.setFont(value);
        p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, value_);
        p.setFont(t.font(TextStyle::bodySmall));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        const QRectF labelRect(inner.left(), valueRect.bottom() + 2, inner.width(),
                               t.lineHeight(TextStyle::bodySmall));
        // Unlike the value, a label that is too long is cut with an ellipsis.
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(label_, Qt::ElideRight, labelRect.width()));
    }

private:
    ViewContext& ctx_;
    QString glyph_;
    Colour colour_;
    QString value_, label_;
};

// The day rows, painted by one widget: a month has at most a few dozen, all of the same height. A day's bar
// is a share of the busiest day, which neither of the element library's charts draws (a smoothed line over a
// series, a ring of slices), so it is painted here.
class StatDays : public QWidget {
public:
    // The days are fixed for the widget's life, so the busiest one is found once here; another
    // load brings a new widget.
    StatDays(ViewContext& ctx, QList<ZentorraTrafficLog> days) : ctx_(ctx), days_(std::move(days)) {
        setObjectName(QStringLiteral("statDays"));
        for (const ZentorraTrafficLog& d : days_)
            busiest_ = std::max(busiest_, d.uploadBytes + d.downloadBytes);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    // The text line, a gap of 6 and the bar of 6: a line of 20 gives 32.
    int rowHeight() const { return int(std::ceil(ctx_.theme().lineHeight(TextStyle::bodyMedium))) + 6 + 6; }
    QSize sizeHint() const override {
        const int n = int(days_.size());
        // The gaps of 14 lie between rows only. Three rows of 32 take 96 + 28 = 124, and the max()
        // keeps an empty list at 0 instead of -14.
        return {200, n * rowHeight() + std::max(0, n - 1) * 14};
    }
    // The bar of row i (for tests).
    QRectF barRect(int i) const {
        // The bar fills the last 6 px of its row. With rows of 32, row 1 starts at 46 and its bar
        // at 46 + 32 - 6 = 72.
        const int top = i * (rowHeight() + 14) + rowHeight() - 6;
        return QRectF(0, top, width(), 6);
    }
    qint64 busiest() const { return busiest_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal line = t.lineHeight(TextStyle::bodyMedium);
        const QColor up = statTertiary(t), accent = t.color(SchemeRole::primary);
        const QColor text = t.color(SchemeRole::onSurface), muted = t.color(SchemeRole::onSurfaceVariant);
        for (int i = 0; i < int(days_.size()); ++i) {
            const ZentorraTrafficLog& d = days_[i];
            // The same step from row to row as in barRect(); if they differed, texts and bars
            // would drift apart further down.
            const qreal top = i * (rowHeight() + 14);
            QFont day = t.font(TextStyle::bodyMedium);
            day.setWeight(QFont::DemiBold);
            p.setFont(day);
            p.setPen(text);
            // The day's box is 44 wide, or as wide as a day needs at a larger text scale.
            const qreal dayW =
                std::max<qreal>(44, QFontMetricsF(day).horizontalAdvance(QStringLiteral("00-00")) + 8);
            p.drawText(QRectF(0, top, dayW, line), Qt::AlignLeft | Qt::AlignVCenter,
                       ZentorraStatPage::dayText(d.recordedAt));
            QFont total = t.font(TextStyle::bodyMedium);
            total.setWeight(QFont::Bold);
            const QString totalText = ZentorraStatPage::bytesText(d.uploadBytes + d.downloadBytes);
            const qreal totalW = QFontMetricsF(total).horizontalAdvance(totalText);
            qreal x = dayW;
            // Draws an icon with its amount at x and moves x behind it. x is captured by
            // reference, so the second call continues where the first ended, however wide its text
            // was.
            const auto part = [&](char16_t glyph, const QColor& c, qint64 bytes) {
                p.setFont(Theme::iconFont(12));
                p.setPen(c);
                p.drawText(QRectF(x, top, 12, line), Qt::AlignCenter, QString(QChar(glyph)));
                x += 14;
                p.setFont(t.font(TextStyle::bodySmall));
                p.setPen(muted);
                const QString s = ZentorraStatPage::bytesText(bytes);
                // The box is as wide as the widget merely to leave room; the step to the next part
                // comes from the measured text.
                p.drawText(QRectF(x, top, width(), line), Qt::AlignLeft | Qt::AlignVCenter, s);
                x += QFontMetricsF(p.font()).horizontalAdvance(s);
            };
            part(statGlyph::up, up, d.uploadBytes);
            x += 12;
            part(statGlyph::down, accent, d.downloadBytes);
            p.setFont(total);
            p.setPen(text);
            p.drawText(QRectF(width() - totalW, top, totalW, line), Qt::AlignRight | Qt::AlignVCenter,
                       totalText);
            const QRectF bar = barRect(i);
            QPainterPath track;
            track.addRoundedRect(bar, 4, 4);
            p.fillPath(track, t.color(SchemeRole::surfaceContainerHighest));
            // A day without traffic, or a month of such days, gives 0 and shows just the empty
            // track.
            const double f = ZentorraStatPage::barFraction(d, busiest_);
            if (f > 0) {
                p.save();
                // A very short fill cannot follow the track's rounded end by itself, so it is
                // clipped to the track. The save and restore around it keep the clip from
                // swallowing the next rows.
                p.setClipPath(track);
                QPainterPath fill;
                fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * f, bar.height()), 4, 4);
                p.fillPath(fill, accent);
                p.restore();
            }
        }
    }

private:
    ViewContext& ctx_;
    QList<ZentorraTrafficLog> days_;
    qint64 busiest_ = 0;
};

} // namespace

ZentorraStatPage::ZentorraStatPage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("stat"), parent) {
    setObjectName(QStringLiteral("zentorraStatPage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztDataUsage(); });
    // Starts with an empty widget; render() puts in the real content once a load has ended.
    scroll_ = new ZentorraFitScroll(new QWidget);
    setContent(scroll_);
    // During a load nothing has to be redone, since its end calls render() with the new texts
    // anyway.
    onRetranslate(ctx, this, [this] {
        if (!loading()) render();
    });
    runForView(load(), this, std::function<void()>{});
}

// Steps of 1024, with more decimals as the unit grows: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 1'610'612'736 gives "1.50 GB".
QString ZentorraStatPage::bytesText(qint64 bytes) {
    constexpr qint64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes < kKiB) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB) return QString::number(double(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB) return QString::number(double(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kGiB, 'f', 2) + QStringLiteral(" GB");
}

QString ZentorraStatPage::dayText(qint64 seconds) {
    // 0 is taken as no date and leaves the day blank instead of showing the start of the epoch.
    if (seconds == 0) return {};
    // Month and day in the device's time zone, so the same record can show another day elsewhere.
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("MM-dd"));
}

double ZentorraStatPage::barFraction(const ZentorraTrafficLog& day, qint64 busiest) {
    // Avoids a division by zero when no day has traffic.
    if (busiest <= 0) return 0;
    // 30 MB on a day when the busiest had 120 MB gives 0.25. The clamp keeps the bar inside its
    // track if a caller passes a smaller maximum.
    return std::clamp(double(day.uploadBytes + day.downloadBytes) / double(busiest), 0.0, 1.0);
}

QCoro::Task<void> ZentorraStatPage::load() {
    using Logs = QList<ZentorraTrafficLog>;
    return LoadedListPage::load<Logs>(
        [this]() -> std::optional<QCoro::Task<Outcome<Logs>>> {
            // Only the signed-out text is cleared up front. failure_ stays until a load succeeds,
            // so a language change in between still finds it.
            error_.reset();
            StatisticsPort* statistics = ctx_.ports().statistics;
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !statistics)
                return std::nullopt;
            return statistics->loadTrafficLog();
        },
        [this](std::optional<Outcome<Logs>> got) {
            // Each load shows what it got as it ends; a failure keeps the days shown before, and figures that
            // could not be read are never shown as 0 B.
            if (!got) {
                // Takes precedence in render(), so days loaded earlier are no longer shown once
                // there is no session.
                error_ = failureText({ErrorKind::signedOut});
            } else if (got->ok()) {
                failure_.reset();
                logs_ = std::move(got->value());
            } else {
                failure_ = got->failure();
            }
            render();
        });
}

void ZentorraStatPage::render() {
    const AppLocalizations& l = ctx_.l10n();
    // A failed load takes over the page only when there are no days to show; otherwise the days
    // stay and the message goes with them at the end.
    if (error_ || (failure_ && logs_.isEmpty())) {
        // error_ holds a value only in the signed-out case, so a failed load gets the general
        // text. The last argument separates the two cases.
        showHint({QStringLiteral("statError"), error_.value_or(l.ztLoadFailedPullToRetry()),
                  statGlyph::dataUsage, !error_});
        return;
    }
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(12);
    {
        qint64 up = 0, down = 0;
        // The totals are summed from the same list the rows show, so cards and rows cannot
        // disagree.
        for (const ZentorraTrafficLog& d : logs_) {
            up += d.uploadBytes;
            down += d.downloadBytes;
        }
        auto* cards = new QHBoxLayout;
        cards->setSpacing(10);
        // The equal stretch of 1 on each card divides the width evenly between the three.
        cards->addWidget(new StatCard(ctx_, QStringLiteral("statUpload"), statGlyph::upload, &statTertiary,
                                      bytesText(up), l.ztTotalUpload()),
                         1);
        cards->addWidget(new StatCard(
                             ctx_, QStringLiteral("statDownload"), statGlyph::download,
                             [](const Theme& t) { return t.color(SchemeRole::primary); }, bytesText(down),
                             l.ztTotalDownload()),
                         1);
        cards->addWidget(new StatCard(
                             ctx_, QStringLiteral("statTotal"), statGlyph::dataUsage,
                             [](const Theme& t) { return t.color(SchemeRole::secondary); },
                             bytesText(up + down), l.ztTotal()),
                         1);
        col->addLayout(cards);
        auto* heading =
            new ZentorraLabel(ctx_, TextStyle::titleSmall, SchemeRole::onSurface, l.ztDailyUsageThisMonth());
        heading->setWeight(QFont::Bold);
        col->addSpacing(6);
        col->addWidget(heading);
        // Reached with an empty list only after a load that worked, as a failed one has returned
        // above. The zeros on the cards are therefore real figures.
        if (logs_.isEmpty()) {
            auto* none = new ZentorraLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                           l.ztNoUsageThisMonth());
            none->setObjectName(QStringLiteral("statNoUsage"));
            none->setAlignment(Qt::AlignCenter);
            col->addSpacing(12);
            col->addWidget(none);
        } else {
            col->addWidget(new StatDays(ctx_, logs_));
        }
    }
    col->addStretch(1);
    scroll_->setWidget(list);
    // With failure_ set the days above come from an earlier load, and the message says that the
    // latest one failed.
    showContent(failure_ ? std::optional<QString>(l.ztLoadFailedPullToRetry()) : std::nullopt);
}

} // namespace qv
