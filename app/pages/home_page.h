#pragma once

// The home page: the main pages one at a time, and the way between them chosen by the window's width: a
// sidebar with the account links above 600 px, a bottom bar at or below. It follows the current page label
// of the state; every way of changing pages sets that label. Above 600 px each page has its own navigator,
// so a page pushed from it covers only the content area beside the sidebar. There the content overlay's
// panel, when one is open, lies over the content area in a navigator of its own while the sidebar stays
// usable; the bottom-bar layout shows no panel (its callers push the panels as pages).

#include "models/app_state.h"
#include "models/view_home.h"
#include "pages/home_sidebar.h"
#include "providers/shell/home_actions.h"
#include "widgets/screen_registry.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class HomeBottomBar;
class Navigator;
class ViewContext;

// The plain page shown for a main page that no screen has yet (the screen registry's fall-back).
QWidget* placeholderPage(ViewContext& ctx, PageLabel label, QWidget* parent);

// Makes the panel of a content overlay value (parented to parent), or none when it has none.
using OverlayPanelBuilder =
    std::function<QWidget*(ViewContext& ctx, ContentOverlay overlay, QWidget* parent)>;

class HomePage : public QWidget {
    Q_OBJECT
public:
    // builder makes each label's page: the client's is the screen registry's (appScreens().pages); none
    // gives every label the placeholder.
    HomePage(ViewContext& ctx, MainPageBuilder builder, QWidget* parent = nullptr);
    ~HomePage() override;

    // A back request: pops the navigator that holds the current page when it can; false when nothing was
    // popped (the caller then hides or exits).
    bool back();

    // The mounted page of a label and the navigator of its own (none in the mobile layout), or none.
    QWidget* page(PageLabel label) const;
    Navigator* pageNavigator(PageLabel label) const;
    PageLabel shownLabel() const { return shown_; }

    // The page change of the sidebar: back to the page's first route, then the label; a repeated tap on
    // support (shown, no panel open) reloads the support page.
    void selectFromSidebar(PageLabel label);

    // Deletes the pages other than the shown one, with what was pushed over them (behind a hidden window:
    // their state lives in the state container, and a page is built again when it is next shown).
    void releaseHiddenPages();

    // What the account links do (providers/shell/home_actions.h).
    void setActions(HomeActions actions) { actions_ = std::move(actions); }

    // The panels of the content overlay: the client's screen registry unless replaced; a replacement
    // applies from the next panel shown.
    void setOverlayPanels(OverlayPanelBuilder panels) { overlayPanels_ = std::move(panels); }
    // The panel shown over the content area and the navigator it is the first page of, or none.
    QWidget* overlayPanel() const { return overlayPanel_; }
    Navigator* overlayNavigator() const;

    // The system bars' style that the state asks for; a desktop window has no system bars to give it to.
    const SystemUiOverlayStyle& systemUiOverlayStyle() const { return overlayStyle_; }

signals:
    void linkActivated(HomeLink link);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Slot {
        PageLabel label;
        QPointer<QWidget> holder; // the KeepScope around the navigator (desktop) or the page itself (mobile)
        QPointer<QWidget> page;
    };
    void apply(const NavigationState& previous, const NavigationState& next);
    // Shows the panel of the overlay value over the content area (the sidebar layout only).
    void applyOverlay(ContentOverlay value);
    void showLabel(PageLabel label, bool animate);
    Slot* slotFor(PageLabel label);
    Slot& ensureSlot(const NavigationItem& item);
    void dropSlots();
    void layoutParts();
    QRect pageArea() const;

    ViewContext& ctx_;
    MainPageBuilder builder_;
    HomeActions actions_;
    OverlayPanelBuilder overlayPanels_;
    QPointer<Navigator> overlay_;
    QPointer<QWidget> overlayPanel_;
    ContentOverlay overlayShown_ = ContentOverlay::none;
    NavigationState state_;
    SystemUiOverlayStyle overlayStyle_;
    bool mobile_ = false;
    HomeSidebar* sidebar_ = nullptr;
    HomeBottomBar* bottomBar_ = nullptr;
    QWidget* content_ = nullptr; // the clipped area the pages live in
    QList<Slot> slots_;
    PageLabel shown_ = PageLabel::dashboard;
    bool hasShown_ = false;
    QVariantAnimation slide_;
    QPointer<QWidget> leaving_;
    int slideSign_ = 1;
};

} // namespace qv
