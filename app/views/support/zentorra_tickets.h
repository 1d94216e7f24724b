#pragma once

// The signed-in user's support tickets: the list ("My tickets") and one conversation per ticket, where the
// user reads the messages, replies and closes the ticket. Tickets are opened by the feedback sheet. Every
// opening loads afresh; the list loads again when a conversation closes.

#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/support/zentorra_support.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qv {

class AppBar;
class AppLocalizations;
class CommonButton;
class CommonIconButton;
class CommonCircleLoading;
class InputField;
class ViewContext;

// How the list shows a ticket's state: closed before awaiting a reply before answered.
enum class ZentorraTicketState { closed, awaitingReply, replied };
ZentorraTicketState zentorraTicketState(const ZentorraTicket& ticket);
QString zentorraTicketStateText(const AppLocalizations& l, ZentorraTicketState state);
// The subject, or "Ticket #<id>" when it is empty.
QString zentorraTicketTitle(const AppLocalizations& l, const ZentorraTicket& ticket);
// Local "Y-MM-DD HH:MM" of epoch seconds, and a message's "M-DD HH:MM"; empty for 0.
QString zentorraTicketListDate(qint64 seconds);
QString zentorraTicketMessageTime(qint64 seconds);

class ZentorraTicketsPage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraTicketsPage(ViewContext& ctx, QWidget* parent = nullptr);

    const QList<ZentorraTicket>& tickets() const { return tickets_; }
    RecordListView* list() const { return list_; }
    const std::optional<Failure>& failure() const { return failure_; }

    QCoro::Task<void> load();
    // Opens the conversation and loads the list again once it is closed.
    QCoro::Task<void> openTicket(qint64 id);

private:
    void render();

    std::optional<QString> error_; // signed out
    std::optional<Failure> failure_;
    QList<ZentorraTicket> tickets_;
    KeyedListModel<ZentorraTicket>* model_;
    RecordListView* list_;
};

class ZentorraTicketDetailPage : public QWidget {
    Q_OBJECT
public:
    ZentorraTicketDetailPage(ViewContext& ctx, qint64 ticketId, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool sending() const { return sending_; }
    const std::optional<ZentorraTicket>& ticket() const { return ticket_; }
    InputField* replyField() const { return field_; }
    CommonIconButton* sendButton() const { return send_; }
    CommonButton* closeButton() const { return close_; }
    QScrollArea* messageList() const { return scroll_; }

    QCoro::Task<void> load();
    QCoro::Task<void> send();
    QCoro::Task<void> closeTicket();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void render();
    void scrollToBottom();

    ViewContext& ctx_;
    qint64 id_;
    bool loading_ = true;
    bool sending_ = false;
    std::optional<ZentorraTicket> ticket_;
    AppBar* bar_;
    CommonButton* close_;
    QVBoxLayout* bodyBox_;
    QScrollArea* scroll_ = nullptr;
    QWidget* replyRow_;
    QWidget* closedBar_;
    InputField* field_;
    CommonIconButton* send_;
    CommonCircleLoading* sendRing_;
};

} // namespace qv
