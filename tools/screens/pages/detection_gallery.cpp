// The detection page beside the sidebar, as wide as the window leaves it: a finished run while connected (the
// system proxy taken by another program, so the reset button shows), the same scrolled down to its service
// tiles, one under way, and a run while not connected.

#include "l10n/app_localizations.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "views/diagnostics/zentorra_detection_view.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace detection_gallery {

using namespace qv;

enum class Scene { done, running, offline };

// Builds the page's whole state by hand in the current language. offline returns early with
// nothing measured; running and done share the results in the middle, then running returns before
// the latencies are filled in.
DetectionPageState sceneState(Scene scene) {
    const AppLocalizations& l = currentAppLocalizations();
    DetectionPageState s;
    const QStringList names = ZentorraDetectionView::unlockNames();
    if (scene == Scene::offline) {
        // Each service is listed as idle, so the tiles are there without a result.
        for (const QString& n : names)
            s.unlockResults << UnlockResult{n, UnlockStatus::idle, {}, {}};
        s.diagnosis = LocalDiagnosis{{}, l.ztNotConnectedTapCircle(), DiagLevel::info, false};
        for (const SplitRouteResult& r :
             {SplitRouteResult{l.ztSplitGeneralSites(), false, {}, false},
              SplitRouteResult{"ChatGPT", false, {}, false}, SplitRouteResult{"Claude", false, {}, false},
              SplitRouteResult{l.ztBilibili(), true, {}, false}})
            s.splitResults << r;
        // The names are given with no value, so the rows exist before anything has been measured.
        for (const QString& n : {l.ztBaidu(), l.ztTaobao(), l.ztBilibili(), l.ztWeChat(), l.ztDouyin()})
            s.domesticLatency << LatencyResult{n, std::nullopt};
        for (const char* n : {"Cloudflare", "Google", "YouTube", "jsDelivr"})
            s.internationalLatency << LatencyResult{QString::fromLatin1(n), std::nullopt};
        return s;
    }
    // st, regions and notes run parallel to names: entry i of each belongs to names[i]. All three
    // hold nine entries, and the loop below does not check their bounds, so a change to
    // unlockNames() has to be matched here. For example, index 2 is a "no" with an empty region
    // and the region-restricted note.
    const UnlockStatus st[] = {UnlockStatus::yes, UnlockStatus::yes,   UnlockStatus::no,
                               UnlockStatus::yes, UnlockStatus::error, UnlockStatus::yes,
                               UnlockStatus::yes, UnlockStatus::no,    UnlockStatus::na};
    const char* regions[] = {"US", "US", "", "US", "", "US", "US", "", ""};
    const QString notes[] = {{}, l.ztOriginalsOnly(),    l.ztRegionRestricted(), {}, l.ztCheckFailed(), {},
                             {}, l.ztRegionRestricted(), l.ztBiliHkNaNote()};
    for (int i = 0; i < names.size(); ++i) {
        // In the running scene the first five services already have results, and those from index
        // 5 on are loading with no region or note.
        const bool pending = scene == Scene::running && i >= 5;
        s.unlockResults << UnlockResult{names[i], pending ? UnlockStatus::loading : st[i],
                                        pending ? QString() : QString::fromLatin1(regions[i]),
                                        pending ? QString() : notes[i]};
    }
    // Filled in for the running scene too, where ipLoading is set as well: the page then has an
    // earlier address while a new one is being fetched.
    s.exitInfo = ExitIpInfo{"203.0.113.48", "US", "United States", "Los Angeles", "Example Residential"};
    // Bilibili is the one entry marked true in its second field, and it leaves through CN while
    // the others leave through US.
    s.splitResults = {{l.ztSplitGeneralSites(), false, "US", true},
                      {"ChatGPT", false, "US", true},
                      {"Claude", false, "US", true},
                      {l.ztBilibili(), true, "CN", true}};
    // Four findings, two ok and two warn, so the overall level is warn, the more serious of the
    // two. The same proxy address goes into both texts of the second finding, so they have to be
    // changed together.
    s.diagnosis = LocalDiagnosis{
        {{l.ztVirtualNicTun(), l.ztZentorraInControl(), l.ztRouteTableSeesOurTun(), DiagLevel::ok},
         {l.ztSystemProxy(), l.ztTakenByOtherAppWith("127.0.0.1:10808"),
          l.ztSystemProxySingleSlot("127.0.0.1:10808", 27890) + QLatin1Char(' ') + l.ztTunUnaffectedNote(),
          DiagLevel::warn},
         {l.ztLocalPortNum(27890), l.ztZentorraListening(), std::nullopt, DiagLevel::ok},
         {l.ztRunningAlongside(), QStringLiteral("Clash Verge、Tailscale"), l.ztCoexistFine(),
          DiagLevel::warn}},
        l.ztOnlineViaTunProxyTaken(),
        DiagLevel::warn,
        true};
    // Leaves both latency lists empty, unlike offline, which lists the names without values.
    if (scene == Scene::running) {
        s.running = true;
        s.diagRunning = true;
        s.ipLoading = true;
        return s;
    }
    // Mixes low and high figures, and jsDelivr below has none, so a finished run also shows a
    // target without a result.
    s.domesticLatency = {
        {l.ztBaidu(), 18}, {l.ztTaobao(), 24}, {l.ztBilibili(), 31}, {l.ztWeChat(), 22}, {l.ztDouyin(), 300}};
    s.internationalLatency = {
        {"Cloudflare", 182}, {"Google", 240}, {"YouTube", 799}, {"jsDelivr", std::nullopt}};
    return s;
}

// Shows the detection page inside the real HomePage, with the state from sceneState() in place of
// a run. toTiles scrolls it down to the service tiles afterwards.
class DetectionGallery : public QWidget {
public:
    DetectionGallery(ScreenFrame& f, Scene scene, bool toTiles = false) : QWidget(f.window) {
        // No port: the page runs nothing and shows the seeded state.
        ViewPorts ports = f.ctx.ports();
        ports.detection = nullptr;
        ctx_ = new ViewContext({&f.ctx.state(), &f.ctx.theme(), &f.ctx.render(), f.ctx.services(), nullptr,
                                &f.ctx.elements(), ports},
                               this);
        ctx_->setOverlay(f.ctx.overlay());
        // Written to the frame's own state, not to a scope of its own, and before HomePage is
        // built, so that the home page finds the window's size and the selected page from the
        // start.
        f.ctx.state()
            .notifier(viewSizeProvider)
            .setValue(Size{double(f.window->width()), double(f.window->height())});
        f.ctx.state().notifier(currentPageLabelProvider).setValue(PageLabel::detection);
        // HomePage decides when to call this, so scene is captured by value. Other labels get a
        // placeholder, which spares the gallery from building pages it does not show.
        const MainPageBuilder pages = [scene](ViewContext& ctx, PageLabel label,
                                              QWidget* parent) -> QWidget* {
            if (label != PageLabel::detection) return placeholderPage(ctx, label, parent);
            auto* view = new ZentorraDetectionView(ctx, parent);
            view->setPageState(sceneState(scene));
            return view;
        };
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* home = new HomePage(*ctx_, pages, this);
        column->addWidget(home);
        if (!toTiles) return;
        // Waits 100 ms and not just one turn of the event loop, to give the layout time to settle:
        // the grid's y is meaningful only once it has been placed. With home as the context, the
        // call is dropped if the page goes first.
        QTimer::singleShot(100, home, [home] {
            auto* scroll = home->findChild<QScrollArea*>(QStringLiteral("detectionScroll"));
            // A missing scroll area leaves grid null as well, so the one check below covers both
            // lookups.
            QWidget* grid =
                scroll ? scroll->widget()->findChild<QWidget*>(QStringLiteral("detectUnlockGrid")) : nullptr;
            // Stops 8 px above the grid: a grid at y = 640 gives a scroll value of 632. The scroll
            // bar limits the value to its range, so a short page just scrolls to its end.
            if (grid) scroll->verticalScrollBar()->setValue(grid->y() - 8);
        });
    }

private:
    ViewContext* ctx_;
};

// This and the tiles screen share the done state; the latter only adds the scroll.
ScreenRegistration done(QStringLiteral("detection"), routes::kDetection,
                        [](ScreenFrame& f) { return new DetectionGallery(f, Scene::done); });
ScreenRegistration tiles(QStringLiteral("detection_tiles"), routes::kDetection,
                         [](ScreenFrame& f) { return new DetectionGallery(f, Scene::done, true); });
ScreenRegistration running(QStringLiteral("detection_running"), routes::kDetection,
                           [](ScreenFrame& f) { return new DetectionGallery(f, Scene::running); });
ScreenRegistration offline(QStringLiteral("detection_offline"), routes::kDetection,
                           [](ScreenFrame& f) { return new DetectionGallery(f, Scene::offline); });

} // namespace detection_gallery
