/*
 * Collects what each view of profiles and proxies depends on into one comparable value. The list
 * and tab records both carry the groups, the card type and the column count, and differ in how
 * they mark what is open: a set of names for the list, a single optional name for the tabs. The
 * header record holds just a position, apart from the groups, so a change of offset leaves the
 * larger records equal.
 */
#pragma once

// What the profiles and proxies views rebuild from.

#include "models/profile.h"
#include "models/view_common.h"

namespace qv {

struct ProfilesState {
    static constexpr std::string_view kTypeName = "ProfilesState";
    QList<Profile> profiles;
    // Absent when no profile is current, so no special id value is needed for that case.
    std::optional<ProfileId> currentProfileId;
    int columns = 0;
    bool operator==(const ProfilesState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("profiles", &ProfilesState::profiles),
                          field("currentProfileId", &ProfilesState::currentProfileId),
                          field("columns", &ProfilesState::columns)};
    }
};

struct GroupsState {
    static constexpr std::string_view kTypeName = "GroupsState";
    QList<Group> value;
    bool operator==(const GroupsState&) const = default;
    static constexpr auto fields() { return std::tuple{field("value", &GroupsState::value)}; }
};

struct ProxiesListState {
    static constexpr std::string_view kTypeName = "ProxiesListState";
    QList<Group> groups;
    // Holds several names at once, or none, unlike the single currentGroupName of ProxiesTabState.
    OrderedSet<QString> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 0;
    bool operator==(const ProxiesListState&) const = default;
    static constexpr auto fields() {
        using P = ProxiesListState;
        return std::tuple{field("groups", &P::groups), field("currentUnfoldSet", &P::currentUnfoldSet),
                          field("proxyCardType", &P::proxyCardType), field("columns", &P::columns)};
    }
};

struct ProxiesTabState {
    static constexpr std::string_view kTypeName = "ProxiesTabState";
    QList<Group> groups;
    // A name and not an index, so reordering groups does not change which one it refers to.
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 0;
    bool operator==(const ProxiesTabState&) const = default;
    static constexpr auto fields() {
        using P = ProxiesTabState;
        return std::tuple{field("groups", &P::groups), field("currentGroupName", &P::currentGroupName),
                          field("proxyCardType", &P::proxyCardType), field("columns", &P::columns)};
    }
};

struct ProxiesListHeaderSelectorState {
    static constexpr std::string_view kTypeName = "ProxiesListHeaderSelectorState";
    // Compared exactly as a double, so even a tiny change in offset makes two states unequal.
    double offset = 0;
    int currentIndex = 0;
    bool operator==(const ProxiesListHeaderSelectorState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("offset", &ProxiesListHeaderSelectorState::offset),
                          field("currentIndex", &ProxiesListHeaderSelectorState::currentIndex)};
    }
};

} // namespace qv
