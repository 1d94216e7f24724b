#include "models/patch_clash_config.h"

#include "models/record_json.h"

namespace qv {

Tun Tun::fromJson(const Json& j) {
    return json::readRecord<Tun>(j);
}
Tun Tun::safeFormJson(const Json* j) {
    return json::safeReadRecord<Tun>(j, defaultTun());
}
Json Tun::toJson() const {
    return json::writeRecord(*this);
}

const Tun& defaultTun() {
    static const Tun v;
    return v;
}

Tun getRealTun(const Tun& tun, RouteMode /*routeMode*/) {
    Tun real = tun;
    real.autoRoute = true;
    real.strictRoute = true;
    real.routeAddress = {};
    return real;
}

PatchClashConfig PatchClashConfig::fromJson(const Json& j) {
    return json::readRecord<PatchClashConfig>(j);
}
Json PatchClashConfig::toJson() const {
    return json::writeRecord(*this);
}

const PatchClashConfig& defaultPatchClashConfig() {
    static const PatchClashConfig v = [] {
        PatchClashConfig c;
        c.logLevel = LogLevel::info;
        return c;
    }();
    return v;
}

} // namespace qv
