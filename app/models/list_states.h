#pragma once

// The states of the logs page and of the connections and requests pages: entries, keyword filters, search
// text and scrolling, with the list each page shows.

#include "models/core_payloads.h"

namespace qv {

struct LogsState {
    static constexpr std::string_view kTypeName = "LogsState";
    QList<Log> logs;
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;
    bool operator==(const LogsState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("logs", &LogsState::logs), field("keywords", &LogsState::keywords),
                          field("query", &LogsState::query),
                          field("autoScrollToEnd", &LogsState::autoScrollToEnd)};
    }

    // The logs whose level name equals every keyword and whose payload or level name contains the query
    // (lower case, untrimmed), in their order.
    QList<Log> list() const;
};

struct TrackerInfosState {
    static constexpr std::string_view kTypeName = "TrackerInfosState";
    QList<TrackerInfo> trackerInfos;
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;
    bool operator==(const TrackerInfosState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("trackerInfos", &TrackerInfosState::trackerInfos),
                          field("keywords", &TrackerInfosState::keywords),
                          field("query", &TrackerInfosState::query),
                          field("autoScrollToEnd", &TrackerInfosState::autoScrollToEnd)};
    }

    // The entries whose chains and process hold every keyword and whose network, host, process or joined
    // chains contain the trimmed query, or destination IP the untrimmed one (all in lower case), in order.
    QList<TrackerInfo> list() const;
};

} // namespace qv
