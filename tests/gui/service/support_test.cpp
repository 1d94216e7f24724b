// The customer-service panel over a browser of the test's own on the fake clock (the 10 s fall-over from
// host to host, the failure screen and its reload, the page's messages), once over the real page program,
// and the support texts' rules.

#include "gate_frame.h"
#include "models/print.h"
#include "providers/state/app_state_shell.h"
#include "support/process_maps.h"
#include "views/service/zentorra_overlay.h"
#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "views/updates/zentorra_update_sheet.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/screen_routes.h"
#include "widgets/web_page_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <signal.h>

using namespace qv;

namespace {

// Loads nothing; the test says when a page completes.
struct ScriptedBrowser : ZentorraCsBrowser {
    // The view and the browser get the same parent, which deletes both; whoever keeps a pointer to
    // either only borrows it.
    explicit ScriptedBrowser(QWidget* parent) : ZentorraCsBrowser(parent), view(new QWidget(parent)) {}
    QWidget* widget() override { return view; }
    // Ready is emitted inside start(), so the panel has already asked for its first page when a
    // case gets it.
    void start() override { emit ready(); }
    // Nothing answers a load, so the panel's time limit keeps running until the case emits loaded
    // or loadFailed.
    void load(const QUrl& url) override { loads << url; }
    QWidget* view;
    QList<QUrl> loads;
};

// A frame whose panels get the scripted browser and whose fall-over warnings are collected. The
// browser factory and the print hook are global and capture this frame, so its destructor must
// take both back.
struct CsFrame : GateFrame {
    QStringList hosts{QStringLiteral("https://cs1.test/cs.html"), QStringLiteral("https://cs2.test/cs.html"),
                      QStringLiteral("https://cs3.test/cs.html")};
    ScriptedBrowser* browser = nullptr;
    QStringList logged;
    CsFrame() {
        // Each new panel replaces the pointer, so browser is the one made last.
        setZentorraCsBrowserFactory([this](const QStringList&, QWidget* parent) {
            browser = new ScriptedBrowser(parent);
            return browser;
        });
        commonPrint().attach([this](const Log& entry) {
            // Other log lines are left out, so a case can compare the whole list exactly.
            if (entry.logLevel == LogLevel::warning && entry.payload.contains(QStringLiteral("[cs] host#")))
                logged << entry.payload;
        });
    }
    ~CsFrame() {
        commonPrint().detach();
        // An empty factory restores the default, the page program in a process of its own.
        setZentorraCsBrowserFactory({});
    }
    ZentorraCsPanel* panel(QWidget* parent) {
        auto* p = new ZentorraCsPanel(ctx, parent, hosts);
        p->resize(600, 500);
        p->show();
        return p;
    }
};

// Records the addresses and answers true, as if a browser had opened them, so no dialog with the
// address is called for.
struct OpenRecorder : FakePort {
    QList<QUrl> external;
    QCoro::Task<bool> openExternalUrl(QUrl url) override {
        external << url;
        co_return true;
    }
};

// A customer-service site on loopback whose page runs the given script.
struct CsSite {
    QHttpServer server;
    QTcpServer* tcp = new QTcpServer(&server);
    QString script;
    // Counts the requests for the page, so a case can prove that a site was reached or left alone.
    int hits = 0;
    CsSite() {
        // The script is read on each request, so a case may change it between a load and a reload.
        server.route("/cs.html", [this](const QHttpServerRequest&) {
            ++hits;
            return QHttpServerResponse("text/html",
                                       QByteArray("<!doctype html><html><body><p>chat</p><script>") +
                                           script.toUtf8() + "</script></body></html>");
        });
        // Port 0 lets the system pick a free one. The socket must already listen when it is bound
        // to the HTTP server.
        tcp->listen(QHostAddress::LocalHost, 0);
        server.bind(tcp);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(tcp->serverPort()); }
};

} // namespace

TEST(CsPanel, FallsOverToTheNextHostAfterTenSecondsAndRevealsTheLoadedPage) {
    CsFrame f;
    f.window.show();
    ZentorraCsPanel* p = f.panel(&f.window);
    ASSERT_TRUE(f.browser);
    EXPECT_TRUE(p->ready());
    ASSERT_EQ(f.browser->loads.size(), 1);
    EXPECT_EQ(f.browser->loads[0].host(), QStringLiteral("cs1.test"));
    // The panel asks for the page with embed=1; the address meant for an outside browser carries
    // embed=0.
    EXPECT_EQ(QUrlQuery(f.browser->loads[0]).queryItemValue(QStringLiteral("embed")), QStringLiteral("1"));

    // With the limit at 10 s, 9,999 ms leave the first host in place and the next millisecond
    // moves on.
    f.clock.advance(ZentorraCsPanel::kLoadLimitMs - 1);
    EXPECT_EQ(p->hostIndex(), 0);
    f.clock.advance(1);
    EXPECT_EQ(p->hostIndex(), 1);
    // The limit starts afresh for each host, so the third one is reached 20 s after the start.
    f.clock.advance(ZentorraCsPanel::kLoadLimitMs);
    EXPECT_EQ(p->hostIndex(), 2);
    ASSERT_EQ(f.browser->loads.size(), 3);
    EXPECT_EQ(f.browser->loads[2].host(), QStringLiteral("cs3.test"));
    // Hosts are numbered from 0, and there are two lines because the third host has not failed.
    EXPECT_EQ(f.logged, (QStringList{QStringLiteral("[APP] [cs] host#0 载入失败(timeout),换下一个入口"),
                                     QStringLiteral("[APP] [cs] host#1 载入失败(timeout),换下一个入口")}));

    // The third completes: the cover goes 300 ms later, and its load limit no longer counts.
    emit f.browser->loaded();
    EXPECT_TRUE(p->loading());
    f.clock.advance(ZentorraCsPanel::kRevealDelayMs);
    EXPECT_FALSE(p->loading());
    EXPECT_TRUE(f.browser->view->isVisible());
    // Twice the limit passes without a failure, so completing the load must have stopped its
    // timer.
    f.clock.advance(ZentorraCsPanel::kLoadLimitMs * 2);
    EXPECT_EQ(p->hostIndex(), 2);
    EXPECT_FALSE(p->allFailed());
    delete p;
}

// Without a browser, live chat's "Open support in browser" and the update sheet's "Open download page" say so
// and show the page's address with Copy; the support address goes without the account's e-mail that the
// browser's request carries.
TEST(PagesWithoutABrowser, EachSaysSoAndOffersThePagesAddressToCopy) {
    CsFrame f;
    ZentorraUser u;
    // The account has an e-mail so that the two addresses can differ: the browser's request
    // carries it, the one shown for copying must not.
    u.currentPlanId = 3;
    u.email = QStringLiteral("demo+1@quorvel.test");
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), u);
    f.window.show();
    ZentorraCsPanel* panel = f.panel(&f.window);
    auto* sheet = new WinUpdateSheet(
        f.ctx,
        {QStringLiteral("https://dl.zentorra.test/s.exe"), QStringLiteral("1.4.0"), std::nullopt, false},
        &f.window);
    // The error state is set directly; no download runs in this case.
    sheet->setState({WinInstallStage::error, 0});
    const AppLocalizations& l = f.ctx.l10n();
    struct Case {
        QAbstractButton* press;
        QString title, message, address;
    };
    // Both buttons lead to the same address dialog, so one loop checks them. They differ in title,
    // message and address.
    const Case cases[] = {
        {panel->findChild<QAbstractButton*>(QStringLiteral("csOpenExternal")), l.ztOpenSupportInBrowser(),
         l.ztCannotOpenSupportManually(), QStringLiteral("https://cs1.test/cs.html?embed=0")},
        {sheet->findChild<QAbstractButton*>(QStringLiteral("updateSheetDownloadPage")),
         l.ztOpenDownloadPage(), l.ztDownloadPageNotOpened(), f.port->downloadPageUrl.toString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ASSERT_TRUE(c.press);
        // click() needs no position, so it works although the panel and the sheet share one
        // window.
        c.press->click();
        CommonDialog* dialog = nullptr;
        // The dialog follows the port's answer, so it is polled for; the pointer is assigned
        // inside the condition.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return (dialog = f.window.findChild<CommonDialog*>(QStringLiteral("addressDialog"))) &&
                   dialog->isVisible();
        }));
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("addressMessage"))->text(), c.message);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), c.address);
        EXPECT_TRUE(field->isReadOnly());
        // Cleared first, so text left from earlier cannot pass for the copied address.
        QGuiApplication::clipboard()->clear();
        dialog->findChild<QAbstractButton*>(QStringLiteral("addressCopy"))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address);
        EXPECT_EQ(f.host.messages.last(), l.copySuccess());
        dialog->findChild<QAbstractButton*>(QStringLiteral("addressClose"))->click();
        // The dialog must be gone before the next round, which looks it up by the same name.
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return !f.window.findChild<CommonDialog*>(QStringLiteral("addressDialog")); }));
    }
    // The browser was asked with the e-mail in the query, as it signs the user in to the chat.
    ASSERT_EQ(f.port->externalOpened.size(), 1);
    EXPECT_TRUE(f.port->externalOpened[0].query().contains("email=demo"))
        << f.port->externalOpened[0].toString().toStdString();
    EXPECT_EQ(f.port->downloadPageOpenings, 1);
}

TEST(CsPanel, AfterTheLastHostFailsReloadStartsAgainFromTheFirst) {
    CsFrame f;
    f.window.show();
    ZentorraCsPanel* p = f.panel(&f.window);
    // A reported failure moves on at once, without waiting for the limit. Two of them bring the
    // panel to the third host, which then fails by time.
    emit f.browser->loadFailed(QStringLiteral("webview2 ConnectionAborted"));
    emit f.browser->loadFailed(QStringLiteral("webview2 ConnectionAborted"));
    f.clock.advance(ZentorraCsPanel::kLoadLimitMs);
    EXPECT_TRUE(p->allFailed());
    EXPECT_FALSE(p->loading());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("csAllFailed"))->isVisible());
    // A late completion of the last one shows nothing.
    emit f.browser->loaded();
    f.clock.advance(ZentorraCsPanel::kRevealDelayMs);
    EXPECT_TRUE(p->allFailed());
    QTest::mouseClick(p->findChild<QWidget*>(QStringLiteral("csReload")), Qt::LeftButton);
    EXPECT_EQ(p->hostIndex(), 0);
    EXPECT_TRUE(p->loading());
    // Reload asks the browser for the first page again and does not merely reset the index.
    EXPECT_EQ(f.browser->loads.last().host(), QStringLiteral("cs1.test"));
    // The support page's reload does the same from any state.
    f.clock.advance(ZentorraCsPanel::kLoadLimitMs);
    EXPECT_EQ(p->hostIndex(), 1);
    // The panel watches this counter, and a change of its value is what makes it start over from
    // the first host.
    f.state.notifier(zentorraCsReloadTickProvider).bump();
    EXPECT_EQ(p->hostIndex(), 0);
    delete p;
}

TEST(CsPanel, PageMessagesOpenHttpsOnlyAndCloseTheOverlayOrThePushedPage) {
    CsFrame f;
    // Replaces the frame's port before the panel is made, so opened addresses can be read back.
    auto port = f.view.installZentorraFake<OpenRecorder>();
    f.window.show();
    ZentorraCsPanel* p = f.panel(&f.window);
    // The second argument of handleMessage is the address of the page that sent the message; this
    // one is on the panel's first host.
    const QUrl page(QStringLiteral("https://cs1.test/cs.html?embed=1"));
    p->handleMessage(QStringLiteral("open:http://example.test/a"), page);
    p->handleMessage(QStringLiteral("open:javascript:alert(1)"), page);
    // The address to open is acceptable here, but the sender is not one of the panel's hosts, so
    // the message is ignored.
    p->handleMessage(QStringLiteral("open:https://example.test/a"),
                     QUrl(QStringLiteral("https://evil.test/")));
    EXPECT_TRUE(port->external.isEmpty());
    p->handleMessage(QStringLiteral("open:https://example.test/a"), page);
    EXPECT_EQ(port->external, QList<QUrl>{QUrl(QStringLiteral("https://example.test/a"))});

    // In the side overlay (the support page left a moment ago): close ends the keep-alive and the overlay.
    Subscription keep = f.state.listen(csAliveProvider, [](bool) {});
    // Going to the support page and away again starts the keep-alive that close has to end.
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::support);
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::cs);
    EXPECT_TRUE(f.state.read(csAliveProvider));
    p->handleMessage(QStringLiteral("close"), page);
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_FALSE(f.state.read(csAliveProvider));
    // Removed so that the panel on the pushed page is the one left to act.
    delete p;

    // Pushed as a page: close goes back.
    auto* nav = new Navigator(f.ctx, new QWidget, &f.window);
    nav->resize(f.window.size());
    nav->show();
    auto* pushed = new QWidget;
    auto* inner = new ZentorraCsPanel(f.ctx, pushed, f.hosts);
    auto pushing = nav->push(pushed);
    ASSERT_TRUE(qvtest::waitUntil([&] { return inner->isVisible(); }));
    EXPECT_EQ(nav->depth(), 2);
    // The overlay is none by now, so the same message goes back one page instead, from depth 2 to
    // the root at 1.
    inner->handleMessage(QStringLiteral("close"), page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));
}

// The pages to try are the support port's; without a port there is none to load, and the panel offers the
// browser.
TEST(CsPanel, TakesItsPagesFromTheSupportPort) {
    CsFrame f;
    // Set before the panel is made; with no list passed in, the panel takes its hosts from the
    // port.
    f.port->cs = {QStringLiteral("https://cs-x.test/cs.html"), QStringLiteral("https://cs-y.test/cs.html")};
    f.window.show();
    auto* p = new ZentorraCsPanel(f.ctx, &f.window);
    p->show();
    EXPECT_EQ(p->hosts(), f.port->cs);
    ASSERT_TRUE(f.browser);
    ASSERT_EQ(f.browser->loads.size(), 1);
    EXPECT_EQ(f.browser->loads[0].host(), QStringLiteral("cs-x.test"));

    // The ports are copied, changed and set again, so the others stay as they were.
    ViewPorts ports = f.ctx.ports();
    ports.support = nullptr;
    f.ctx.setPorts(ports);
    auto* bare = new ZentorraCsPanel(f.ctx, &f.window);
    bare->show();
    EXPECT_TRUE(bare->hosts().isEmpty());
    // Having no page to try is a state of its own, apart from allFailed, which follows failed
    // loads.
    EXPECT_TRUE(bare->unavailable());
    EXPECT_TRUE(bare->findChild<QWidget*>(QStringLiteral("csUnavailable"))->isVisible());
}

TEST(CsPanel, OpenReloadsAPanelInViewAndOtherwiseSelectsTheSupportPage) {
    CsFrame f;
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::support);
    const int tick = f.state.read(zentorraCsReloadTickProvider);
    // The support page is already selected, so opening it again raises the reload counter by one.
    appScreens().open(routes::kCustomerService, f.ctx);
    EXPECT_EQ(f.state.read(zentorraCsReloadTickProvider), tick + 1);
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::invite);
    // From another page the same call selects the support page and closes the overlay.
    appScreens().open(routes::kCustomerService, f.ctx);
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::support);
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    // Still one above the start: selecting the page does not reload it.
    EXPECT_EQ(f.state.read(zentorraCsReloadTickProvider), tick + 1);
}

TEST(CsPanel, KeepAliveHostHoldsThePanelWhileThePageIsInViewOrAlive) {
    CsFrame f;
    f.window.show();
    auto* host = new ZentorraCsKeepAliveHost(f.ctx, &f.window);
    host->resize(600, 500);
    host->show();
    EXPECT_FALSE(host->panel());
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::support);
    ASSERT_TRUE(host->panel());
    // A QPointer turns null when the panel is deleted, which lets the end of the case prove the
    // deletion.
    QPointer<ZentorraCsPanel> first = host->panel();
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    // One millisecond short of the limit; coming back now must keep the same panel.
    f.clock.advance(CsAliveNotifier::kKeepAliveMs - 1);
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::support);
    EXPECT_EQ(host->panel(), first.data()); // the same conversation, not loaded again
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
    // The time counts from the latest departure, so the full limit has to pass again.
    f.clock.advance(CsAliveNotifier::kKeepAliveMs);
    EXPECT_FALSE(host->panel());
    // The host lets go of the panel before the object is deleted. The case runs no event loop
    // here, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST(SupportTexts, PageAddressMessagesHtmlAndTicketFields) {
    const QStringList hosts{QStringLiteral("https://cs.test/cs.html?x=1")};
    // The page's own query (x=1) is replaced, an empty e-mail is left out, and index 5 in a list
    // of one still gives that one host.
    EXPECT_EQ(zentorraCsUri(hosts, QString(), true, 5, QStringLiteral("1.4.0")).toString(),
              QStringLiteral("https://cs.test/cs.html?embed=1&app_version=1.4.0"));
    // Index -1 also gives the only host. Each plus sign becomes %2B, because a plain one in a
    // query is commonly read as a space.
    EXPECT_EQ(
        zentorraCsUri(hosts, QStringLiteral("a+b@x.test"), false, -1, QStringLiteral("1.4.0+88")).toString(),
        QStringLiteral("https://cs.test/cs.html?embed=0&email=a%2Bb@x.test&app_version=1.4.0%2B88"));

    // No value means the text is ignored. Names are case-sensitive, and "open:" is accepted with
    // an https address but not with http, file or malformed ones.
    const std::vector<std::pair<const char*, std::optional<ZentorraCsMessage::Kind>>> messages = {
        {"close", ZentorraCsMessage::Kind::close},
        {"feedback", ZentorraCsMessage::Kind::feedback},
        {"open:https://x.test/p", ZentorraCsMessage::Kind::open},
        {"open:http://x.test/p", std::nullopt},
        {"open:file:///etc/passwd", std::nullopt},
        {"open:not a url", std::nullopt},
        {"Close", std::nullopt},
        {"navigate:https://x.test", std::nullopt}};
    for (const auto& [text, kind] : messages) {
        const std::optional<ZentorraCsMessage> m = zentorraCsMessage(QString::fromLatin1(text));
        EXPECT_EQ(m ? std::optional(m->kind) : std::nullopt, kind) << text;
    }

    // Line breaks and block ends become newlines, list items get a bullet, tag names match in
    // either case, and a run of blank lines shrinks to one. "&amp;lt;" first becomes "&lt;" and
    // then "<".
    const std::vector<std::pair<const char*, const char*>> html = {
        {"one<br/>two", "one\ntwo"},
        {"<ul><li>a</li><li class=\"x\">b</li></ul>", "• a\n• b"},
        {"&amp;lt; &lt;b&gt; &quot;q&quot; &#39;s&#39;&nbsp;", "< <b> \"q\" 's'"}, // "&amp;" goes first
        {"<p>a</p>\n\n\n<p>b</p>", "a\n\nb"},
        {"<DIV>x</DIV><H2>y</H2>", "x\ny"},
        {"<p> </p>", ""}};
    for (const auto& [in, out] : html)
        EXPECT_EQ(zentorraHtmlToText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(zentorraNoticeDate(std::nullopt), QString());
    // Zero counts as no date, the same as a missing value.
    EXPECT_EQ(zentorraNoticeDate(0), QString());

    ZentorraTicket t;
    t.id = 42;
    t.status = 1;
    t.replyStatus = 1;
    // A closed ticket is closed whatever its reply status: status 1 wins over reply status 1,
    // which otherwise means awaiting a reply.
    EXPECT_EQ(zentorraTicketState(t), ZentorraTicketState::closed);
    t.status = 0;
    EXPECT_EQ(zentorraTicketState(t), ZentorraTicketState::awaitingReply);
    t.replyStatus = 0;
    EXPECT_EQ(zentorraTicketState(t), ZentorraTicketState::replied);
    // This ticket has no subject, so its title is made from the id.
    EXPECT_EQ(zentorraTicketTitle(currentAppLocalizations(), t), QStringLiteral("Ticket #42"));
    EXPECT_EQ(zentorraTicketListDate(0), QString());
    // Built from local time and formatted back in local time, so the expected texts hold in
    // whatever zone the test runs.
    const qint64 jan3 = QDateTime(QDate(2026, 1, 3), QTime(9, 5)).toSecsSinceEpoch();
    // The short form drops the year and the month's leading zero but keeps the day's; the list's
    // form below is complete.
    EXPECT_EQ(zentorraTicketMessageTime(jan3), QStringLiteral("1-03 09:05"));
    EXPECT_EQ(zentorraTicketListDate(jan3), QStringLiteral("2026-01-03 09:05"));
}

TEST(CsPanel, TheRealPageRunsInItsProgramKeepsToItsHostAndADeadProgramIsAFailedPage) {
    CsFrame f;
    setZentorraCsBrowserFactory({}); // the page program
    auto port = f.view.installZentorraFake<OpenRecorder>();
    CsSite site, other;
    // Off its host the page goes nowhere: an http navigation is dropped, an https window goes to the
    // default browser, as does the page's own https "open:".
    site.script =
        QStringLiteral("setTimeout(function () { location.href = '%1/cs.html'; }, 50);"
                       "setTimeout(function () { window.open('https://outside.example/help'); }, 100);"
                       "setTimeout(function () { ZentorraCS.postMessage('open:https://x.example/a'); "
                       "}, 150);")
            .arg(other.origin());
    // Set before the panel is made, with a single host, so its failure leaves no other to try.
    f.hosts = {site.origin() + QStringLiteral("/cs.html")};
    f.window.show();
    ZentorraCsPanel* p = f.panel(&f.window);
    ASSERT_TRUE(p->browser());
    bool loaded = false;
    QObject::connect(p->browser(), &ZentorraCsBrowser::loaded, p, [&] { loaded = true; });
    // The page program needs real time to start, while the panel's load limit runs on the frame's
    // fake clock and cannot expire during this wait.
    ASSERT_TRUE(qvtest::waitUntil([&] { return loaded && port->external.size() == 2; }, 60'000));
    // The order follows the script's timers: the window at 100 ms, the message at 150 ms.
    EXPECT_EQ(port->external, (QList<QUrl>{QUrl(QStringLiteral("https://outside.example/help")),
                                           QUrl(QStringLiteral("https://x.example/a"))}));
    // The navigation was tried at 50 ms, before both recorded openings, and the other site
    // received no request.
    EXPECT_EQ(other.hits, 0);
    f.clock.advance(ZentorraCsPanel::kRevealDelayMs);
    EXPECT_FALSE(p->loading());
    auto* view = p->findChild<WebPageView*>(QStringLiteral("csWebView"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    // The web engine belongs in the page program: this process must have none of the heavy
    // libraries mapped, while the program's own map must show the engine.
    EXPECT_EQ(qvtest::heavyLibraries(QStringLiteral("self")), QStringList());
    const qint64 program = view->processId();
    // Checked before the kill below, since a process id of 0 or less would make kill() signal a
    // whole group of processes.
    ASSERT_GT(program, 0);
    EXPECT_FALSE(qvtest::heavyLibraries(QString::number(program))
                     .filter(QStringLiteral("libQt6WebEngineCore"))
                     .isEmpty());

    // The program dies: the failure screen with its text, no browser opened for it; Reload starts another.
    ::kill(pid_t(program), SIGKILL);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p->allFailed(); }, 20'000));
    // A dead program counts as a failed page, not as a missing browser, so Reload stays on offer.
    EXPECT_FALSE(p->unavailable());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("csAllFailed"))->isVisible());
    EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("csAllFailedText"))->text(),
              currentAppLocalizations().ztCsAllFailed());
    EXPECT_EQ(port->external.size(), 2);
    // Without the script the reloaded page opens nothing and navigates nowhere.
    site.script.clear();
    // The connection made earlier only sets the flag to true, so it must be lowered to notice the
    // second load.
    loaded = false;
    QTest::mouseClick(p->findChild<QWidget*>(QStringLiteral("csReload")), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return loaded; }, 60'000));
    // One request from the first load and one from the reload.
    EXPECT_EQ(site.hits, 2);
    EXPECT_GT(view->processId(), 0);
    // The view is the same object as before and now runs a new program.
    EXPECT_NE(view->processId(), program);
    delete p;
    // The killed program is reaped before the test ends.
    EXPECT_TRUE(qvtest::waitUntil(
        [] { return qApp->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).isEmpty(); }, 30'000));
}
