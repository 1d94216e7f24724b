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

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class ViewContext;

// Makes a screen (parented to parent).
using ScreenBuilder = std::function<QWidget*(ViewContext& ctx, QWidget* parent)>;

// Opens a screen from a widget (from may be none): pushes a page over from's, opens a sheet or a panel, or
// goes to a main page.
using ScreenOpener = std::function<void(ViewContext& ctx, QWidget* from)>;

// Makes the page of a main label (parented to parent); what the home page builds its pages with.
using MainPageBuilder = std::function<QWidget*(ViewContext& ctx, PageLabel label, QWidget* parent)>;

struct Screen {
    QString route;                         // unique; the renderer's picture name when no gallery draws it
    std::optional<PageLabel> label;        // the main page it is, if any
    std::optional<ContentOverlay> overlay; // the content overlay it is the panel of, if any
    ScreenBuilder build;
};

class ScreenRegistry {
public:
    // The screen of a main page label; its route is the label's name.
    void add(PageLabel label, ScreenBuilder build);
    // A screen reached by its route only.
    void add(QString route, ScreenBuilder build);
    // The panel of a content overlay (not none); its route is the value's name.
    void add(ContentOverlay overlay, ScreenBuilder build);
    // The opening of a screen that other folders reach by its route; kept apart from the screens (which
    // the renderer draws), under routes of their own.
    void addOpener(QString route, ScreenOpener open);
    // The page of a label that no screen has (the placeholder); none: such a label builds nothing.
    void setFallback(MainPageBuilder fallback) { fallback_ = std::move(fallback); }

    const QList<Screen>& screens() const { return screens_; }
    const Screen* find(PageLabel label) const;
    const Screen* find(const QString& route) const;
    const Screen* find(ContentOverlay overlay) const;

    // The screen of a route; none for a route that nothing registered.
    QWidget* build(const QString& route, ViewContext& ctx, QWidget* parent) const;
    // The panel of a content overlay; none when nothing registered one.
    QWidget* panel(ContentOverlay overlay, ViewContext& ctx, QWidget* parent) const;
    // Opens the screen of an opener's route; false when nothing registered the route.
    bool open(const QString& route, ViewContext& ctx, QWidget* from = nullptr) const;
    bool canOpen(const QString& route) const { return openers_.contains(route); }
    // The page of a main label: its screen, else the fall-back.
    QWidget* page(PageLabel label, ViewContext& ctx, QWidget* parent) const;
    // The home page's builder over these screens (the registry must outlive it).
    MainPageBuilder pages() const;

private:
    void insert(Screen screen);
    QList<Screen> screens_;
    QHash<QString, ScreenOpener> openers_;
    MainPageBuilder fallback_;
};

} // namespace qv
