// The detection page over probes and a diagnosis of the test's own: a run while not connected, the re-run
// 3 s after the connection comes up, the diagnosis alone, and the reset of the client's system proxy.

#include "base/completion.h"
#include "gui/config/config_frame.h"
#include "l10n/locale.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/connection_state.h"
#include "views/diagnostics/zentorra_detection_cards.h"
#include "views/diagnostics/zentorra_detection_view.h"
#include "widgets/buttons.h"
#include "widgets/emoji_text.h"
#include "widgets/theme.h"
#include "zentorra/diagnostics/zentorra_detection_port.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>

using namespace qv;

namespace {

// Feeds the detection page canned answers and reads back its state, its labels and the calls it
// made. CannedPort hands out one shared set of probes and gives a diagnosis that is either the
// test's own value or the real verdict over quiet facts, recording ports, connection flags and
// resets on the way. DetectionFrame puts the port into the context before a page is built and
// plays the connection by setting the run time. Opening the page starts a run, so tests wait for
// its flags to clear before reading results. The language catalogue is global, so tests that
// change it leave English loaded.
struct CannedProbes final : DetectionProbes {
    // Grows with each unlock check and is not reset between runs. A run while not connected adds
    // nothing, a connected one adds 9.
    int checks = 0;
    bool failing = false; // every check fails, with the catalogue's texts of the moment
    bool noExit = false;  // no lookup of the exit address answers
    QCoro::Task<std::optional<ExitIpInfo>> exitIp() override {
        if (noExit) co_return std::nullopt;
        co_return ExitIpInfo{"198.51.100.4", "JP", "Japan", "Tokyo", "Example"};
    }
    // The name is looked up by index in the page's own list, so results line up with the tiles.
    QCoro::Task<UnlockResult> unlockCheck(int index) override {
        ++checks;
        if (failing)
            co_return UnlockResult{ZentorraDetectionView::unlockNames().value(index),
                                   UnlockStatus::error,
                                   {},
                                   currentAppLocalizations().ztCheckFailed()};
        co_return UnlockResult{
            ZentorraDetectionView::unlockNames().value(index), UnlockStatus::yes, "JP", {}};
    }
    QCoro::Task<QList<SplitRouteResult>> splitTest() override {
        // Both names come from the catalogue, which lets the language test look for them
        // translated. The fixed "General" of the other case would stay the same in each language.
        if (failing)
            co_return QList<SplitRouteResult>{
                {currentAppLocalizations().ztSplitGeneralSites(), false, {}, false},
                {currentAppLocalizations().ztBilibili(), true, {}, false}};
        co_return QList<SplitRouteResult>{{"General", false, "JP", true}};
    }
    // One value for each host, so a latency label can only read 42 ms.
    QCoro::Task<std::optional<int>> ping(QString) override { co_return 42; }
};

// The machine's facts of a diagnosis: nothing runs, nothing listens.
struct QuietLocalProbes final : LocalNetworkProbes {
    QCoro::Task<QStringList> processLines() override { co_return QStringList{}; }
    QCoro::Task<QString> routeTable() override { co_return QString(); }
    QCoro::Task<DiagProxySetting> systemProxyTarget() override { co_return DiagProxySetting{}; }
    QCoro::Task<std::optional<QString>> portOwner(int) override { co_return std::nullopt; }
    QCoro::Task<bool> portInUse(int) override { co_return false; }
};

struct CannedPort final : DetectionPort {
    // The same object is handed out for each run, so a flag set between runs also reaches probes
    // the page already holds.
    std::shared_ptr<CannedProbes> probes = std::make_shared<CannedProbes>();
    bool made = false; // the diagnosis is made by the real verdict over quiet facts, not `next`
    // One entry each time probes are made, so the size also tells how many runs have begun.
    QList<int> probePorts;
    // One entry for each diagnosis asked for, added before any hold, so a held one is counted as
    // well.
    QList<bool> diagnosedConnected;
    // While set, a diagnosis waits until the test completes it; empty lets it pass at once.
    std::optional<Completion<>> holdDiagnosis;
    LocalDiagnosis next;
    QList<std::pair<int, QStringList>> resets;
    std::shared_ptr<DetectionProbes> makeProbes(int mixedPort) override {
        probePorts << mixedPort;
        return probes;
    }
    // Records the flag, then waits on the hold, then makes the result. As `next` is read last, a
    // change to it during the hold still counts.
    QCoro::Task<LocalDiagnosis> diagnose(bool isStart, int, bool) override {
        diagnosedConnected << isStart;
        if (holdDiagnosis) {
            // A copy is awaited because the test may empty the optional while this coroutine is
            // suspended. Copies share one state, so completing another copy wakes this one.
            Completion<> hold = *holdDiagnosis;
            co_await hold;
        }
        if (made) {
            // Lives in this coroutine's frame and so outlasts the awaited diagnosis, which works
            // on it by reference.
            QuietLocalProbes quiet;
            // Only isStart comes from the caller; the port and the last flag are fixed here.
            auto making = diagnoseLocal(isStart, 7899, false, quiet);
            co_return co_await std::move(making);
        }
        co_return next;
    }
    // Only takes note of the call, so the proxy settings of the machine running the test stay as
    // they are.
    QCoro::Task<void> resetOwnSystemProxy(int port, QStringList bypass) override {
        resets.append({port, bypass});
        co_return;
    }
};

struct DetectionFrame : ConfigFrame {
    CannedPort port;
    DetectionFrame() {
        ViewPorts ports = ctx.ports();
        ports.detection = &port;
        ctx.setPorts(ports);
    }
    // Any value stands for connected and none for not connected; the tests do not look at the 1000
    // itself.
    void connect(bool on) {
        state().notifier(runTimeProvider).setValue(on ? std::optional<qint64>(1000) : std::nullopt);
    }
    ZentorraDetectionView* page() { return show(new ZentorraDetectionView(ctx)); }
};

QStringList labelsNamed(QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(name))
        out << l->text();
    return out;
}

// Every text the page shows, labels and painted texts.
QStringList shownTexts(QWidget* root) {
    // The empty argument is a null name, which puts no condition on the object name, so every
    // label under root is taken.
    QStringList out = labelsNamed(root, {});
    for (EmojiText* t : root->findChildren<EmojiText*>())
        out << t->text();
    return out;
}

} // namespace

TEST(DetectionPage, NotConnectedShowsConnectFirstAndConnectingRunsItAllAgainAfterThreeSeconds) {
    // Made before the frame, so the page's wait of three seconds runs on this clock and the test
    // decides when it ends.
    qvtest::FakeClock clock;
    DetectionFrame f;
    f.setCore([](PatchClashConfig& c) { c.mixedPort = 7899; });
    // Needed for the second half: the run time alone would not make the page count as connected.
    f.state().notifier(networkSettingProvider).update([](const NetworkProps& n) {
        NetworkProps next = n;
        next.systemProxy = true;
        return next;
    });
    // Set before the page is built, because the run on opening already asks for it.
    f.port.next =
        LocalDiagnosis{{}, currentAppLocalizations().ztNotConnectedTapCircle(), DiagLevel::info, false};
    ZentorraDetectionView* view = f.page();
    // A cleared running flag could also mean that no run has begun, so the wait asks for a result
    // as well.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !view->pageState().running && !view->pageState().internationalLatency.isEmpty(); }));
    const DetectionPageState& s = view->pageState();
    // The tiles are there before a connection but stay idle, and the probes are not asked at all.
    ASSERT_EQ(s.unlockResults.size(), 9);
    for (const UnlockResult& r : s.unlockResults)
        EXPECT_EQ(r.status, UnlockStatus::idle) << r.name.toStdString();
    EXPECT_EQ(f.port.probes->checks, 0);
    EXPECT_EQ(f.port.probePorts, QList<int>{7899});
    EXPECT_EQ(f.port.diagnosedConnected, QList<bool>{false});
    EXPECT_EQ(labelsNamed(view, "detectDiagSummary"),
              QStringList{currentAppLocalizations().ztNotConnectedTapCircle()});
    EXPECT_EQ(view->findChild<QWidget*>("detectResetProxy"), nullptr);
    EXPECT_EQ(labelsNamed(view, "detectUnlockStatus"),
              QStringList(9, currentAppLocalizations().ztUnlockAfterConnect()));
    EXPECT_EQ(s.domesticLatency.size(), 5);
    // Nine labels with five domestic targets leave four international ones.
    EXPECT_EQ(labelsNamed(view, "detectLatencyTime"), QStringList(9, QStringLiteral("42 ms")));

    f.connect(true);
    // At 2,900 ms the second run must not have begun; the 100 ms added below reach 3,000 exactly.
    clock.advance(2'900);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.port.probePorts.size(), 1);
    clock.advance(100);
    // The size grows as the second run starts and the flag clears as it ends, so both together
    // mean that it is done.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return f.port.probePorts.size() == 2 && !view->pageState().running; }));
    EXPECT_EQ(f.port.probes->checks, 9);
    // Index 8 is the last of the nine services, so the run went through to the end of the list.
    EXPECT_EQ(view->pageState().unlockResults.value(8),
              (UnlockResult{currentAppLocalizations().ztBiliHkMoTw(), UnlockStatus::yes, "JP", {}}));
    EXPECT_EQ(f.port.diagnosedConnected, (QList<bool>{false, true}));
}

TEST(DetectionPage, CheckAgainWaitsForTheRunningDiagnosisAndTheResetRewritesTheOwnProxy) {
    DetectionFrame f;
    f.connect(true);
    f.state().notifier(networkSettingProvider).update([](const NetworkProps& n) {
        NetworkProps next = n;
        next.systemProxy = true;
        next.bypassDomain = {"localhost", "*.lan"};
        return next;
    });
    // An open hold keeps the first diagnosis running for as long as the test looks at the busy
    // page.
    f.port.holdDiagnosis = Completion<>();
    f.port.next = LocalDiagnosis{
        {{"System proxy", "Taken", std::nullopt, DiagLevel::warn}}, "held", DiagLevel::warn, true};
    ZentorraDetectionView* view = f.page();
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->pageState().diagRunning; }));
    auto* recheck = view->findChild<CommonButton*>("detectRecheck");
    ASSERT_TRUE(recheck);
    EXPECT_FALSE(recheck->isEnabled());
    qvtest::run(view->runDiag()); // ignored while one runs
    // The port notes a diagnosis before it waits, so a second one would show here even while held.
    EXPECT_EQ(f.port.diagnosedConnected.size(), 1);

    // Completed first, then emptied: the waiting diagnosis goes on, and later ones are no longer
    // held.
    f.port.holdDiagnosis->complete();
    f.port.holdDiagnosis.reset();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !view->pageState().diagRunning; }));
    EXPECT_TRUE(recheck->isEnabled());
    auto* reset = view->findChild<CommonButton*>("detectResetProxy");
    ASSERT_TRUE(reset);
    // Changed before the click, because the diagnosis made after the reset returns `next` as it
    // then stands. With the flag off, the reset button has to go.
    f.port.next.systemProxyHijacked = false;
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return f.port.diagnosedConnected.size() == 2 && !view->pageState().diagRunning; }));
    // One reset, with the client's own port and the bypass list set at the top of the test.
    ASSERT_EQ(f.port.resets.size(), 1);
    EXPECT_EQ(f.port.resets[0].first, f.core().mixedPort);
    EXPECT_EQ(f.port.resets[0].second, (QStringList{"localhost", "*.lan"}));
    EXPECT_EQ(view->findChild<QWidget*>("detectResetProxy"), nullptr);

    QTest::mouseClick(recheck, Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.port.diagnosedConnected.size() == 3; }));
}

TEST(DetectionPage, WidthsColoursAndIcons) {
    // Four columns need more than 900 and three more than 600. The limits themselves fall to the
    // lower number, and 320 still gives two.
    const std::pair<int, int> columns[] = {{901, 4}, {900, 3}, {601, 3}, {600, 2}, {320, 2}};
    for (const auto& [width, n] : columns)
        EXPECT_EQ(ZentorraDetectionView::unlockColumns(width), n) << width;
    // Side by side needs more than 640; exactly 640 is still stacked.
    EXPECT_TRUE(ZentorraDetectionView::latencySideBySide(641));
    EXPECT_FALSE(ZentorraDetectionView::latencySideBySide(640));
    // Each limit belongs to the slower colour: 299 is green, 300 to 799 amber, 800 and up red. No
    // answer gets the same red as a slow one.
    EXPECT_EQ(latencyColor(299), detectColors::green);
    EXPECT_EQ(latencyColor(300), detectColors::amber);
    EXPECT_EQ(latencyColor(799), detectColors::amber);
    EXPECT_EQ(latencyColor(800), detectColors::latencyRed);
    EXPECT_EQ(latencyColor(std::nullopt), detectColors::latencyRed);
    const AppLocalizations& l = currentAppLocalizations();
    // Icons are found by the name shown, so translated names must lead to them too. A name without
    // an icon gives an empty path.
    EXPECT_EQ(zentorraServiceIconAsset("YouTube"), "assets/images/services/youtube.png");
    EXPECT_EQ(zentorraServiceIconAsset(l.ztBiliHkMoTw()), "assets/images/services/bilibili.png");
    EXPECT_EQ(zentorraServiceIconAsset(l.ztWeChat()), "assets/images/services/wechat.png");
    EXPECT_EQ(zentorraServiceIconAsset(l.ztSplitGeneralSites()), QString());
}

TEST(DetectionPage, ResultsFoundInOneLanguageShowInTheNextAfterALanguageChange) {
    // The results have to be made in English first, since the checks before the loop look for
    // English texts.
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    qvtest::FakeClock clock;
    DetectionFrame f;
    f.setCore([](PatchClashConfig& c) { c.mixedPort = 7899; });
    // A connection counts as started with the system proxy chosen (TUN does not run here).
    f.state().notifier(networkSettingProvider).update([](const NetworkProps& n) {
        NetworkProps next = n;
        next.systemProxy = true;
        return next;
    });
    f.port.probes->failing = true;
    ZentorraDetectionView* view = f.page();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !view->pageState().running && !view->pageState().internationalLatency.isEmpty(); }));
    f.connect(true);
    // What the run 3 s after the connection comes up calls.
    qvtest::run(view->runAll());
    // The fake clock is not advanced in this test, so the delayed run stays out and the nine
    // checks come from the call above alone.
    ASSERT_EQ(f.port.probes->checks, 9);
    ASSERT_FALSE(view->pageState().running);
    ASSERT_TRUE(shownTexts(view).contains("Check failed")) << shownTexts(view).join('|').toStdString();
    ASSERT_TRUE(shownTexts(view).contains("General sites"));

    // English comes last, so the texts go through four other languages and back.
    for (const char* tag : {"zh_CN", "zh_Hant", "ru", "ja", "en"}) {
        AppLocalizations::load(*getLocaleForString(QString::fromLatin1(tag)));
        // Loading a catalogue does not tell the page. The notice has to follow the load, so that
        // the page reads the new texts.
        f.ctx.notifyLocaleChanged();
        QCoreApplication::processEvents();
        const AppLocalizations& l = currentAppLocalizations();
        const QStringList shown = shownTexts(view);
        // An error message, a split test name, an unlock service and a latency target, so texts
        // from different cards are covered.
        for (const QString& text :
             {l.ztCheckFailed(), l.ztSplitGeneralSites(), l.ztBiliHkMoTw(), l.ztBaidu()})
            EXPECT_TRUE(shown.contains(text)) << tag << " " << text.toStdString();
        // In English these are the right texts, so their absence can be asked only of the other
        // languages. It catches an old text left beside its translation.
        if (QLatin1String(tag) != QLatin1String("en")) {
            EXPECT_FALSE(shown.contains("Check failed")) << tag;
            EXPECT_FALSE(shown.contains("General sites")) << tag;
        }
        // The name in the page's state must change as well, not just the label painted from it.
        EXPECT_EQ(view->pageState().unlockResults.value(8).name, l.ztBiliHkMoTw()) << tag;
    }
}

// A diagnosis made in one language is made again in the next: the not-connected notice reads in the language
// shown, also for a diagnosis still running when the language changed.
TEST(DetectionPage, TheNotConnectedNoticeFollowsTheLanguage) {
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    qvtest::FakeClock clock;
    DetectionFrame f;
    // Uses the real verdict, as a fixed `next` would keep the language it was written in.
    f.port.made = true;
    ZentorraDetectionView* view = f.page();
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->pageState().diagnosis && !view->pageState().running; }));
    EXPECT_TRUE(shownTexts(view).contains(currentAppLocalizations().ztNotConnectedTapCircle()));
    for (const char* tag : {"ru", "ja"}) {
        AppLocalizations::load(*getLocaleForString(QString::fromLatin1(tag)));
        f.ctx.notifyLocaleChanged();
        const QString notice = currentAppLocalizations().ztNotConnectedTapCircle();
        // A new diagnosis is asynchronous, so its text may appear only some events later.
        EXPECT_TRUE(qvtest::waitUntil([&] { return shownTexts(view).contains(notice); }))
            << tag << " " << shownTexts(view).join('|').toStdString();
    }
    // The language changes while a diagnosis runs.
    f.port.holdDiagnosis.emplace();
    // Runs up to the hold and stops there, so the language changes while it is under way.
    auto running = view->runDiag();
    AppLocalizations::load(*getLocaleForString(QStringLiteral("zh_CN")));
    f.ctx.notifyLocaleChanged();
    // A copy is taken and the optional emptied before completing, so that a diagnosis started in
    // answer to the completion is not held.
    Completion<> hold = *f.port.holdDiagnosis;
    f.port.holdDiagnosis.reset();
    hold.complete();
    qvtest::run(std::move(running));
    const QString notice = currentAppLocalizations().ztNotConnectedTapCircle();
    EXPECT_TRUE(qvtest::waitUntil([&] { return shownTexts(view).contains(notice); }))
        << shownTexts(view).join('|').toStdString();
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    f.ctx.notifyLocaleChanged();
}

// An exit address that no lookup found says "connect first" only while not connected; connected, the card
// says the lookups could not be reached.
TEST(DetectionPage, AnExitAddressNotFoundWhileConnectedIsOutOfReachNotConnectFirst) {
    const AppLocalizations& l = currentAppLocalizations();
    qvtest::FakeClock clock;
    DetectionFrame f;
    f.state().notifier(networkSettingProvider).update([](const NetworkProps& n) {
        NetworkProps next = n;
        next.systemProxy = true;
        return next;
    });
    f.port.probes->noExit = true;
    ZentorraDetectionView* view = f.page();
    // The address lookup has a flag of its own, so both must clear before the label is final.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !view->pageState().running && !view->pageState().ipLoading; }));
    EXPECT_EQ(labelsNamed(view, "detectIpFailed"), QStringList{l.ztCheckFailedConnectFirst()});
    f.connect(true);
    // Started directly instead of waiting out the three seconds, which do not pass on the fake
    // clock.
    qvtest::run(view->runAll());
    // The lookup fails just as before; only the connection differs, and so does the text.
    EXPECT_EQ(labelsNamed(view, "detectIpFailed"), QStringList{l.ztNetErrUnreachable()});
}

TEST(DetectionPage, CardsAndTextsFollowALiveThemeChange) {
    DetectionFrame f;
    f.port.probes->failing = true;
    ZentorraDetectionView* view = f.page();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !view->pageState().running && !view->pageState().internationalLatency.isEmpty(); }));
    // Dark and then light, so whichever scheme the page was built with, it has to change over at
    // least once.
    for (const bool dark : {true, false}) {
        f.theme.apply(SchemeRoles::baseline(dark), 1.0);
        QCoreApplication::processEvents();
        const QColor container = f.theme.color(SchemeRole::surfaceContainer);
        const QList<QFrame*> tiles = view->findChildren<QFrame*>("detectUnlockTile");
        // Stops here on a wrong number, since the loop over an empty list would pass with nothing
        // checked.
        ASSERT_EQ(tiles.size(), 9);
        for (QFrame* tile : tiles)
            EXPECT_EQ(tile->palette().color(QPalette::Window), container) << dark;
        for (QLabel* name : view->findChildren<QLabel*>("detectUnlockName"))
            EXPECT_EQ(name->palette().color(QPalette::WindowText), f.theme.color(SchemeRole::onSurface))
                << dark;
        for (const char* hint : {"detectEnvHint", "detectLatencyHint", "detectSplitHint"}) {
            auto* label = view->findChild<QLabel*>(hint);
            ASSERT_TRUE(label) << hint;
            EXPECT_EQ(label->palette().color(QPalette::WindowText),
                      f.theme.color(SchemeRole::onSurfaceVariant))
                << hint << " " << dark;
        }
    }
}

// In Russian at the widths of a 900 px window with its sidebar and without, every card fits the page: the
// tiles take fewer columns and the exit address fewer pairs on a line rather than run past the right edge.
TEST(DetectionPage, RussianResultsFitThePageWidthWithoutScrollingSideways) {
    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    const AppLocalizations& l = currentAppLocalizations();
    // Filled by hand and shared by the widths, so each layout is measured with the same contents.
    DetectionPageState s;
    // Each tile gets the region message as its error, so all of them carry a Russian text of some
    // length.
    for (const QString& name : ZentorraDetectionView::unlockNames())
        s.unlockResults << UnlockResult{name, UnlockStatus::error, {}, l.ztRegionRestricted()};
    s.exitInfo = ExitIpInfo{"203.0.113.48", "US", "United States", "Los Angeles", "Example Residential ISP"};
    s.domesticLatency = {{l.ztBaidu(), 18}, {l.ztBilibili(), 31}};
    s.internationalLatency = {{"Cloudflare", 182}, {"jsDelivr", std::nullopt}};
    s.splitResults = {{l.ztSplitGeneralSites(), false, "US", true}};
    for (const int width : {560, 640, 900}) {
        SCOPED_TRACE(width);
        ConfigFrame f; // no detection port: the page shows what it is given
        f.window.resize(width, 700);
        ZentorraDetectionView* view = f.show(new ZentorraDetectionView(f.ctx));
        // The parent is sized as well as the window, so the view is laid out at the width under
        // test.
        view->parentWidget()->resize(width, 700);
        view->setPageState(s);
        QCoreApplication::processEvents();
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("detectionScroll"));
        ASSERT_TRUE(scroll);
        // Content wider than the viewport is what would make the page scroll sideways.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        for (const char* name : {"detectUnlockTile", "detectIpContent", "detectDomesticCard"})
            for (QWidget* w : view->findChildren<QWidget*>(QString::fromLatin1(name))) {
                // The widgets sit in different parents, so each is mapped into the viewport before
                // comparing. QRect counts its last pixel as right: one starting at 0 and 560 wide
                // ends at 559.
                const QRect r(w->mapTo(scroll->viewport(), QPoint()), w->size());
                EXPECT_LE(r.right(), scroll->viewport()->width()) << name;
            }
    }
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
}
