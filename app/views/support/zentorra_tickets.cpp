/*
 * Shows the user's tickets as a painted list and a single ticket as a conversation with a reply
 * field. The list page loads its tickets and draws them with TicketRowPainter; a press pushes the
 * detail page, and the list reloads once that page closes. The detail page starts with just the
 * ticket's id: load() fetches the ticket, render() rebuilds the body from the current state, and
 * send() and closeTicket() end in a new load() when they succeed. The pages' coroutines test a
 * QPointer after a wait before they touch the page again, as it may be gone by then.
 */
#include "views/support/zentorra_tickets.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr char16_t kTicketClosedGlyph = 0xe92d; // check_circle_outline
constexpr char16_t kTicketForumGlyph = 0xe0bf;  // forum
constexpr char16_t kTicketSendGlyph = 0xe163;

QColor ticketStateColor(const Theme& t, ZentorraTicketState state) {
    switch (state) {
    case ZentorraTicketState::closed:
        return t.color(SchemeRole::outline);
    case ZentorraTicketState::awaitingReply:
        return t.color(SchemeRole::tertiary);
    case ZentorraTicketState::replied:
        break;
    }
    return t.color(SchemeRole::primary);
}

// One ticket of the list, painted: a divider above all but the first, the state's icon, the subject on one
// line cut with an ellipsis over "#id · date", and the state's chip at the end; a press opens it.
class TicketRowPainter : public RowPainter {
public:
    TicketRowPainter(ViewContext& ctx, std::function<void(qint64)> onTap)
        : ctx_(ctx), onTap_(std::move(onTap)) {}

    // Must add up to what paintRow() draws: 12 above and 12 below two text lines that are 2 apart.
    // With line heights of 24 and 16, the first row is 4 + 24 + 42 = 70 high and the others 1 + 24
    // + 42 = 67.
    int rowHeight(const QModelIndex& index, int) const override {
        const Theme& t = ctx_.theme();
        // 4 above the first row, a divider above the others.
        return (index.row() > 0 ? 1 : 4) + 24 +
               int(std::ceil(t.lineHeight(TextStyle::bodyLarge) + 2 + t.lineHeight(TextStyle::bodySmall)));
    }
    void paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const override {
        const ZentorraTicket* t = recordOf<ZentorraTicket>(index);
        if (!t) return;
        const Theme& theme = ctx_.theme();
        QRect r = rect;
        // r loses the divider or the top gap here, so the icon, the chip and the texts are placed
        // the same way in every row.
        if (index.row() > 0) {
            p.fillRect(QRect(r.left() + 16, r.top(), r.width() - 16, 1),
                       theme.color(SchemeRole::outlineVariant));
            r.setTop(r.top() + 1);
        } else {
            r.setTop(r.top() + 4);
        }
        const ZentorraTicketState state = zentorraTicketState(*t);
        const bool closed = state == ZentorraTicketState::closed;
        p.setFont(Theme::iconFont(24));
        p.setPen(theme.color(closed ? SchemeRole::outline : SchemeRole::primary));
        const QRect icon(r.left() + 16, r.center().y() - 12, 24, 24);
        p.drawText(icon, Qt::AlignCenter, QString(QChar(closed ? kTicketClosedGlyph : kTicketForumGlyph)));
        // The chip at the end.
        QFont chipFont = theme.font(TextStyle::labelSmall);
        chipFont.setPixelSize(11);
        const QString chipText = zentorraTicketStateText(ctx_.l10n(), state);
        const QFontMetricsF cm(chipFont);
        const QSizeF chipSize(std::ceil(cm.horizontalAdvance(chipText)) + 16, std::ceil(cm.height()) + 6);
        const QRectF chip(r.right() - 16 - chipSize.width(), r.center().y() - chipSize.height() / 2,
                          chipSize.width(), chipSize.height());
        const QColor c = ticketStateColor(theme, state);
        QColor back = c;
        back.setAlphaF(0.12);
        QPainterPath pill;
        pill.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        p.fillPath(pill, back);
        p.setFont(chipFont);
        p.setPen(c);
        p.drawText(chip, Qt::AlignCenter, chipText);
        // The subject and the line under it, between the icon and the chip.
        const int left = icon.right() + 15;
        // The chip keeps its full width and the subject gives way; the minimum of 20 keeps the
        // width positive for eliding in a very narrow row.
        const int width = std::max(20, int(chip.left()) - 14 - left);
        const QFont subjectFont = theme.font(TextStyle::bodyLarge);
        const qreal subjectH = theme.lineHeight(TextStyle::bodyLarge);
        const QRectF subject(left, r.top() + 12, width, subjectH);
        p.setFont(subjectFont);
        p.setPen(theme.color(SchemeRole::onSurface));
        p.drawText(subject, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(subjectFont)
                       .elidedText(zentorraTicketTitle(ctx_.l10n(), *t), Qt::ElideRight, width));
        p.setFont(theme.font(TextStyle::bodySmall));
        p.setPen(theme.color(SchemeRole::onSurfaceVariant));
        p.drawText(QRectF(left, subject.bottom() + 2, width, theme.lineHeight(TextStyle::bodySmall)),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QLatin1Char('#') + QString::number(t->id) + QStringLiteral(" · ") +
                       zentorraTicketListDate(t->openedAt));
    }
    bool press(const QModelIndex& index, const QRect&, QPoint) override {
        const ZentorraTicket* t = recordOf<ZentorraTicket>(index);
        if (!t || !onTap_) return false;
        // The id is copied because the record behind t may not outlive the press. The painter is
        // the timer's context, so the call is dropped if the painter is destroyed first.
        const qint64 id = t->id;
        // After the press has been handled: the list may change under it.
        QTimer::singleShot(0, this, [this, id] { onTap_(id); });
        return true;
    }

private:
    ViewContext& ctx_;
    std::function<void(qint64)> onTap_;
};

QWidget* ticketLoading(ViewContext& ctx, const QString& name) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    auto* ring = new CommonCircleLoading(ctx, w);
    ring->setObjectName(name);
    ring->setFixedSize(32, 32);
    col->addStretch(1);
    col->addWidget(ring, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

// takeAt() hands the item over, so it is deleted here; that doesn't delete its widget, which has
// to go separately. deleteLater() waits for the event loop, so a widget can be cleared while one
// of its own events is still being handled.
void clearTicketBox(QVBoxLayout* box) {
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// One message: the user's at the right on the primary container, support's at the left; at most 75 % of
// the width, the author and time under the text.
class TicketBubble : public QWidget {
public:
    TicketBubble(ViewContext& ctx, const ZentorraTicketMessage& m) : ctx_(ctx), mine_(m.fromMe) {
        setObjectName(mine_ ? QStringLiteral("ticketBubbleMine") : QStringLiteral("ticketBubbleSupport"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(12, 8, 12, 8);
        col->setSpacing(4);
        text_ = new ZentorraLabel(ctx, TextStyle::bodyMedium,
                                  mine_ ? SchemeRole::onPrimaryContainer : SchemeRole::onSurface, m.message);
        text_->setObjectName(QStringLiteral("ticketMessageText"));
        text_->setWordWrap(true);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = text_->font();
        f.setPixelSize(14);
        text_->setFont(f);
        col->addWidget(text_);
        meta_ = new ZentorraLabel(ctx, TextStyle::labelSmall, SchemeRole::onSurfaceVariant,
                                  (mine_ ? ctx.l10n().ztMe() : ctx.l10n().ztSupport()) +
                                      QStringLiteral(" · ") + zentorraTicketMessageTime(m.sentAt));
        QFont mf = meta_->font();
        mf.setPixelSize(10);
        meta_->setFont(mf);
        col->addWidget(meta_, 0, mine_ ? Qt::AlignRight : Qt::AlignLeft);
    }
    bool mine() const { return mine_; }

    // As wide as its longest line asks, up to its maximum: a wrapped label alone would settle for a narrow
    // guess and wrap a short message into a column.
    QSize sizeHint() const override {
        // The longest line or the author line, whichever is wider, plus the margins, up to the
        // maximum that TicketMessages sets. A line of 200 gives 200 + 2 + 24 = 226; one of 500
        // gives 526, which a maximum of 270 cuts, and the text wraps.
        const QFontMetrics fm(text_->font());
        int w = 0;
        for (const QString& line : text_->text().split(QLatin1Char('\n')))
            w = std::max(w, fm.horizontalAdvance(line) + 2);
        w = std::max(w, QFontMetrics(meta_->font()).horizontalAdvance(meta_->text()) + 2);
        const QMargins m = layout()->contentsMargins();
        w = std::min(w + m.left() + m.right(), maximumWidth());
        // The height is asked for the width just chosen, since the wrapped text's height depends
        // on it.
        return {w, layout()->heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(box, ctx_.theme().color(mine_ ? SchemeRole::primaryContainer
                                                 : SchemeRole::surfaceContainerHighest));
    }

private:
    ViewContext& ctx_;
    bool mine_;
    ZentorraLabel* text_;
    ZentorraLabel* meta_;
};

// Holds the bubbles and keeps each within 75 % of the row's width.
class TicketMessages : public QWidget {
public:
    TicketMessages(ViewContext& ctx, const QList<ZentorraTicketMessage>& messages) {
        setObjectName(QStringLiteral("ticketMessages"));
        col_ = new QVBoxLayout(this);
        col_->setContentsMargins(12, 12, 12, 12);
        col_->setSpacing(10);
        for (const ZentorraTicketMessage& m : messages) {
            auto* b = new TicketBubble(ctx, m);
            bubbles_ << b;
            // A row of its own, the free side taken by a stretch: the bubble keeps its height for its width.
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            if (b->mine()) row->addStretch(1);
            row->addWidget(b);
            if (!b->mine()) row->addStretch(1);
            col_->addLayout(row);
        }
        // Takes up the spare height, so a short conversation stays at the top and its rows aren't
        // spread apart.
        col_->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The 24 are the column's side margins. At a width of 384 the cap is 360 * 0.75 = 270;
        // below 184 the minimum of 120 takes over.
        const int cap = std::max(120, int((width() - 24) * 0.75));
        for (QWidget* b : bubbles_)
            if (b->maximumWidth() != cap) {
                // The bubble's sizeHint() depends on its maximum, so the layout has to ask for it
                // again. A bubble whose cap is unchanged is skipped, which spares it a needless
                // new layout.
                b->setMaximumWidth(cap);
                b->updateGeometry();
            }
    }

private:
    QVBoxLayout* col_;
    QList<QWidget*> bubbles_;
};

} // namespace

// The closed status wins over the reply status: 1 and 1 is closed, 0 and 1 awaits a reply, 0 and 0
// is replied. A status other than 1 doesn't close the ticket, and on an open one a reply status
// other than 1 counts as replied.
ZentorraTicketState zentorraTicketState(const ZentorraTicket& ticket) {
    if (ticket.status == 1) return ZentorraTicketState::closed;
    if (ticket.replyStatus == 1) return ZentorraTicketState::awaitingReply;
    return ZentorraTicketState::replied;
}

QString zentorraTicketStateText(const AppLocalizations& l, ZentorraTicketState state) {
    switch (state) {
    case ZentorraTicketState::closed:
        return l.ztTicketClosed();
    case ZentorraTicketState::awaitingReply:
        return l.ztTicketAwaitingReply();
    case ZentorraTicketState::replied:
        break;
    }
    return l.ztTicketSupportReplied();
}

// Ticket 42 without a subject is titled by its number. The detail page applies the same rule by
// itself in render(), where the ticket may not be loaded yet.
QString zentorraTicketTitle(const AppLocalizations& l, const ZentorraTicket& ticket) {
    return ticket.subject.isEmpty() ? l.ztTicketNumber(ticket.id) : ticket.subject;
}

// A time of 0 gives an empty string instead of the epoch's date; any other is shown in local time,
// such as "2024-03-05 09:07".
QString zentorraTicketListDate(qint64 seconds) {
    if (seconds == 0) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    return QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd HH:mm"));
}

// Shorter than the list's date: no year, and no leading zero for the month, so 5 March at 9:07 is
// "3-05 09:07".
QString zentorraTicketMessageTime(qint64 seconds) {
    if (seconds == 0) return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("M-dd HH:mm"));
}

// ---- ZentorraTicketsPage ----------------------------------------------------------------------------------

ZentorraTicketsPage::ZentorraTicketsPage(ViewContext& ctx, QWidget* parent)
    : LoadedListPage(ctx, QStringLiteral("tickets"), parent) {
    setObjectName(QStringLiteral("zentorraTicketsPage"));
    zoxLoadedPage(ctx, this, [this] { return ctx_.l10n().ztMyTickets(); });
    QPointer<ZentorraTicketsPage> self(this);
    model_ = new KeyedListModel<ZentorraTicket>(this);
    list_ = new RecordListView(ctx, model_, new TicketRowPainter(ctx, [self](qint64 id) {
                                   if (self) runForView(self->openTicket(id), self, std::function<void()>{});
                               }));
    setContent(list_);
    connect(&ctx.theme(), &Theme::changed, list_, [this] { list_->doItemsLayout(); });
    onRetranslate(ctx, this, [this] {
        if (!loading()) render();
        // No row height depends on the language, and the painter reads its texts as it paints, so
        // a repaint is enough here; a theme change needs the new layout above.
        list_->viewport()->update();
    });
    runForView(load(), this, std::function<void()>{});
}

QCoro::Task<void> ZentorraTicketsPage::load() {
    using Tickets = QList<ZentorraTicket>;
    return LoadedListPage::load<Tickets>(
        [this]() -> std::optional<QCoro::Task<Outcome<Tickets>>> {
            // Cleared at the start, so the signed-out text is gone after a load with a session.
            // failure_ stays until a load succeeds.
            error_.reset();
            SupportPort* support = ctx_.ports().support;
            if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !support) return std::nullopt;
            return support->loadTickets();
        },
        [this](std::optional<Outcome<Tickets>> got) {
            // Each load shows what it got as it ends; a failure keeps the tickets shown before.
            if (!got) {
                error_ = failureText({ErrorKind::signedOut});
            } else if (got->ok()) {
                failure_.reset();
                tickets_ = std::move(got->value());
                model_->setRecords(tickets_, [](const ZentorraTicket& t) { return QString::number(t.id); });
            } else {
                failure_ = got->failure();
            }
            render();
        });
}

QCoro::Task<void> ZentorraTicketsPage::openTicket(qint64 id) {
    QPointer<ZentorraTicketsPage> self(this);
    // The conversation is this page's own: it comes over the list, which reloads once it is closed.
    auto opening = pushPage(ctx_, this, new ZentorraTicketDetailPage(ctx_, id));
    co_await std::move(opening);
    if (!self) co_return;
    // Runs after every visit, whether anything changed or not, so a reply sent or a ticket closed
    // there can show in the list.
    auto loading = load();
    co_await std::move(loading);
}

void ZentorraTicketsPage::render() {
    const AppLocalizations& l = ctx_.l10n();
    // The signed-out text comes first, even over tickets from an earlier load. A failed load takes
    // over the page only when there are no tickets; otherwise they stay, with the failure's text
    // passed along.
    if (error_) {
        showHint({QStringLiteral("ticketsError"), *error_, std::nullopt, false});
    } else if (tickets_.isEmpty()) {
        if (failure_)
            showHint({QStringLiteral("ticketsError"), l.ztLoadFailedPullToRetry(), std::nullopt, true});
        else
            showHint({QStringLiteral("ticketsEmpty"), l.ztNoTicketsHint(), std::nullopt, false});
    } else {
        showContent(failure_ ? std::optional<QString>(l.ztLoadFailedPullToRetry()) : std::nullopt);
    }
}

// ---- ZentorraTicketDetailPage -----------------------------------------------------------------------------

ZentorraTicketDetailPage::ZentorraTicketDetailPage(ViewContext& ctx, qint64 ticketId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), id_(ticketId) {
    setObjectName(QStringLiteral("zentorraTicketDetailPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    close_ = new CommonButton(ctx, CommonButton::Kind::text);
    close_->setObjectName(QStringLiteral("ticketClose"));
    connect(close_, &QAbstractButton::clicked, this,
            [this] { runForView(closeTicket(), this, std::function<void()>{}); });
    // The number is the title until a ticket with a subject is loaded. close_ has to exist by now,
    // as the bar takes it.
    bar_ = zoxAppBar(ctx, this, ctx.l10n().ztTicketNumber(ticketId), {close_});
    col->addWidget(bar_);
    auto* body = new QWidget;
    bodyBox_ = new QVBoxLayout(body);
    bodyBox_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body, 1);

    // The closed bar and the reply row share the bottom of the page; render() shows one of them,
    // depending on whether the ticket is closed.
    closedBar_ = new QWidget;
    closedBar_->setObjectName(QStringLiteral("ticketClosedBar"));
    closedBar_->setAutoFillBackground(true);
    {
        auto* l = new QHBoxLayout(closedBar_);
        l->setContentsMargins(16, 14, 16, 14);
        auto* text = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, QString());
        text->setObjectName(QStringLiteral("ticketClosedText"));
        QFont f = text->font();
        f.setPixelSize(13);
        text->setFont(f);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(text);
        onRetranslate(ctx, text, [text, &ctx] { text->setText(ctx.l10n().ztTicketIsClosed()); });
    }
    col->addWidget(closedBar_);

    replyRow_ = new QWidget;
    replyRow_->setObjectName(QStringLiteral("ticketReplyRow"));
    {
        auto* l = new QHBoxLayout(replyRow_);
        l->setContentsMargins(12, 8, 12, 12);
        l->setSpacing(8);
        field_ = new InputField(ctx);
        field_->setObjectName(QStringLiteral("ticketReplyInput"));
        field_->setLines(1, 4);
        // With submitting on Enter switched off, the button is the one way into send().
        field_->setSubmitOnEnter(false);
        l->addWidget(field_, 1);
        send_ = new CommonIconButton(ctx, CommonIconButton::Kind::filled, QString(QChar(kTicketSendGlyph)));
        send_->setObjectName(QStringLiteral("ticketSend"));
        // A child of the button and in no layout: render() centres it and shows it in place of the
        // glyph while a reply is on its way.
        sendRing_ = new CommonCircleLoading(ctx, send_);
        sendRing_->setFixedSize(18, 18);
        sendRing_->hide();
        connect(send_, &QAbstractButton::clicked, this,
                [this] { runForView(send(), this, std::function<void()>{}); });
        l->addWidget(send_, 0, Qt::AlignBottom);
    }
    col->addWidget(replyRow_);
    // The callback calls render(), which touches the bar, both bottom rows and the send button, so
    // it is registered after they are made.
    onRetranslate(ctx, this, [this] {
        close_->setText(ctx_.l10n().ztCloseTicket());
        field_->setHint(ctx_.l10n().ztReplyToSupport());
        render();
    });
    // The bar fills itself from its palette, which holds a fixed colour and has to be set again
    // for each theme; update() repaints the page's own background.
    const auto restyle = [this] {
        QPalette pal = closedBar_->palette();
        pal.setColor(QPalette::Window, ctx_.theme().color(SchemeRole::surfaceContainerHighest));
        closedBar_->setPalette(pal);
        update();
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);
    // load() renders before its first wait, so this has to follow the creation of all the widgets
    // above.
    runForView(load(), this, std::function<void()>{});
}

QCoro::Task<void> ZentorraTicketDetailPage::load() {
    QPointer<ZentorraTicketDetailPage> self(this);
    // Rendered at once to swap the body for the ring. Each way out that leaves the page alive
    // resets the flag, or the ring would stay.
    loading_ = true;
    render();
    SupportPort* support = ctx_.ports().support;
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !support) {
        loading_ = false;
        render();
        co_return;
    }
    auto fetching = support->fetchTicketDetail(id_);
    std::optional<ZentorraTicket> t = co_await std::move(fetching);
    if (!self) co_return;
    ticket_ = std::move(t);
    loading_ = false;
    render();
    // After the list has its size.
    QTimer::singleShot(0, this, [self] {
        if (self) self->scrollToBottom();
    });
}

QCoro::Task<void> ZentorraTicketDetailPage::send() {
    QPointer<ZentorraTicketDetailPage> self(this);
    const QString text = field_->text().trimmed();
    SupportPort* support = ctx_.ports().support;
    // Blank text, a reply already on its way, no session or no port end the call silently. The
    // sending_ test matters because a second call during the wait would send the same text twice.
    if (text.isEmpty() || sending_ || !ctx_.state().read(zentorraSessionViewProvider).hasSession() ||
        !support)
        co_return;
    sending_ = true;
    render();
    auto replying = support->replyTicket(id_, text);
    const Outcome<void> result = co_await std::move(replying);
    if (!self) co_return;
    sending_ = false;
    render();
    // The text stays in the field after a failure, so the user can send it again.
    if (!result.ok()) {
        zentorraToast(ctx_, failureText(result.failure()));
        co_return;
    }
    // Cleared only after success. The reply isn't added to ticket_ here; the load that follows
    // fetches the conversation anew.
    field_->setText(QString());
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> ZentorraTicketDetailPage::closeTicket() {
    QPointer<ZentorraTicketDetailPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztCloseTicket(), l.ztCloseTicketConfirm(), l.ztCancel(),
                                  l.ztCloseTicket(), QStringLiteral("closeTicketDialog"));
    const bool yes = co_await std::move(asking);
    // The wait lasts as long as the dialog is open, so the page is tested first, and the port and
    // the session are read only after it, as they may have changed meanwhile.
    if (!self || !yes) co_return;
    SupportPort* support = ctx_.ports().support;
    if (!ctx_.state().read(zentorraSessionViewProvider).hasSession() || !support) co_return;
    auto closing = support->closeTicket(id_);
    const bool ok = co_await std::move(closing);
    if (!self) co_return;
    // The port reports just success or not, so the toast has one fixed text, where send() can show
    // the failure's own.
    if (!ok) {
        zentorraToast(ctx_, ctx_.l10n().ztCloseFailedRetry());
        co_return;
    }
    // The closed state isn't set here: it comes with the reloaded ticket, and render() then puts
    // the closed bar in place of the reply row.
    auto loading = load();
    co_await std::move(loading);
}

void ZentorraTicketDetailPage::render() {
    const bool closed = ticket_ && ticket_->status == 1;
    bar_->setTitle(ticket_ && !ticket_->subject.isEmpty() ? ticket_->subject
                                                          : ctx_.l10n().ztTicketNumber(id_));
    // Closing needs a loaded, open ticket, whereas the reply row is shown even before one is
    // loaded.
    close_->setVisible(ticket_ && !closed);
    closedBar_->setVisible(closed);
    replyRow_->setVisible(!closed);
    send_->setEnabled(!sending_);
    send_->setGlyph(sending_ ? QString() : QString(QChar(kTicketSendGlyph)));
    sendRing_->setVisible(sending_);
    // Centred by hand: in a button 40 wide, the ring of 18 starts at 11.
    sendRing_->move((send_->width() - sendRing_->width()) / 2, (send_->height() - sendRing_->height()) / 2);

    // The body is rebuilt from nothing each time. scroll_ may point to a widget now waiting to be
    // deleted, so it is cleared at once, and it stays null while the ring or the empty text shows.
    clearTicketBox(bodyBox_);
    scroll_ = nullptr;
    if (loading_) {
        bodyBox_->addWidget(ticketLoading(ctx_, QStringLiteral("ticketLoading")));
        return;
    }
    if (!ticket_ || ticket_->messages.isEmpty()) {
        auto* none = new ZentorraLabel(ctx_, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant,
                                       ctx_.l10n().ztNoMessages());
        none->setObjectName(QStringLiteral("ticketNoMessages"));
        none->setAlignment(Qt::AlignCenter);
        bodyBox_->addWidget(none, 1);
        return;
    }
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("ticketMessageList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the messages follow the viewport's width, which gives TicketMessages the resize that
    // sets the bubbles' cap.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* messages = new TicketMessages(ctx_, ticket_->messages);
    messages->setAutoFillBackground(false);
    scroll_->setWidget(messages);
    bodyBox_->addWidget(scroll_);
}

void ZentorraTicketDetailPage::scrollToBottom() {
    // By the time the timer fires, render() may have replaced the messages with the ring or the
    // empty text.
    if (!scroll_ || !scroll_->isVisible()) return;
    // Sizes the messages first, because the bar's maximum follows from their height; a value taken
    // from an old maximum could stop short of the end.
    scroll_->widget()->adjustSize();
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ZentorraTicketDetailPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
