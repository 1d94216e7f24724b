/*
 * Turns the service's announcements into a list of painted cards. load() asks the support port for
 * the notices and keeps them in notices_; applyRows() joins each with its flag from expanded_ into
 * the records of model_, which the painter draws. NoticeRowPainter computes a row's layout anew
 * for its height, its painting and its hit test, so the three agree as long as the width is the
 * same. A press on a card's button comes back through a callback to toggle(), which rebuilds the
 * rows and lays the list out again. After a load, render() chooses between the list and a hint.
 */
#include "views/support/zentorra_notice.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/emoji_text.h"
#include "widgets/icons.h"
#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kNoticeCampaignGlyph = 0xef49;

QFont noticeTagFont(const Theme& t) {
    QFont f = t.font(TextStyle::labelSmall);
    f.setWeight(QFont::DemiBold);
    return f;
}
QFont noticeTitleFont(const Theme& t) {
    QFont f = t.font(TextStyle::titleSmall);
    f.setWeight(QFont::Bold);
    return f;
}

} // namespace

// Where the parts of one notice's card lie in its row: 16 above the first card and 10 above the others, 16
// below the last; inside the card 16 from its edges: the icon and the title, the date 6 below, the tags 8
// below, the text 10 below with its Read more / Collapse button.
struct NoticeRowPainter::Layout {
    // date and more stay null when the notice has no such part, and the painter tests for that
    // before it draws or hits them.
    QRectF card, title, date, text, more;
    QList<QRectF> tags;
    // The converted text, kept so that the string painted is the very one that was measured.
    QString body;
    bool expanded = false;
};

NoticeRowPainter::Layout NoticeRowPainter::layout(const ZentorraNoticeRow& row, const QRect& rect, bool first,
                                                  bool last) const {
    Q_UNUSED(last);
    const Theme& t = ctx_.theme();
    const ZentorraNotice& n = row.notice;
    Layout l;
    l.expanded = row.expanded;
    const qreal top = rect.top() + (first ? 16 : 10);
    // The text lies 16 inside the card, which lies 16 inside the row: a row 400 wide gives a card
    // of 368 and a text column of 336. The minimum of 40 keeps the widths positive in a very
    // narrow view.
    const qreal left = rect.left() + 32, width = std::max(40, rect.width() - 64);
    qreal y = top + 16;
    // 28 is the icon's 20 and a gap of 8, so a long title wraps beside the icon and not under it.
    const qreal titleH = emojiTextHeight(n.title, noticeTitleFont(t), width - 28, 0);
    l.title = QRectF(left + 28, y, width - 28, titleH);
    y += std::max<qreal>(20, titleH);
    if (!zentorraNoticeDate(n.createdAt).isEmpty()) {
        l.date = QRectF(left, y + 6, width, t.lineHeight(TextStyle::bodySmall));
        y = l.date.bottom();
    }
    if (!n.tags.isEmpty()) {
        const QFontMetricsF m(noticeTagFont(t));
        const qreal h = std::ceil(m.height()) + 4;
        qreal x = left, rowTop = y + 8;
        for (const QString& tag : n.tags) {
            const qreal w = std::min(width, std::ceil(m.horizontalAdvance(tag)) + 16);
            // Chips wrap at the column's end, but the first of a line never moves, so a chip as
            // wide as the column leaves no empty line above it. In a column of 336 with chips of
            // 150, the second runs from 156 to 306; the third would end at 462 and goes to the
            // next line.
            if (x > left && x + w > left + width) {
                x = left;
                rowTop += h + 6;
            }
            l.tags << QRectF(x, rowTop, w, h);
            x += w + 6;
        }
        y = rowTop + h;
    }
    const QString text = zentorraHtmlToText(n.content);
    if (!text.isEmpty()) {
        // The text layout breaks lines at line separators, not at "\n".
        l.body = QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
        // The limit of 4 lines must match the one in paintRow(), or the text would run into the
        // button or leave a gap above it; 0 sets no limit.
        const qreal h = emojiTextHeight(l.body, t.font(TextStyle::bodyMedium), width, row.expanded ? 0 : 4);
        l.text = QRectF(left, y + 10, width, h);
        y = l.text.bottom();
        // Counts characters, not lines: a text of 121 gets the button and one of 120 doesn't,
        // however many lines they take.
        if (text.size() > kZentorraNoticeShortText) {
            const QString label = row.expanded ? ctx_.l10n().ztCollapse() : ctx_.l10n().ztExpandFullText();
            const qreal w =
                std::ceil(QFontMetricsF(t.font(TextStyle::labelLarge)).horizontalAdvance(label)) + 24;
            // The label is centred in a width 24 larger than itself, so starting 12 further left
            // lines it up with the text above.
            l.more = QRectF(left - 12, y, w, 40);
            y = l.more.bottom();
        }
    }
    l.card = QRectF(rect.left() + 16, top, rect.width() - 32, y + 16 - top);
    return l;
}

int NoticeRowPainter::rowHeight(const QModelIndex& index, int width) const {
    const ZentorraNoticeRow* row = recordOf<ZentorraNoticeRow>(index);
    if (!row) return 0;
    const bool last = index.row() == index.model()->rowCount() - 1;
    // Laid out from 0, so the card's bottom already includes the gap above the card and gives the
    // row's height.
    const Layout l = layout(*row, QRect(0, 0, width, 0), index.row() == 0, last);
    return int(std::ceil(l.card.bottom())) + (last ? 16 : 0);
}

void NoticeRowPainter::paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const {
    const ZentorraNoticeRow* row = recordOf<ZentorraNoticeRow>(index);
    if (!row) return;
    const Theme& t = ctx_.theme();
    const ZentorraNotice& n = row->notice;
    const Layout l = layout(*row, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1);
    QPainterPath card;
    card.addRoundedRect(l.card, 12, 12);
    p.fillPath(card, t.color(SchemeRole::surfaceContainerHighest));
    p.setFont(Theme::iconFont(20));
    p.setPen(t.color(SchemeRole::primary));
    p.drawText(QRectF(l.title.left() - 28, l.title.top(), 20, 20), Qt::AlignCenter,
               QString(QChar(kNoticeCampaignGlyph)));
    p.setPen(t.color(SchemeRole::onSurface));
    paintEmojiText(p, l.title.topLeft(), n.title, noticeTitleFont(t), l.title.width(), 0, false);
    if (!l.date.isNull()) {
        QColor muted = t.color(SchemeRole::onSurfaceVariant);
        muted.setAlphaF(muted.alphaF() * 0.7);
        p.setFont(t.font(TextStyle::bodySmall));
        p.setPen(muted);
        p.drawText(l.date, Qt::AlignLeft | Qt::AlignVCenter, zentorraNoticeDate(n.createdAt));
    }
    const QColor primary = t.color(SchemeRole::primary);
    QColor tagBack = primary;
    tagBack.setAlphaF(0.12);
    p.setFont(noticeTagFont(t));
    for (int i = 0; i < l.tags.size(); ++i) {
        QPainterPath chip;
        chip.addRoundedRect(l.tags[i], 6, 6);
        p.fillPath(chip, tagBack);
        p.setPen(primary);
        // A chip is 16 wider than its text unless it was cut to the column, so with 8 taken off, a
        // tag that fits is never elided.
        p.drawText(l.tags[i], Qt::AlignCenter,
                   QFontMetrics(p.font()).elidedText(n.tags[i], Qt::ElideRight, int(l.tags[i].width()) - 8));
    }
    if (!l.body.isEmpty()) {
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        paintEmojiText(p, l.text.topLeft(), l.body, t.font(TextStyle::bodyMedium), l.text.width(),
                       l.expanded ? 0 : 4, true);
    }
    if (!l.more.isNull()) {
        p.setFont(t.font(TextStyle::labelLarge));
        p.setPen(primary);
        p.drawText(l.more, Qt::AlignCenter,
                   l.expanded ? ctx_.l10n().ztCollapse() : ctx_.l10n().ztExpandFullText());
    }
}

bool NoticeRowPainter::press(const QModelIndex& index, const QRect& rect, QPoint pos) {
    const ZentorraNoticeRow* row = recordOf<ZentorraNoticeRow>(index);
    if (!row) return false;
    const Layout l = layout(*row, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1);
    if (l.more.isNull() || !l.more.contains(pos)) return false;
    // Copied now, since the record behind row may be replaced before the timer fires. The painter
    // is the timer's context, so the call is dropped if the painter is destroyed first.
    const qint64 id = row->notice.id;
    // After the press has been handled: the row changes under it.
    QTimer::singleShot(0, this, [this, id] {
        if (onToggle_) onToggle_(id);
    });
    return true;
}

QRect NoticeRowPainter::moreRect(const QModelIndex& index, const QRect& rect) const {
    const ZentorraNoticeRow* row = recordOf<ZentorraNoticeRow>(index);
    if (!row) return {};
    return layout(*row, rect, index.row() == 0, index.row() == index.model()->rowCount() - 1)
        .more.toAlignedRect();
}

// The order of the steps matters. Tags with a meaning become text before the general pattern
// removes the rest, and entities are decoded after that, so an escaped tag in the notice stays as
// visible text instead of being dropped. A list with the items a and b becomes the lines "• a" and
// "• b".
QString zentorraHtmlToText(const QString& html) {
    static const QRegularExpression br(QStringLiteral(R"(<\s*br\s*/?\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(QStringLiteral(R"(</\s*(p|div|li|h[1-6]|tr)\s*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression item(QStringLiteral(R"(<\s*li[^>]*>)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
    QString t = html;
    t.replace(br, QStringLiteral("\n"));
    t.replace(blockEnd, QStringLiteral("\n"));
    t.replace(item, QStringLiteral("• "));
    t.replace(tag, QString());
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    t.replace(blankRuns, QStringLiteral("\n\n"));
    // Also drops the newline left by the last closing tag; a notice of nothing but empty tags
    // gives an empty text, for which layout() reserves no space.
    return t.trimmed();
}

QString zentorraNoticeDate(std::optional<qint64> seconds) {
    if (!seconds || *seconds == 0) return {};
    // Qt counts in milliseconds, and the local zone decides the day: 1700000000 is 22:13 UTC on 14
    // November 2023, so it gives "2023-11-14" there and "2023-11-15" two hours further east.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(*seconds * 1000).toLocalTime();
    return QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd"));
}

// ---- ZentorraNoticePage -----------------------------------------------------------------------------------

ZentorraNoticePage::ZentorraNoticePage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("notices"), parent) {
    setObjectName(QStringLiteral("zentorraNoticePage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztAnnouncements(); });
    QPointer<ZentorraNoticePage> self(this);
    model_ = new KeyedListModel<ZentorraNoticeRow>(this);
    painter_ = new NoticeRowPainter(ctx, [self](qint64 id) {
        if (self) self->toggle(id);
    });
    list_ = new RecordListView(ctx, model_, painter_);
    setContent(list_);
    connect(&ctx.theme(), &Theme::changed, list_, [this] { list_->doItemsLayout(); });
    onRetranslate(ctx, this, [this] {
        if (!loading()) render();
        list_->doItemsLayout();
    });
    // Comes last, as the result of a load goes into model_ and list_, which must exist by then.
    runForView(load(), this, std::function<void()>{});
}

void ZentorraNoticePage::toggle(qint64 id) {
    if (!expanded_.remove(id)) expanded_.insert(id);
    applyRows();
    list_->doItemsLayout(); // the row's height changed with it
}

// The flags come from expanded_, which a reload leaves alone, so an opened notice is still open
// when it arrives again with the same id.
void ZentorraNoticePage::applyRows() {
    QList<ZentorraNoticeRow> rows;
    for (const ZentorraNotice& n : notices_)
        rows << ZentorraNoticeRow{n, expanded_.contains(n.id)};
    model_->setRecords(rows, [](const ZentorraNoticeRow& r) { return QString::number(r.notice.id); });
}

QRect ZentorraNoticePage::moreRect(int row) const {
    const QModelIndex index = model_->index(row, 0);
    return painter_->moreRect(index, list_->visualRect(index));
}

QCoro::Task<void> ZentorraNoticePage::load() {
    using Notices = QList<ZentorraNotice>;
    return LoadedListPage::load<Notices>(
        [this]() -> std::optional<QCoro::Task<Outcome<Notices>>> {
            // Only the signed-out text is cleared up front; failure_ stays until a load succeeds.
            error_.reset();
            SupportPort* support = ctx_.ports().support;
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !support) return std::nullopt;
            return support->loadNotices();
        },
        [this](std::optional<Outcome<Notices>> got) {
            if (!got) {
                error_ = failureText({ErrorKind::signedOut});
                render();
                return;
            }
            // Each load shows what it got as it ends; a failure keeps the notices shown before and marks
            // none seen.
            if (got->ok()) {
                failure_.reset();
                notices_ = std::move(got->value());
                applyRows();
            } else {
                failure_ = got->failure();
            }
            render();
            // Reads notices_, because the result's own list has been moved from.
            if (got->ok()) ctx_.state().notifier(zentorraNoticeUnreadProvider).markSeen(notices_);
        });
}

void ZentorraNoticePage::render() {
    const AppLocalizations& l = ctx_.l10n();
    // The signed-out text replaces even a filled list. A failed load does so only when there are
    // no notices to show; otherwise they stay and the failure's text is passed along with them.
    if (notices_.isEmpty() || error_) {
        if (error_)
            showHint({QStringLiteral("noticesError"), *error_, kNoticeCampaignGlyph, false});
        else if (failure_)
            showHint(
                {QStringLiteral("noticesError"), l.ztLoadFailedPullToRetry(), kNoticeCampaignGlyph, true});
        else
            showHint({QStringLiteral("noticesEmpty"), l.ztNoAnnouncements(), kNoticeCampaignGlyph, false});
        return;
    }
    showContent(failure_ ? std::optional<QString>(l.ztLoadFailedPullToRetry()) : std::nullopt);
}

} // namespace qv
