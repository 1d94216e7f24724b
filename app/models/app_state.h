#pragma once

// The seed of the run-time state: the first value of every piece of state that is not a setting. Built once
// at start-up; each run-time state source starts from its field and changes on its own afterwards.

#include "base/fixed_list.h"
#include "models/core_payloads.h"
#include "models/view_state.h"

namespace qv {

// The platform's system-bar style; this client only passes it along.
struct SystemUiOverlayStyle {
    static constexpr std::string_view kTypeName = "SystemUiOverlayStyle";
    bool operator==(const SystemUiOverlayStyle&) const = default;
    static constexpr auto fields() { return std::tuple{}; }
};

struct AppState {
    static constexpr std::string_view kTypeName = "AppState";
    static constexpr qsizetype kMaxLogs = 1000;
    static constexpr qsizetype kMaxRequests = 1000;
    static constexpr qsizetype kMaxTraffics = 30;

    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    int sortNum = 0;
    Size viewSize;
    double sideWidth = 0;
    DelayMap delayMap;
    QList<Group> groups;
    int checkIpNum = 0;
    Brightness brightness = Brightness::light;
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    FixedList<TrackerInfo> requests{kMaxRequests};
    int version = 0;
    FixedList<Log> logs{kMaxLogs};
    FixedList<Traffic> traffics{kMaxTraffics};
    Traffic totalTraffic;
    bool realTunEnable = false;
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;
    bool operator==(const AppState&) const = default;
    static constexpr auto fields() {
        using A = AppState;
        return std::tuple{field("isInit", &A::isInit),
                          field("backBlock", &A::backBlock),
                          field("pageLabel", &A::pageLabel),
                          field("sortNum", &A::sortNum),
                          field("viewSize", &A::viewSize),
                          field("sideWidth", &A::sideWidth),
                          field("delayMap", &A::delayMap),
                          field("groups", &A::groups),
                          field("checkIpNum", &A::checkIpNum),
                          field("brightness", &A::brightness),
                          field("runTime", &A::runTime),
                          field("providers", &A::providers),
                          field("localIp", &A::localIp),
                          field("requests", &A::requests),
                          field("version", &A::version),
                          field("logs", &A::logs),
                          field("traffics", &A::traffics),
                          field("totalTraffic", &A::totalTraffic),
                          field("realTunEnable", &A::realTunEnable),
                          field("systemUiOverlayStyle", &A::systemUiOverlayStyle),
                          field("coreStatus", &A::coreStatus)};
    }

    // The seed, given the system's brightness and the operating system's version number.
    static AppState initial(Brightness brightness, int version);
};

} // namespace qv

// Bounded lists print as lists; they hash by size, consistent with their equality (an unchanged copy).
template <typename T> struct std::hash<qv::FixedList<T>> {
    size_t operator()(const qv::FixedList<T>& l) const noexcept {
        return std::hash<qint64>{}(l.size()) ^ (std::hash<qint64>{}(l.maxLength()) << 1);
    }
};

namespace qv::text {
template <typename T> struct Printer;
template <typename T> QString toText(const T& v);
template <typename T> struct Printer<FixedList<T>> {
    static QString print(const FixedList<T>& v) {
        QStringList parts;
        for (const auto& e : v)
            parts.append(toText(e));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
};
} // namespace qv::text
