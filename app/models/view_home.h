/*
 * Holds the snapshots behind page navigation and the search bar. NavigationItem is the shared
 * building block: the other navigation records carry lists of it, so their equality depends on the
 * equality of each item. The app bar nests one optional inside another, which separates having no
 * search at all from having a search that is closed. The records change by copying, as opened()
 * and closed() show.
 */
#pragma once

// What the home page, its navigation and its app bar rebuild from.

#include "models/view_common.h"

namespace qv {

struct NavigationItem {
    static constexpr std::string_view kTypeName = "NavigationItem";
    QString icon; // the icon's resource name
    PageLabel label = PageLabel::dashboard;
    std::optional<QString> description; // message key of the page's description
    // Compared by identity, not by what it builds. An item made again with a new callback is
    // unequal to the old one and makes every list holding it unequal, so copy existing items where
    // nothing has changed.
    Callback<QWidget*(QWidget* parent)> builder;
    bool keep = true;
    QList<NavigationItemMode> modes;
    bool operator==(const NavigationItem&) const = default;
    static constexpr auto fields() {
        using N = NavigationItem;
        return std::tuple{
            field("icon", &N::icon),       field("label", &N::label), field("description", &N::description),
            field("builder", &N::builder), field("keep", &N::keep),   field("modes", &N::modes)};
    }
};

struct NavigationItemsState {
    static constexpr std::string_view kTypeName = "NavigationItemsState";
    QList<NavigationItem> value;
    bool operator==(const NavigationItemsState&) const = default;
    static constexpr auto fields() { return std::tuple{field("value", &NavigationItemsState::value)}; }
};

struct NavigationState {
    static constexpr std::string_view kTypeName = "NavigationState";
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::desktop;
    std::optional<QString> locale;
    int currentIndex = 0;
    bool operator==(const NavigationState&) const = default;
    static constexpr auto fields() {
        using N = NavigationState;
        return std::tuple{field("pageLabel", &N::pageLabel), field("navigationItems", &N::navigationItems),
                          field("viewMode", &N::viewMode), field("locale", &N::locale),
                          field("currentIndex", &N::currentIndex)};
    }
};

struct MoreToolsSelectorState {
    static constexpr std::string_view kTypeName = "MoreToolsSelectorState";
    QList<NavigationItem> navigationItems;
    bool operator==(const MoreToolsSelectorState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("navigationItems", &MoreToolsSelectorState::navigationItems)};
    }
};

// An absent query: the search field is closed; the empty text: open and empty.
struct AppBarSearchState {
    static constexpr std::string_view kTypeName = "AppBarSearchState";
    // Takes part in equality by identity, so a state with a newly wrapped callback differs from
    // the old one.
    Callback<void(const QString& query)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query;
    bool operator==(const AppBarSearchState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("onSearch", &AppBarSearchState::onSearch),
                          field("autoAddSearch", &AppBarSearchState::autoAddSearch),
                          field("query", &AppBarSearchState::query)};
    }
    // Returns a changed copy and leaves this state alone. Opening a search that already holds
    // "abc" resets its text to empty.
    AppBarSearchState opened() const {
        AppBarSearchState s = *this;
        // Assigning a QString, even an empty one, makes the optional present; std::nullopt here
        // would mean closed.
        s.query = QString();
        return s;
    }
    // Drops the query text but keeps onSearch and autoAddSearch, so the result can be opened
    // again.
    AppBarSearchState closed() const {
        AppBarSearchState s = *this;
        s.query = std::nullopt;
        return s;
    }
};

struct AppBarState {
    static constexpr std::string_view kTypeName = "AppBarState";
    // Absent means there is no search state; a closed search is a present state whose query is
    // absent.
    std::optional<AppBarSearchState> searchState;
    bool operator==(const AppBarState&) const = default;
    static constexpr auto fields() { return std::tuple{field("searchState", &AppBarState::searchState)}; }
};

} // namespace qv
