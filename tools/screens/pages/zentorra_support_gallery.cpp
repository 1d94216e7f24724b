// Support: the tickets list and a conversation, the announcements, the feedback sheet, and the
// customer-service panel's covers (loading, every host failed, no browser) over a browser that loads nothing.

#include "checks/screen_checks.h"
#include "gallery_messages.h"
#include "support/fake_zentorra_port.h"
#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_feedback_sheet.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QTimer>

namespace zentorra_support_gallery {

// The fields are read as local time, so a page that formats them locally shows the same clock
// reading on any machine: at(7, 9, 5) is shown as 7 March 2026, 09:05.
qint64 at(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toSecsSinceEpoch();
}

// Three tickets (awaiting a reply, answered, closed without a subject), one conversation and two notices.
std::shared_ptr<qvtest::FakeZentorraPort> supportPort() {
    auto port = std::make_shared<qvtest::FakeZentorraPort>();
    port->tickets << qv::ZentorraTicket{
        31, QStringLiteral("App 日志 · windows 1.4.0 · 未连接"), 0, 1, at(7, 9, 5), {}};
    port->tickets << qv::ZentorraTicket{
        27,
        QStringLiteral("Cannot connect on hotel Wi-Fi after the captive portal asks again"),
        0,
        0,
        at(4, 18, 40),
        {}};
    // An empty subject and a time of 0: the row on which the list's handling of missing values can
    // be seen.
    port->tickets << qv::ZentorraTicket{12, QString(), 1, 1, 0, {}};
    // The conversation carries a shorter subject than its row in the list, so both wordings have
    // to be declared in scoped().
    qv::ZentorraTicket t{27, QStringLiteral("Cannot connect on hotel Wi-Fi"), 0, 0, at(4, 18, 40), {}};
    // The flag is true for the user's own messages and false for the reply from support; the times
    // run upwards, oldest first.
    t.messages = {{QStringLiteral("The app says the server cannot be reached."), true, at(4, 18, 40)},
                  {QStringLiteral("Please sign in to the hotel portal first, then reconnect. If it still "
                                  "fails, send a report from the tools page."),
                   false, at(4, 19, 2)},
                  {QStringLiteral("That worked, thanks!"), true, at(5, 8, 15)}};
    // The same conversation is stored under each listed id with the id field changed to match, so
    // a lookup from any of the three rows finds one. A ticket added above needs its id here too.
    for (qint64 id : {31, 27, 12}) {
        t.id = id;
        port->ticketDetails.insert(id, t);
    }
    // The body is HTML. scoped() declares it piece by piece, without the tags and with "&amp;" as
    // "&", so a change to a paragraph or list item here has to be repeated there.
    port->notices << qv::ZentorraNotice{
        3,
        QStringLiteral("Scheduled maintenance"),
        QStringLiteral("<p>Some nodes restart on Sunday between 02:00 and 03:00 UTC.</p><ul><li>Hong Kong "
                       "lines</li><li>Japan lines</li></ul><p>Connections move to other nodes by themselves; "
                       "nothing needs to be done on your side &amp; no data is lost.</p>"),
        at(6, 10, 0),
        {QStringLiteral("maintenance"), QStringLiteral("nodes")}};
    // No time and no tags: the notice that shows the page without its optional parts.
    port->notices << qv::ZentorraNotice{1,
                                        QStringLiteral("Welcome"),
                                        QStringLiteral("<p>Thank you for using the service.</p>"),
                                        std::nullopt,
                                        {}};
    return port;
}

// A browser that loads nothing: the panel's covers stay as they are.
struct StillBrowser : qv::ZentorraCsBrowser {
    // The view is a child of the given parent and not of this object, which is no widget; Qt's
    // parent ownership frees both.
    StillBrowser(QWidget* parent, bool works)
        : qv::ZentorraCsBrowser(parent), view(new QWidget(parent)), works(works) {}
    QWidget* widget() override { return view; }
    // The signal is emitted inside the call, so whoever uses this browser must have connected to
    // ready and failed before calling start().
    void start() override {
        if (works)
            emit ready();
        else
            emit failed(QStringLiteral("no browser"));
    }
    // Neither success nor failure is reported, so a panel that has asked for a page goes on
    // waiting until csPanel() emits loadFailed itself.
    void load(const QUrl&) override {}
    QWidget* view;
    bool works;
};

// Builds the context the screens here share: the sample texts declared on the frame's window, a
// seeded session and a fresh fake port for each call. Signed out changes the session alone; the
// port holds the same tickets and notices.
qv::ViewContext& scoped(qv::ScreenFrame& f, bool signedIn = true) {
    // The tickets' and notices' texts are the user's and the service's.
    qv::declareSampleData(
        f.window,
        {QStringLiteral("Cannot connect on hotel Wi-Fi after the captive portal asks again"),
         QStringLiteral("Cannot connect on hotel Wi-Fi"),
         QStringLiteral("The app says the server cannot be reached."),
         QStringLiteral(
             "Please sign in to the hotel portal first, then reconnect. If it still fails, send a report "
             "from the tools page."),
         QStringLiteral("That worked, thanks!"), QStringLiteral("Scheduled maintenance"),
         QStringLiteral("Welcome"),
         QStringLiteral("Some nodes restart on Sunday between 02:00 and 03:00 UTC."),
         QStringLiteral("Hong Kong lines"), QStringLiteral("Japan lines"),
         QStringLiteral(
             "Connections move to other nodes by themselves; nothing needs to be done on your side & no "
             "data is lost."),
         QStringLiteral("Thank you for using the service.")});
    qv::ZentorraSessionView session{signedIn ? qv::ZentorraAuthStatus::loggedIn
                                             : qv::ZentorraAuthStatus::loggedOut};
    // A signed-out session keeps its default key, so the status and the key agree.
    if (signedIn) session.sessionKey = QStringLiteral("token");
    return screen_gallery_messages::galleryServiceContext(f, {qv::zentorraSessionViewProvider.seed(session)},
                                                          supportPort());
}

// Chooses the cover by two switches: works decides what start() reports, and failures is how many
// times a load is then reported as failed. The host list has a single entry, so one failure
// already uses up every host.
QWidget* csPanel(qv::ScreenFrame& f, bool works, int failures) {
    // The factory is a global setting, so it has to be in place before the panel is made and is
    // taken back below. The host list it receives is ignored.
    qv::setZentorraCsBrowserFactory(
        [works](const QStringList&, QWidget* parent) { return new StillBrowser(parent, works); });
    auto* panel = new qv::ZentorraCsPanel(scoped(f), f.window,
                                          QStringList{QStringLiteral("https://cs.example.com/cs.html")});
    // Runs from the event loop, after the screen's builder has returned the panel; with the panel
    // as context it does not run once the panel is gone.
    QTimer::singleShot(0, panel, [panel, failures] {
        // The browser is asked for and tested on each pass, so no pointer to it is kept across a
        // signal that may make the panel change it.
        for (int i = 0; i < failures; ++i)
            if (panel->browser())
                emit panel->browser()->loadFailed(QStringLiteral("webview2 ConnectionAborted"));
        // An empty factory ends the replacement, so panels made later do not get a StillBrowser.
        qv::setZentorraCsBrowserFactory({});
    });
    return panel;
}

// The registrations are namespace-scope objects, set up before main's work begins; the lambda runs
// later, when the screen is built. A route is given for the plain state of a page, while its
// variants, such as the signed-out one below, have just a name.
qv::ScreenRegistration tickets(QStringLiteral("zentorra_tickets"), qv::routes::kTickets,
                               [](qv::ScreenFrame& f) {
                                   return new qv::ZentorraTicketsPage(scoped(f), f.window);
                               });

qv::ScreenRegistration ticketsSignedOut(QStringLiteral("zentorra_tickets_signed_out"),
                                        [](qv::ScreenFrame& f) {
                                            return new qv::ZentorraTicketsPage(scoped(f, false), f.window);
                                        });

// 27 has to be one of the ids that supportPort() puts into ticketDetails.
qv::ScreenRegistration ticket(QStringLiteral("zentorra_ticket"), [](qv::ScreenFrame& f) {
    return new qv::ZentorraTicketDetailPage(scoped(f), 27, f.window);
});

qv::ScreenRegistration notices(QStringLiteral("zentorra_notices"), qv::routes::kNotice,
                               [](qv::ScreenFrame& f) {
                                   return new qv::ZentorraNoticePage(scoped(f), f.window);
                               });

// The sheet needs something to lie over, so an empty widget is returned as the screen and the
// sheet is opened on the next turn of the event loop. The context is captured as a pointer and
// must still exist then.
qv::ScreenRegistration feedback(QStringLiteral("zentorra_feedback"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f);
    auto* below = new QWidget(f.window);
    qv::ViewContext* c = &ctx;
    QTimer::singleShot(0, below, [c] { auto showing = qv::showZentorraFeedbackSheet(*c); });
    return below;
});

// The browser reports ready and then never finishes a load, which leaves the loading cover up.
qv::ScreenRegistration csLoading(QStringLiteral("zentorra_cs_loading"), qv::routes::kCustomerService,
                                 [](qv::ScreenFrame& f) { return csPanel(f, true, 0); });
qv::ScreenRegistration csFailed(QStringLiteral("zentorra_cs_failed"),
                                [](qv::ScreenFrame& f) { return csPanel(f, true, 1); });
// start() itself reports the failure here, so no failed load has to be added.
qv::ScreenRegistration csUnavailable(QStringLiteral("zentorra_cs_unavailable"),
                                     [](qv::ScreenFrame& f) { return csPanel(f, false, 0); });

} // namespace zentorra_support_gallery
