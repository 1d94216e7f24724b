/*
 * Shows an account's support tickets on two pages: a list, and one ticket's conversation with a
 * reply field. Each page has a load() that marks it busy, awaits the port and stores the answer,
 * and a render() that empties the body and rebuilds it from the stored state, so a change of state
 * shows only after render(). openTicket() waits for the detail page and then reloads the list;
 * send() and closeTicket() reload the conversation after success. After each wait a QPointer is
 * checked before page members are used again.
 */
#include "zentorra/ui/zentorra_tickets.h"

#include "l10n/app_localizations.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_overlay.h"
#include "zentorra/ui/zentorra_port.h"
#include "zentorra/ui/zentorra_shop_parts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kTicketClosedGlyph = 0xe92d; // check_circle_outline
constexpr char16_t kTicketForumGlyph = 0xe0bf;  // forum
// render() takes this glyph off the button while a reply is on its way and puts it back
// afterwards.
constexpr char16_t kTicketSendGlyph = 0xe163;

// The last state leaves the switch and is answered by the final return. With no default label, a
// compiler can warn when a new state is added to the enum but not handled here.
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

// The status chip: the text at 11 px in the state's colour on the same colour at 12 %.
class TicketChip : public QWidget {
public:
    TicketChip(ViewContext& ctx, ZentorraTicketState state) : ctx_(ctx), state_(state) {
        setObjectName(QStringLiteral("ticketChip"));
        // Keeps the chip at its size hint; the row must not stretch or squeeze it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The theme's font decides the chip's width, so the layout has to ask for the size again
        // before the repaint.
        connect(&ctx.theme(), &Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    QString text() const { return zentorraTicketStateText(ctx_.l10n(), state_); }
    QSize sizeHint() const override {
        const QFontMetricsF m(chipFont());
        // Rounded up so no glyph is clipped, plus 8 px at each side and 3 px above and below: text
        // of 30.4 by 13.1 needs 47 by 20.
        return {int(std::ceil(m.horizontalAdvance(text()))) + 16, int(std::ceil(m.height())) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = ticketStateColor(ctx_.theme(), state_);
        QColor back = c;
        back.setAlphaF(0.12);
        QPainterPath box;
        // Half the height as radius turns the short sides into half circles: 10 for a chip 20
        // high.
        box.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(box, back);
        p.setFont(chipFont());
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Used for measuring and for drawing alike, so the two cannot drift apart. The pixel size
    // replaces the one from the theme.
    QFont chipFont() const {
        QFont f = ctx_.theme().font(TextStyle::labelSmall);
        f.setPixelSize(11);
        return f;
    }
    ViewContext& ctx_;
    ZentorraTicketState state_;
};

// One ticket of the list: icon, subject, "#id · date" and the chip; a press opens it.
class TicketRow : public QWidget {
public:
    // The ticket is read only while the row is being built; no reference to it is kept, so the
    // page may replace its list later.
    TicketRow(ViewContext& ctx, const ZentorraTicket& t, std::function<void()> onTap)
        : ctx_(ctx), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("ticketRow"));
        setProperty("ticketId", t.id);
        setCursor(Qt::PointingHandCursor);
        const ZentorraTicketState state = zentorraTicketState(t);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        // The icon knows just two looks, closed or not. Whether support has answered is told by
        // the chip alone.
        auto* icon = new ZentorraLabel(
            ctx, TextStyle::bodyMedium,
            state == ZentorraTicketState::closed ? SchemeRole::outline : SchemeRole::primary,
            QString(QChar(state == ZentorraTicketState::closed ? kTicketClosedGlyph : kTicketForumGlyph)));
        icon->setIconSize(24);
        row->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* subject = new ZentorraLabel(ctx, TextStyle::bodyLarge, SchemeRole::onSurface,
                                          zentorraTicketTitle(ctx.l10n(), t));
        subject->setObjectName(QStringLiteral("ticketSubject"));
        subject->setMinimumWidth(40);
        // With Ignored the label's own text width no longer counts, so a long subject cannot push
        // the row wider than the list. The label gets what the icon and chip leave, and
        // resizeEvent() cuts the text to fit.
        subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        subject_ = subject;
        col->addWidget(subject);
        auto* sub = new ZentorraLabel(ctx, TextStyle::bodySmall, SchemeRole::onSurfaceVariant,
                                      QLatin1Char('#') + QString::number(t.id) + QStringLiteral(" · ") +
                                          zentorraTicketListDate(t.openedAt));
        sub->setObjectName(QStringLiteral("ticketSubtitle"));
        col->addWidget(sub);
        row->addLayout(col, 1);
        row->addWidget(new TicketChip(ctx, state), 0, Qt::AlignVCenter);
        // The label's text is overwritten with the cut version, so the whole subject is kept here;
        // cutting the label's own text again would never bring letters back when the row grows.
        fullSubject_ = subject->text();
    }

protected:
    // Qt lets a widget's layout handle the resize before this handler runs, so the label already
    // has its new width here. The floor of 20 keeps the width handed to the eliding above zero.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // One line, cut with an ellipsis.
        subject_->setText(QFontMetrics(subject_->font())
                              .elidedText(fullSubject_, Qt::ElideRight, std::max(20, subject_->width())));
    }
    // Acts on release and only inside the row, so moving the pointer off before letting go cancels
    // the press. An empty function would throw when called, hence the last test.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        // Without the pointer over it the row paints nothing and the page's surface shows through.
        if (!underMouse()) return;
        QPainter p(this);
        QColor hover = ctx_.theme().color(SchemeRole::onSurface);
        hover.setAlphaF(0.05);
        p.fillRect(rect(), hover);
    }
    // No hover flag is kept: entering and leaving just ask for a repaint, and paintEvent() looks
    // at underMouse().
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    ViewContext& ctx_;
    std::function<void()> onTap_;
    ZentorraLabel* subject_;
    QString fullSubject_;
};

class TicketDivider : public QWidget {
public:
    explicit TicketDivider(ViewContext& ctx) : ctx_(ctx) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Starts at the rows' left margin of 16 and runs to the right edge: in a list 400 wide the
        // line covers 16 to 400.
        p.fillRect(rect().adjusted(16, 0, 0, 0), ctx_.theme().color(SchemeRole::outlineVariant));
    }

private:
    ViewContext& ctx_;
};

// The centred hint of a list that pulls: a 120-pixel gap, then the text 32 from the sides.
QWidget* ticketHint(ViewContext& ctx, const QString& text, const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(32, 120, 32, 0);
    auto* line = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, text);
    line->setObjectName(QStringLiteral("hintText"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    col->addWidget(line);
    col->addStretch(1);
    return w;
}

// The name goes to the ring, not to the wrapper, so that each page's ring can be told from the
// other's.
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

// Empties a box for the next render(). It only reaches widgets placed directly in the box: for a
// nested layout, item->widget() is null and the widgets inside would stay behind, so the pages add
// nothing but widgets. deleteLater() keeps a row alive until its own click handler has returned.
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
        // Takes the theme's font and changes just its size, so family and weight still follow the
        // text style.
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
        // The author line sits on the same side as the bubble itself.
        col->addWidget(meta_, 0, mine_ ? Qt::AlignRight : Qt::AlignLeft);
    }
    bool mine() const { return mine_; }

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
            // Kept only so that resizeEvent() can reach the bubbles; as child widgets they are
            // deleted by Qt together with this one.
            bubbles_ << b;
            // A row of its own, the free side taken by a stretch: the bubble keeps its height for its width.
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            // A stretch before the bubble pushes the user's own to the right; one after it keeps
            // support's at the left.
            if (b->mine()) row->addStretch(1);
            row->addWidget(b);
            if (!b->mine()) row->addStretch(1);
            col_->addLayout(row);
        }
        // Keeps a short conversation at the top of the view.
        col_->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The 24 are the two side margins of 12. At a width of 424 the cap is 300; at 150 the
        // share would be 94, so the floor of 120 applies.
        const int cap = std::max(120, int((width() - 24) * 0.75));
        for (QWidget* b : bubbles_)
            b->setMaximumWidth(cap);
    }

private:
    QVBoxLayout* col_;
    QList<QWidget*> bubbles_;
};

} // namespace

// Closed is tested first and wins: a ticket with status 1 and replyStatus 1 counts as closed, not
// as waiting. Every other combination, unknown numbers included, ends as replied.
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

// A ticket without a subject is named by its number, so a row never has an empty title.
QString zentorraTicketTitle(const AppLocalizations& l, const ZentorraTicket& ticket) {
    return ticket.subject.isEmpty() ? l.ztTicketNumber(ticket.id) : ticket.subject;
}

// Zero means no date and gives an empty text. The year is written as a plain number in front of
// the formatted rest, in which MM is the month and mm the minute: 1700000000 gives "2023-11-14
// 22:13" where local time is UTC.
QString zentorraTicketListDate(qint64 seconds) {
    if (seconds == 0) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    return QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd HH:mm"));
}

// Leaves out the year and writes the month without a leading zero: 1709600000 gives "3-05 00:53"
// where local time is UTC.
QString zentorraTicketMessageTime(qint64 seconds) {
    if (seconds == 0) return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("M-dd HH:mm"));
}

// ---- ZentorraTicketsPage ----------------------------------------------------------------------------------

ZentorraTicketsPage::ZentorraTicketsPage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("zentorraTicketsPage"));
    const ZoxLoadingPage frame = zoxLoadingPage(
        ctx, this, QStringLiteral("ticketsRefresh"), [this] { return ctx_.l10n().ztMyTickets(); },
        [this] { runForView(load(), this, std::function<void()>{}); });
    // The pointers must be stored before the hook and the load below, as both lead to render(),
    // which uses them.
    bar_ = frame.bar;
    refresh_ = frame.refresh;
    bodyBox_ = frame.bodyBox;
    onRetranslate(ctx, this, [this] { render(); });
    runForView(load(), this, std::function<void()>{});
}

void ZentorraTicketsPage::open(ViewContext& ctx, QWidget* from) {
    auto pushing = pushPage(ctx, from, new ZentorraTicketsPage(ctx));
    Q_UNUSED(pushing);
}

// Leaves the page in one of three states for render(): an error text, an empty list or rows.
QCoro::Task<void> ZentorraTicketsPage::load() {
    QPointer<ZentorraTicketsPage> self(this);
    loading_ = true;
    // Drops the message of an earlier attempt; otherwise a load that succeeds would still show it,
    // since render() looks at error_ before the tickets.
    error_.reset();
    render();
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    // An empty token counts as none. Tickets from an earlier load are not cleared here, but the
    // error text takes precedence over them.
    if (!token || token->isEmpty() || !port) {
        loading_ = false;
        error_ = ctx_.l10n().ztNotSignedIn();
        render();
        co_return;
    }
    auto listing = port->fetchTickets(*token);
    QList<ZentorraTicket> list = co_await std::move(listing);
    if (!self) co_return;
    tickets_ = std::move(list);
    loading_ = false;
    render();
}

// The list is fetched again once the detail page's task is done, because a reply or a close there
// changes the state shown in the row.
QCoro::Task<void> ZentorraTicketsPage::openTicket(qint64 id) {
    QPointer<ZentorraTicketsPage> self(this);
    auto opening = ZentorraTicketDetailPage::open(ctx_, this, id);
    co_await std::move(opening);
    if (!self) co_return;
    auto loading = load();
    co_await std::move(loading);
}

void ZentorraTicketsPage::render() {
    refresh_->setEnabled(!loading_);
    clearTicketBox(bodyBox_);
    if (loading_) {
        bodyBox_->addWidget(ticketLoading(ctx_, QStringLiteral("ticketsLoading")));
        return;
    }
    // Error and empty list share one layout and differ only in text and object name. The error
    // comes first, so it shows even with old tickets still stored.
    if (error_ || tickets_.isEmpty()) {
        bodyBox_->addWidget(
            ticketHint(ctx_, error_.value_or(ctx_.l10n().ztNoTicketsHint()),
                       error_ ? QStringLiteral("ticketsError") : QStringLiteral("ticketsEmpty")));
        return;
    }
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 16);
    rows->setSpacing(0);
    QPointer<ZentorraTicketsPage> self(this);
    for (qsizetype i = 0; i < tickets_.size(); ++i) {
        // Lines go between rows only: three tickets get two.
        if (i > 0) rows->addWidget(new TicketDivider(ctx_));
        // The id is copied for the callback; an index or a reference would point at the wrong
        // ticket, or at none, after load() has replaced the list.
        const qint64 id = tickets_[i].id;
        rows->addWidget(new TicketRow(ctx_, tickets_[i], [self, id] {
            if (self) runForView(self->openTicket(id), self, std::function<void()>{});
        }));
    }
    rows->addStretch(1);
    auto* scroll = new ZentorraFitScroll(list);
    scroll->setObjectName(QStringLiteral("ticketsList"));
    bodyBox_->addWidget(scroll);
}

void ZentorraTicketsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

// ---- ZentorraTicketDetailPage -----------------------------------------------------------------------------

ZentorraTicketDetailPage::ZentorraTicketDetailPage(ViewContext& ctx, qint64 ticketId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), id_(ticketId) {
    setObjectName(QStringLiteral("zentorraTicketDetailPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Made before the bar because the bar receives it in its list of actions.
    close_ = new CommonButton(ctx, CommonButton::Kind::text);
    close_->setObjectName(QStringLiteral("ticketClose"));
    connect(close_, &QAbstractButton::clicked, this,
            [this] { runForView(closeTicket(), this, std::function<void()>{}); });
    bar_ = zoxAppBar(ctx, this, ctx.l10n().ztTicketNumber(ticketId), {close_});
    col->addWidget(bar_);
    auto* body = new QWidget;
    bodyBox_ = new QVBoxLayout(body);
    bodyBox_->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the conversation all spare height, and the strip below it keeps its own.
    col->addWidget(body, 1);

    // This bar and replyRow_ share the place under the conversation; render() shows exactly one of
    // them.
    closedBar_ = new QWidget;
    closedBar_->setObjectName(QStringLiteral("ticketClosedBar"));
    // A plain widget paints no background by itself; with this set it fills with the palette's
    // Window colour, which restyle supplies below.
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
        // The field grows to four lines and Enter does not submit, so a reply is sent with the
        // button.
        field_->setSubmitOnEnter(false);
        l->addWidget(field_, 1);
        send_ = new CommonIconButton(ctx, CommonIconButton::Kind::filled, QString(QChar(kTicketSendGlyph)));
        send_->setObjectName(QStringLiteral("ticketSend"));
        // A child of the button but in no layout, so render() has to place it by hand.
        sendRing_ = new CommonCircleLoading(ctx, send_);
        sendRing_->setFixedSize(18, 18);
        sendRing_->hide();
        connect(send_, &QAbstractButton::clicked, this,
                [this] { runForView(send(), this, std::function<void()>{}); });
        l->addWidget(send_, 0, Qt::AlignBottom);
    }
    col->addWidget(replyRow_);
    // render() touches the bar, both bottom strips, the button and its ring, so this hook may be
    // installed only after all of them exist.
    onRetranslate(ctx, this, [this] {
        close_->setText(ctx_.l10n().ztCloseTicket());
        field_->setHint(ctx_.l10n().ztReplyToSupport());
        render();
    });
    const auto restyle = [this] {
        QPalette pal = closedBar_->palette();
        pal.setColor(QPalette::Window, ctx_.theme().color(SchemeRole::surfaceContainerHighest));
        closedBar_->setPalette(pal);
        update();
    };
    // The signal reports later changes only, so the colours are set once by hand.
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);
    runForView(load(), this, std::function<void()>{});
}

// Finishes only when the push task does, and openTicket() relies on that to know when to reload
// its list.
QCoro::Task<void> ZentorraTicketDetailPage::open(ViewContext& ctx, QWidget* from, qint64 ticketId) {
    auto pushing = pushPage(ctx, from, new ZentorraTicketDetailPage(ctx, ticketId));
    co_await std::move(pushing);
}

// ticket_ is kept during a reload, so the title and the bottom strip stay steady while the ring
// replaces the messages.
QCoro::Task<void> ZentorraTicketDetailPage::load() {
    QPointer<ZentorraTicketDetailPage> self(this);
    loading_ = true;
    render();
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (!token || token->isEmpty() || !port) {
        loading_ = false;
        render();
        co_return;
    }
    auto fetching = port->fetchTicketDetail(*token, id_);
    std::optional<ZentorraTicket> t = co_await std::move(fetching);
    if (!self) co_return;
    // An answer without a ticket is stored too; render() then falls back to the number as title,
    // hides the close button and shows the line for no messages.
    ticket_ = std::move(t);
    loading_ = false;
    render();
    // After the list has its size.
    QTimer::singleShot(0, this, [self] {
        if (self) self->scrollToBottom();
    });
}

// Sends the trimmed reply and reloads on success. Text of blanks only is dropped, and sending_
// turns away a second call while the first still waits.
QCoro::Task<void> ZentorraTicketDetailPage::send() {
    QPointer<ZentorraTicketDetailPage> self(this);
    const QString text = field_->text().trimmed();
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (text.isEmpty() || sending_ || !token || token->isEmpty() || !port) co_return;
    sending_ = true;
    render();
    auto replying = port->replyTicket(*token, id_, text);
    const ZentorraActionResult result = co_await std::move(replying);
    if (!self) co_return;
    // Reset before the result is looked at, so the button works again after a failure too.
    sending_ = false;
    render();
    // The typed text stays in the field after a failure and can be sent again; it is cleared only
    // once the reply was accepted.
    if (!result.ok) {
        zentorraToast(ctx_, result.message);
        co_return;
    }
    field_->setText(QString());
    auto loading = load();
    co_await std::move(loading);
}

// Asks, closes and reloads. The reload brings the new status, and with it render() swaps the reply
// row for the closed bar.
QCoro::Task<void> ZentorraTicketDetailPage::closeTicket() {
    QPointer<ZentorraTicketDetailPage> self(this);
    const AppLocalizations& l = ctx_.l10n();
    auto asking = zentorraConfirm(ctx_, l.ztCloseTicket(), l.ztCloseTicketConfirm(), l.ztCancel(),
                                  l.ztCloseTicket(), QStringLiteral("closeTicketDialog"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    // Read only now because the session may have changed while the dialog was open.
    const std::optional<QString> token = ctx_.state().read(zentorraSessionViewProvider).token;
    ZentorraPort* port = zentorraPort(ctx_.state());
    if (!token || token->isEmpty() || !port) co_return;
    auto closing = port->closeTicket(*token, id_);
    const bool ok = co_await std::move(closing);
    if (!self) co_return;
    if (!ok) {
        zentorraToast(ctx_, ctx_.l10n().ztCloseFailedRetry());
        co_return;
    }
    auto loading = load();
    co_await std::move(loading);
}

void ZentorraTicketDetailPage::render() {
    // False also while no ticket is there. In that case the reply row is visible already, but the
    // close button is not, as it needs a ticket that is known to be open.
    const bool closed = ticket_ && ticket_->status == 1;
    bar_->setTitle(ticket_ && !ticket_->subject.isEmpty() ? ticket_->subject
                                                          : ctx_.l10n().ztTicketNumber(id_));
    close_->setVisible(ticket_ && !closed);
    closedBar_->setVisible(closed);
    replyRow_->setVisible(!closed);
    send_->setEnabled(!sending_);
    send_->setGlyph(sending_ ? QString() : QString(QChar(kTicketSendGlyph)));
    sendRing_->setVisible(sending_);
    // Centres the ring on the button's current size: in a button 40 wide the ring of 18 starts at
    // 11.
    sendRing_->move((send_->width() - sendRing_->width()) / 2, (send_->height() - sendRing_->height()) / 2);

    clearTicketBox(bodyBox_);
    // The old scroll area is now waiting for deletion. Clearing the pointer keeps scrollToBottom()
    // away from it when no new one is made below.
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
    // The content follows the viewport's width, so TicketMessages gets a resize and caps its
    // bubbles anew; that is also why no horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* messages = new TicketMessages(ctx_, ticket_->messages);
    messages->setAutoFillBackground(false);
    scroll_->setWidget(messages);
    bodyBox_->addWidget(scroll_);
}

// Does nothing while the ring or the line for no messages is shown, since scroll_ is null then.
// load() calls it through a zero timer after render().
void ZentorraTicketDetailPage::scrollToBottom() {
    if (!scroll_ || !scroll_->isVisible()) return;
    // Brings the content to its full height first, so that the bar's maximum below belongs to the
    // new messages.
    scroll_->widget()->adjustSize();
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ZentorraTicketDetailPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
