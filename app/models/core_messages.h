#pragma once

// The records the client and the core exchange: requests, replies, events and the parameter records that
// requests carry as JSON text in their "data".

#include "enum/enum.h"
#include "models/outcome.h"
#include "models/patch_clash_config.h"
#include "models/record.h"

// The messages hold arbitrary JSON values, so the full type is needed here.
#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::ordered_json;

// A request to the core. Written only; always the three keys "method", "data", "id".
struct Action {
    static constexpr std::string_view kTypeName = "Action";
    ActionMethod method = ActionMethod::message;
    std::optional<Json> data;
    QString id;

    bool operator==(const Action&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("method", &Action::method), field("data", &Action::data),
                          field("id", &Action::id)};
    }

    Json toJson() const;
};

// A reply of the core, and the carrier of events (an empty id). "code" is the number 0 or -1 on the wire.
struct ActionResult {
    static constexpr std::string_view kTypeName = "ActionResult";
    ActionMethod method = ActionMethod::message;
    std::optional<Json> data;
    std::optional<QString> id;
    ResultType code = ResultType::success;

    bool operator==(const ActionResult&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("method", &ActionResult::method), field("data", &ActionResult::data),
                          field("id", &ActionResult::id), field("code", &ActionResult::code)};
    }

    bool isSuccess() const { return code == ResultType::success; }
    // An event rides in a reply whose id is the empty text; a reply without an id is neither.
    bool isEvent() const { return id.has_value() && id->isEmpty(); }

    // The data (absent where the reply has none), or an internal failure whose text is the data as text
    // ("null" when absent).
    Outcome<std::optional<Json>> toResult() const;

    // Fails with FormatError on an unknown or missing method, a code other than 0 and -1, a non-text id.
    static ActionResult readJson(const Json& j);
    static ActionResult fromJson(const Json& j) { return readJson(j); }
    Json writeJson() const;
    Json toJson() const { return writeJson(); }
};

// An unrequested report of the core.
struct CoreEvent {
    static constexpr std::string_view kTypeName = "CoreEvent";
    CoreEventType type = CoreEventType::log;
    Json data;

    bool operator==(const CoreEvent&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("type", &CoreEvent::type).required(), field("data", &CoreEvent::data)};
    }

    // Fails with FormatError unless j is an object with a known "type".
    static CoreEvent fromJson(const Json& j);
    Json toJson() const;
};

struct InitParams {
    static constexpr std::string_view kTypeName = "InitParams";
    QString homeDir;
    qint64 version = 0;

    bool operator==(const InitParams&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("homeDir", "home-dir", &InitParams::homeDir).required(),
                          field("version", &InitParams::version).required()};
    }
    Json toJson() const;
    // The request's "data": the JSON text of toJson().
    Json toData() const;
};

struct SetupParams {
    static constexpr std::string_view kTypeName = "SetupParams";
    OrderedMap<QString, QString> selectedMap; // group name -> selected proxy name
    QString testUrl;

    bool operator==(const SetupParams&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("selectedMap", "selected-map", &SetupParams::selectedMap).required(),
                          field("testUrl", "test-url", &SetupParams::testUrl).required()};
    }
    Json toJson() const;
    Json toData() const;
};

struct UpdateParams {
    static constexpr std::string_view kTypeName = "UpdateParams";
    Tun tun;
    int mixedPort = 0;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = false;
    bool tcpConcurrent = false;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = false;
    // The controller's secret sent with an open controller (not a field: it is written by writeJson only);
    // empty: controllerSecret().
    QString secret;

    bool operator==(const UpdateParams&) const = default;
    static constexpr auto fields() {
        using U = UpdateParams;
        return std::tuple{
            field("tun", &U::tun).required(),
            field("mixedPort", "mixed-port", &U::mixedPort).required(),
            field("allowLan", "allow-lan", &U::allowLan).required(),
            field("findProcessMode", "find-process-mode", &U::findProcessMode).required(),
            field("mode", &U::mode).required(),
            field("logLevel", "log-level", &U::logLevel).required(),
            field("ipv6", &U::ipv6).required(),
            field("tcpConcurrent", "tcp-concurrent", &U::tcpConcurrent).required(),
            field("externalController", "external-controller", &U::externalController).required(),
            field("unifiedDelay", "unified-delay", &U::unifiedDelay).required()};
    }
    // The ten keys, and "secret" (the secret above, else controllerSecret()) when the external controller is
    // open, so that it never listens unauthenticated.
    Json writeJson() const;
    Json toJson() const { return writeJson(); }
    Json toData() const;
};

struct ChangeProxyParams {
    static constexpr std::string_view kTypeName = "ChangeProxyParams";
    QString groupName;
    QString proxyName;

    bool operator==(const ChangeProxyParams&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("groupName", "group-name", &ChangeProxyParams::groupName).required(),
                          field("proxyName", "proxy-name", &ChangeProxyParams::proxyName).required()};
    }
    Json toJson() const;
    Json toData() const;
};

struct UpdateGeoDataParams {
    static constexpr std::string_view kTypeName = "UpdateGeoDataParams";
    QString geoType; // "GEOIP", "GEOSITE", "MMDB", "ASN"
    QString geoName; // the file to update
    bool operator==(const UpdateGeoDataParams&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("geoType", "geo-type", &UpdateGeoDataParams::geoType).required(),
                          field("geoName", "geo-name", &UpdateGeoDataParams::geoName).required()};
    }
    Json toJson() const;
    Json toData() const;
};

// The data of an asyncTestDelay request: the JSON text of {"proxy-name", "timeout": 8000, "test-url"}.
Json asyncTestDelayData(const QString& proxyName, const QString& testUrl);

// The secret of the core's external controller for this run of the client: 32 random bytes from the system's
// generator, in hexadecimal. It is never stored; the configuration and update requests carry it whenever the
// controller is open.
QString controllerSecret();

} // namespace qv
