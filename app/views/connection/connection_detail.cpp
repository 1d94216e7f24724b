/*
 * Turns one connection into label and value lines and shows them in a scrollable grid, with the
 * chain names as wrapped chips in the last row. The lines are built by a free function without
 * widgets, and the view makes two labels from each. The chip widget keeps no layout: one function
 * computes the rectangles and the total height for a given width, and both the size queries and
 * the painting call it. The entry point wraps the view in a sheet scaffold and hands a builder for
 * it to the sheet code.
 */
#include "views/connection/connection_detail.h"

#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

QList<DetailLine> trackerInfoDetailLines(const TrackerInfo& info, const AppLocalizations& l10n) {
    const Metadata& m = info.metadata;
    QList<DetailLine> lines;
    auto add = [&](const QString& label, const QString& value, bool shown = true) {
        if (shown) lines.append({label, value});
    };
    add(l10n.creationTime(), showFull(info.start));
    QString process = m.process;
    // A uid of 0 adds nothing. Process "curl" with uid 1000 becomes "curl(1000)", and a uid
    // without a process name still gives "(1000)", which is enough for the line to be shown.
    if (m.uid != 0) process += QLatin1Char('(') + QString::number(m.uid) + QLatin1Char(')');
    add(l10n.process(), process, !process.isEmpty());
    add(l10n.networkType(), m.network);
    // The payload goes in brackets after the rule: "Domain" with "example.com" reads
    // "Domain(example.com)".
    add(l10n.rule(), info.rulePayload.isEmpty()
                         ? info.rule
                         : info.rule + QLatin1Char('(') + info.rulePayload + QLatin1Char(')'));
    add(l10n.host(), m.host, !m.host.isEmpty());
    // The address decides whether the line is shown; a port without an address is dropped.
    add(l10n.source(), m.sourcePort.isEmpty() ? m.sourceIP : m.sourceIP + QLatin1Char(':') + m.sourcePort,
        !m.sourceIP.isEmpty());
    add(l10n.destination(),
        m.destinationPort.isEmpty() ? m.destinationIP
                                    : m.destinationIP + QLatin1Char(':') + m.destinationPort,
        !m.destinationIP.isEmpty());
    add(l10n.upload(), traffic(double(info.upload)).show());
    add(l10n.download(), traffic(double(info.download)).show());
    add(l10n.destinationGeoIP(), m.destinationGeoIP.join(QLatin1Char(' ')), !m.destinationGeoIP.isEmpty());
    add(l10n.destinationIPASN(), m.destinationIPASN, !m.destinationIPASN.isEmpty());
    // Tested with an if and not through add's shown flag, because the arguments are evaluated
    // before the call and would dereference an empty optional.
    if (m.dnsMode) add(l10n.dnsMode(), QString::fromLatin1(enumName(*m.dnsMode)));
    add(l10n.specialProxy(), m.specialProxy, !m.specialProxy.isEmpty());
    add(l10n.specialRules(), m.specialRules, !m.specialRules.isEmpty());
    add(l10n.remoteDestination(), m.remoteDestination, !m.remoteDestination.isEmpty());
    return lines;
}

namespace {

// Chain chips, wrapped and aligned to the right end, 8 apart both ways.
class ChainChips : public QWidget {
public:
    ChainChips(ViewContext& ctx, QStringList chains) : ctx_(ctx), chains_(std::move(chains)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        // New text metrics change the chip sizes and so the height for a given width, which the
        // parent layout has to ask for again.
        connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layoutFor(w).second; }
    QSize sizeHint() const override { return {160, heightForWidth(160)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(t.font(TextStyle::bodySmall));
        const auto rects = layoutFor(width()).first;
        for (int i = 0; i < rects.size(); ++i) {
            p.setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
            p.drawRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.setPen(t.color(SchemeRole::onSurfaceVariant));
            p.drawText(rects[i], Qt::AlignCenter, chains_[i]);
        }
    }

private:
    // Returns the chip rectangles, by chain index, and the height they need. With a width of 160
    // and chips of 76, 56 and 66, the first two share a row and the third wraps. For a chip height
    // of 28 the total is 36 + 28 = 64.
    std::pair<QList<QRect>, int> layoutFor(int width) const {
        const Theme& t = ctx_.theme();
        const QFontMetrics fm(t.font(TextStyle::bodySmall));
        const int h = int(std::ceil(t.lineHeight(TextStyle::bodySmall))) + 12;
        QList<QRect> rects;
        QList<int> rowOf;
        int x = width, y = 0, row = 0;
        // Laid out from the right end, each row right-aligned.
        for (const QString& c : chains_) {
            // A name wider than the widget gets a chip of the full width, so no rectangle starts
            // left of 0.
            const int w = std::min(width, fm.horizontalAdvance(c) + 16);
            if (x - w < 0 && x != width) {
                x = width;
                y += h + 8;
                ++row;
            }
            rects.append(QRect(x - w, y, w, h));
            rowOf.append(row);
            x -= w + 8;
        }
        // Keep the reading order left to right within a row.
        for (int r = 0, i = 0; i < rects.size(); ++r) {
            int j = i;
            while (j < rects.size() && rowOf[j] == r)
                ++j;
            if (j > i) {
                // The first pass placed the chips from right to left, so the last one of a row
                // marks its left edge. Chips of 76 and 56 in a width of 160 were put at 84 and 20;
                // they move to 20 and 104, and the row still ends at 160.
                const int left = rects[j - 1].left();
                int cx = left;
                for (int k = i; k < j; ++k) {
                    rects[k].moveLeft(cx);
                    cx += rects[k].width() + 8;
                }
            }
            i = j;
        }
        // Without chains the height is still that of one chip row.
        return {rects, chains_.isEmpty() ? h : y + h};
    }

    ViewContext& ctx_;
    QStringList chains_;
};

QLabel* plainLabel(ViewContext& ctx, const QString& text, bool value) {
    auto* l = new QLabel(text);
    // Plain text keeps a value that looks like markup from being rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only values wrap; labels keep their natural width, which sets the width of the first column.
    l->setWordWrap(value);
    l->setAlignment(value ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    l->setFont(ctx.theme().font(TextStyle::bodyLarge));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText,
                 ctx.theme().color(value ? SchemeRole::onSurfaceVariant : SchemeRole::onSurface));
    l->setPalette(pal);
    return l;
}

} // namespace

// The parameter is moved into info_, so the body must read info_ and not info.
TrackerInfoDetailView::TrackerInfoDetailView(ViewContext& ctx, TrackerInfo info, QWidget* parent)
    : QWidget(parent), ctx_(ctx), info_(std::move(info)) {
    setObjectName(QStringLiteral("trackerInfoDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is what makes the values and chips wrap.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;
    for (const DetailLine& line : trackerInfoDetailLines(info_, ctx.l10n())) {
        grid->addWidget(plainLabel(ctx, line.label, false), row, 0, Qt::AlignTop);
        grid->addWidget(plainLabel(ctx, line.value, true), row, 1);
        ++row;
    }
    grid->addWidget(plainLabel(ctx, ctx.l10n().proxyChains(), false), row, 0, Qt::AlignTop);
    grid->addWidget(new ChainChips(ctx, info_.chains), row, 1);
    grid->setColumnStretch(1, 1);
    // The empty row below the chips takes the spare height, so a short list stays at the top and
    // is not spread out.
    grid->setRowStretch(row + 1, 1);
    scroll->setWidget(content);
    // This has to follow setWidget(), which turns the background fill on.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

void showTrackerInfoDetail(ViewContext& ctx, QWidget* from, const TrackerInfo& info, const QString& title) {
    // The info and title are captured by value, so the builder does not depend on the caller's
    // references; ctx is captured by reference and must still exist when it runs.
    auto builder = [&ctx, info, title]() -> QWidget* {
        return new AdaptiveSheetScaffold(ctx, title, new TrackerInfoDetailView(ctx, info));
    };
    // The result is nothing: the sheet only shows.
    runForView<std::optional<QVariant>>(showExtend(ctx, from, builder), from, [](std::optional<QVariant>) {});
}

} // namespace qv
