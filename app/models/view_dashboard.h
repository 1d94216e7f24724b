/*
 * Groups values into plain snapshots, one record for each consumer. The defaulted equality
 * compares member by member, so two snapshots are equal just when nothing the consumer uses has
 * changed. Each record also lists its members by name through fields(), for code that handles
 * records generically. The records hold values and do no work of their own.
 */
#pragma once

// What the dashboard, the tray menu and the system-proxy manager rebuild from.

#include "models/view_common.h"

namespace qv {

struct DashboardState {
    static constexpr std::string_view kTypeName = "DashboardState";
    QList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;
    bool operator==(const DashboardState&) const = default;
    // This list is kept by hand, while operator== picks up new members by itself. A member added
    // to the record but not here stays invisible to code that walks fields().
    static constexpr auto fields() {
        return std::tuple{field("dashboardWidgets", &DashboardState::dashboardWidgets),
                          field("contentWidth", &DashboardState::contentWidth)};
    }
};

struct TrayState {
    static constexpr std::string_view kTypeName = "TrayState";
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    // Absent is a state of its own, unequal to a present but empty text.
    std::optional<QString> locale;
    std::optional<Brightness> brightness;
    QList<Group> groups;
    OrderedMap<QString, QString> selectedMap;
    bool showTrayTitle = false;
    bool operator==(const TrayState&) const = default;
    static constexpr auto fields() {
        using T = TrayState;
        return std::tuple{field("mode", &T::mode),
                          field("port", &T::port),
                          field("autoLaunch", &T::autoLaunch),
                          field("systemProxy", &T::systemProxy),
                          field("tunEnable", &T::tunEnable),
                          field("isStart", &T::isStart),
                          field("locale", &T::locale),
                          field("brightness", &T::brightness),
                          field("groups", &T::groups),
                          field("selectedMap", &T::selectedMap),
                          field("showTrayTitle", &T::showTrayTitle)};
    }
};

// What the system-proxy manager applies. (The bypass list's name is the system's own.)
struct ProxyState {
    static constexpr std::string_view kTypeName = "ProxyState";
    bool isStart = false;
    bool systemProxy = false;
    // The name is also the text key in fields(), so renaming the member alone leaves that key
    // unchanged.
    QList<QString> bassDomain;
    qint64 port = 0;
    bool operator==(const ProxyState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("isStart", &ProxyState::isStart),
                          field("systemProxy", &ProxyState::systemProxy),
                          field("bassDomain", &ProxyState::bassDomain), field("port", &ProxyState::port)};
    }
};

// The exit-address card; it starts loading, without an address.
struct NetworkDetectionState {
    static constexpr std::string_view kTypeName = "NetworkDetectionState";
    bool isLoading = true;
    // Separate from isLoading, so "finished without an address" (false and absent) can be told
    // from "still loading" (true and absent).
    std::optional<IpInfo> ipInfo;
    bool operator==(const NetworkDetectionState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("isLoading", &NetworkDetectionState::isLoading),
                          field("ipInfo", &NetworkDetectionState::ipInfo)};
    }
};

} // namespace qv
