/*
 * Brings stored settings of an earlier version up to the current one. A planning step decides
 * between using the settings as they are and migrating them, and patches the JSON in place. The
 * coroutine then runs the optional conversion of the oldest format, hands the data over for
 * completion, and only afterwards updates the preferences. That order lets a failed migration run
 * again at the next start.
 */
#include "storage/migration.h"

#include "models/record_json.h"

namespace qv {

namespace {

// The object under key of obj, or a new empty object when there is none.
Json objectOrEmpty(const Json& obj, const char* key) {
    // A value of another type, null included, is treated as missing and gets replaced.
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? *it : Json::object();
}

} // namespace

const QStringList& Migration::formerDefaultTestUrls() {
    static const QStringList urls = {QStringLiteral("https://www.google.com/generate_204"),
                                     QStringLiteral("http://www.gstatic.com/generate_204")};
    return urls;
}

void Migration::upgradeSettingsMap(Json& map, qint64 version) {
    if (!map.is_object()) return;
    // The steps run in ascending order and build on each other: version 3 passes through all
    // three, version 5 only through the last.
    if (version < 4) {
        Json patch = objectOrEmpty(map, "patchClashConfig");
        Json tun = objectOrEmpty(patch, "tun");
        tun["enable"] = true;
        patch["tun"] = std::move(tun);
        map["patchClashConfig"] = std::move(patch);
    }
    if (version < 5) {
        auto it = map.find("patchClashConfig");
        if (it != map.end() && it->is_object()) {
            auto port = it->find("mixed-port");
            // Only the former default is moved; a port the user chose, such as 8080, stays.
            if (port != it->end() && port->is_number() && *port == 7890) *port = 27890;
        }
    }
    if (version < 6) {
        auto it = map.find("appSettingProps");
        if (it != map.end() && it->is_object()) {
            auto url = it->find("testUrl");
            // Here too only a former default is replaced, and a custom address is kept.
            if (url != it->end() && url->is_string() &&
                formerDefaultTestUrls().contains(json::toQString(url->get_ref<const std::string&>())))
                *url = json::toStd(AppSettingProps::defaultTestUrl());
        }
    }
}

Migration::Plan Migration::plan(std::optional<Json> configMap) const {
    qint64 version = prefs_.getVersion();
    Plan plan;
    if (version == kCurrentVersion) {
        // Nothing stored at the current version means defaults, not an error.
        if (!configMap) {
            plan.current = Config{};
            return plan;
        }
        try {
            plan.current = Config::fromJson(*configMap);
            return plan;
        } catch (const std::exception&) {
            // The oldest format also kept its settings under "config"; its mark is "proxiesStyle".
            auto mark = configMap->find("proxiesStyle");
            if (mark == configMap->end() || mark->is_null()) throw DamagedDataError();
            // Treated as version 0 from here on, so every upgrade step and the old-format branch
            // below apply.
            version = 0;
        }
    }
    if (configMap) upgradeSettingsMap(*configMap, version);
    if (version == 0 && configMap) {
        if (auto clash = prefs_.getClashConfigMap()) {
            (*configMap)["patchClashConfig"] = std::move(*clash);
            plan.mergedClashConfig = true;
        }
        plan.oldFormat = true;
    }
    plan.configMap = std::move(configMap);
    return plan;
}

QCoro::Task<Config> Migration::migrationIfNeeded(std::optional<Json> configMap, Completion complete) {
    Plan p = plan(std::move(configMap));
    // Nothing was migrated, so the preferences are not touched.
    if (p.current) co_return std::move(*p.current);
    MigrationData data;
    data.configMap = std::move(p.configMap);
    // The conversion is optional; without one the patched map goes on as it is.
    if (p.oldFormat && convert_) data = co_await convert_(std::move(data));
    Config config = co_await complete(std::move(data));
    // Only now that the migrated settings are stored: a failure before this point keeps the old core options
    // for the next start.
    if (p.mergedClashConfig) prefs_.clearClashConfig();
    // Written last: if complete() throws, the old version number remains and the next start plans
    // the migration afresh.
    prefs_.setVersion();
    co_return config;
}

} // namespace qv
