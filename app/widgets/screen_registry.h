#pragma once

// The one list of the client's screens (a main page label or a route -> its builder), read by the home page
// for its pages and by the screen renderer for its pictures. Each screen folder registers its screens in one
// file of its own (`<folder>/<folder>_screens.cpp`, `register<Folder>Screens`), called by the client's
// start-up (`appScreens()`, pages/app_screens.cpp); nothing registers itself by a static. A screen reaches
// the layers below through ctx.ports(). The panels that the wide layout lays over the content area are
// screens too, registered under their ContentOverlay value; the narrow layout pushes the same screens.

#include "enum/enum.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class ViewContext;

// Makes a screen (parented to parent).
using ScreenBuilder = std::function<QWidget*(ViewContext& ctx, QWidget* parent)>;

// Makes a screen for one thing (a profile's id) named by open()'s argument.
using ScreenArgBuilder = std::function<QWidget*(ViewContext& ctx, const QVariant& arg, QWidget* parent)>;

// A screen's own way of opening from a widget (from may be none), where it is neither a page pushed, a panel
// nor a main page: a sheet, the tour, a panel that looks for the page showing it first.
using ScreenOpener = std::function<void(ViewContext& ctx, QWidget* from)>;

// Makes the page of a main label (parented to parent); what the home page builds its pages with.
using MainPageBuilder = std::function<QWidget*(ViewContext& ctx, PageLabel label, QWidget* parent)>;

struct Screen {
    QString route;                         // unique; the renderer's picture name when no gallery draws it
    std::optional<PageLabel> label;        // the main page it is, if any
    std::optional<ContentOverlay> overlay; // the content overlay it is the panel of, if any
    ScreenBuilder build;
    ScreenArgBuilder buildWith; // the screen for open()'s argument, if it takes one
};

// What open() does with a main page or a panel: the shell's, which the screens do not see.
struct ScreenNavigation {
    // Makes label the current main page.
    std::function<void(ViewContext& ctx, PageLabel label)> goTo;
    // Lays the panel over the content area; false where the layout has no room for one (open() then
    // pushes its page).
    std::function<bool(ViewContext& ctx, ContentOverlay overlay)> showPanel;
};

// Makes a page to push; a caller's own push (ScreenOpening::push) gets one.
using ScreenPage = std::function<QWidget*()>;

// How open() opens a screen: its own way unless asked for its page.
struct ScreenOpening {
    // Pushes the screen's page over from's even when it is a main page or a panel.
    bool asPage = false;
    // The thing the page is for (pushed as a page, through the screen's buildWith).
    QVariant arg;
    // The page fades in over from's in every layout, where the narrow layout's pages otherwise slide in.
    bool fadeOnly = false;
    // Pushes the page in from's own way in place of open()'s push: a list row's page grows out of the row
    // (ListItem), a main page pushed as a page gets a back of its own.
    std::function<void(ScreenPage page)> push;
};

class ScreenRegistry {
public:
    // The screen of a main page label; its route is the label's name.
    void add(PageLabel label, ScreenBuilder build);
    // A screen reached by its route only; buildWith makes it for open()'s argument.
    void add(QString route, ScreenBuilder build, ScreenArgBuilder buildWith = {});
    // The panel of a content overlay (not none); its route is the value's name in kebab case.
    void add(ContentOverlay overlay, ScreenBuilder build);
    // A route's own way of opening: a registered screen's in place of its default, or an opening with no
    // screen to draw (a sheet, the tour), which the renderer does not see.
    void addOpener(QString route, ScreenOpener open);
    // The page of a label that no screen has (the placeholder); none: such a label builds nothing.
    void setFallback(MainPageBuilder fallback) { fallback_ = std::move(fallback); }
    void setNavigation(ScreenNavigation navigation) { navigation_ = std::move(navigation); }

    const QList<Screen>& screens() const { return screens_; }
    const Screen* find(PageLabel label) const;
    const Screen* find(const QString& route) const;
    const Screen* find(ContentOverlay overlay) const;

    // The screen of a route; none for a route that nothing registered.
    QWidget* build(const QString& route, ViewContext& ctx, QWidget* parent) const;
    // The panel of a content overlay; none when nothing registered one.
    QWidget* panel(ContentOverlay overlay, ViewContext& ctx, QWidget* parent) const;
    // Opens route's screen from from (may be none): its opener, else it goes to its main page, shows its
    // panel, or pushes its page over from's. False when nothing registered the route.
    bool open(const QString& route, ViewContext& ctx, QWidget* from = nullptr, ScreenOpening how = {}) const;
    bool canOpen(const QString& route) const { return openers_.contains(route) || find(route); }
    // The page of a main label: its screen, else the fall-back.
    QWidget* page(PageLabel label, ViewContext& ctx, QWidget* parent) const;
    // The home page's builder over these screens (the registry must outlive it).
    MainPageBuilder pages() const;

private:
    void insert(Screen screen);
    QList<Screen> screens_;
    QHash<QString, ScreenOpener> openers_;
    MainPageBuilder fallback_;
    ScreenNavigation navigation_;
};

} // namespace qv
