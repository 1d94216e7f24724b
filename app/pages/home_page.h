#pragma once
// Layer: gui.

// The home page: the main pages one at a time, and the way between them chosen by the window's width: a
// sidebar with the account links above 600 px, a bottom bar at or below. It follows the current page label
// of the state; every way of changing pages sets that label. Above 600 px each page has its own navigator,
// so a page pushed from it covers only the content area beside the sidebar. There the content overlay's
// panel, when one is open, lies over the content area in a navigator of its own while the sidebar stays
// usable; the bottom-bar layout shows no panel (its callers push the panels as pages).

#include "models/view_home.h"
#include "providers/home_actions.h"
#include "widgets/screen_registry.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace qv {

class HomeBottomBar;
class HomeSidebar;
class Navigator;
class ViewContext;

// The plain page shown for a main page that no screen has yet (the screen registry's fall-back).
QWidget* placeholderPage(ViewContext& ctx, PageLabel label, QWidget* parent);

// The account links of the sidebar; what they do belongs to the service's screens.
enum class HomeLink { updateSubscription, referralRewards, announcements, checkUpdate, logOut };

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

    // What the account links do (providers/home_actions.h).
    void setActions(HomeActions actions) { actions_ = std::move(actions); }

    // The panels of the content overlay: the client's screen registry unless replaced; a replacement
    // applies from the next panel shown.
    void setOverlayPanels(OverlayPanelBuilder panels) { overlayPanels_ = std::move(panels); }
    // The panel shown over the content area and the navigator it is the first page of, or none.
    QWidget* overlayPanel() const { return overlayPanel_; }
    Navigator* overlayNavigator() const;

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

// The sidebar of the desktop and laptop layouts: the header, one row per navigation item, the account links
// and the log-out link.
class HomeSidebar : public QWidget {
    Q_OBJECT
public:
    explicit HomeSidebar(ViewContext& ctx, QWidget* parent = nullptr);
    void setItems(const QList<NavigationItem>& items, int currentIndex);
    // The open content overlay: its link is shown selected.
    void setOverlay(ContentOverlay overlay);
    // The tag of a newer version the silent check found: the update link names it, highlighted.
    void setUpdateTag(const std::optional<QString>& tag);
    // Whether a notice is unread: a dot on the announcements link.
    void setUnread(bool unread);
    bool unread() const { return unread_; }
    // The text a link shows now.
    QString linkText(HomeLink link) const;
    QSize sizeHint() const override;
    // The narrowest the sidebar is; it grows to what the longest label of any catalogue needs, up to the
    // widest, beyond which a link's label takes two lines.
    static constexpr int kMinWidth = 196;
    static constexpr int kMaxWidth = 260;
    // Its width: every label of every catalogue whole in its boldest look, the version line too; measured
    // once per text scale, so that a change of language moves nothing.
    int sideWidth() const;

    // Where the row of item i and each link lie (for tests and hit-testing).
    QRect rowRect(int i) const;
    QRect linkRect(HomeLink link) const;

signals:
    void itemChosen(PageLabel label);
    void linkChosen(HomeLink link);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect middleArea() const;
    int maxScroll() const;
    void scrollBy(int dy);
    // The navigation row (rows) or link under a point of the scrolling middle part, or -1.
    int middleIndexAt(const QPoint& at, bool rows) const;
    int rowHeight() const;
    int linkHeight(HomeLink link) const;
    // One, or two when the link's label is wider than its row.
    int linkLines(HomeLink link) const;
    int headerHeight() const;
    QString versionText() const;

    ViewContext& ctx_;
    mutable int width_ = 0; // measured at the text scale below
    mutable double widthScale_ = 0;
    // Each link's line count, measured once per text scale and language (0 until then): rects and hit tests
    // ask for it on every paint and mouse move.
    mutable std::array<int, size_t(HomeLink::logOut) + 1> linkLines_{};
    QList<NavigationItem> items_;
    int current_ = 0;
    ContentOverlay overlay_ = ContentOverlay::none;
    std::optional<QString> updateTag_;
    bool unread_ = false;
    int hoverRow_ = -1;
    int hoverLink_ = -1;
    int scroll_ = 0;
};

// The bottom navigation bar of the mobile layout.
class HomeBottomBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeBottomBar(ViewContext& ctx, QWidget* parent = nullptr);
    void setItems(const QList<NavigationItem>& items, int currentIndex);
    // Whether a notice is unread: a dot on the tools icon.
    void setUnread(bool unread);
    bool unread() const { return unread_; }
    QSize sizeHint() const override { return {360, kHeight}; }
    QRect destinationRect(int i) const;
    // The icon of destination i.
    QRect iconRect(int i) const;
    static constexpr int kHeight = 80;

signals:
    void itemChosen(PageLabel label);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ViewContext& ctx_;
    QList<NavigationItem> items_;
    int current_ = 0;
    bool unread_ = false;
};

} // namespace qv
