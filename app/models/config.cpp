/*
 * Reads and writes the whole settings record and decides how much is lost when a stored value is
 * bad. The generic reader does most of the work; the dashboard cards get a second, more forgiving
 * pass, and the application settings can fall back to their defaults as a unit. The opening window
 * size is also worked out here.
 */
#include "models/config.h"

#include "models/record_json.h"

namespace qv {

QList<DashboardWidget> AppSettingProps::defaultDashboardWidgets() {
    static const QList<DashboardWidget> list = {DashboardWidget::zentorraAccount,
                                                DashboardWidget::connectButton, DashboardWidget::currentRoute,
                                                DashboardWidget::networkSpeed, DashboardWidget::outboundMode};
    return list;
}

QString AppSettingProps::defaultTestUrl() {
    return QStringLiteral("https://www.gstatic.com/generate_204");
}

AppSettingProps AppSettingProps::readJson(const Json& j) {
    if (!j.is_object()) json::throwType(kTypeName, "an object", j);
    // The generic pass comes first because it builds the record; the cards are then read again
    // from the raw JSON. When the key is absent or null, that second pass is skipped.
    AppSettingProps p = json::readRecord<AppSettingProps>(j);
    auto it = j.find("dashboardWidgets");
    if (it != j.end() && !it->is_null()) {
        // A value that is not a list throws here, which makes safeFromJson reset all application
        // settings. A list with a bad element costs only the card choice.
        if (!it->is_array()) json::throwType("dashboardWidgets", "a list", *it);
        p.dashboardWidgets = dashboardWidgetsSafeFormJson(&*it);
    }
    return p;
}

AppSettingProps AppSettingProps::safeFromJson(const Json* j) {
    if (!j) return {};
    try {
        return readJson(*j);
    } catch (const std::exception&) {
        return {};
    }
}

Json AppSettingProps::toJson() const {
    return json::writeRecord(*this);
}

QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json* j) {
    if (!j || !j->is_array()) return AppSettingProps::defaultDashboardWidgets();
    // An empty stored list stays empty, as does one naming only the dropped switches; the default
    // list replaces only unreadable input.
    QList<DashboardWidget> out;
    out.reserve(static_cast<qsizetype>(j->size()));
    for (const auto& e : *j) {
        if (!e.is_string()) return AppSettingProps::defaultDashboardWidgets();
        const auto w = enumFromStored<DashboardWidget>(std::string_view(e.get_ref<const std::string&>()));
        if (!w) return AppSettingProps::defaultDashboardWidgets();
        // Older lists may name the TUN and system-proxy switches; they are not kept.
        if (*w == DashboardWidget::tunButton || *w == DashboardWidget::systemProxyButton) continue;
        out.append(*w);
    }
    return out;
}

QSizeF WindowProps::size() const {
    // Checked before the minimums, since 0 x 0 would otherwise open at 900 x 660. A saved 800 x
    // 700 becomes 900 x 700, and 1200 x 0 counts as unsaved.
    if (width <= 0 || height <= 0) return {1040, 760};
    return {std::max(width, kMinimumWidth), std::max(height, kMinimumHeight)};
}

WindowProps WindowProps::fromJson(const Json& j) {
    return j.is_null() ? WindowProps{} : json::readRecord<WindowProps>(j);
}
Json WindowProps::toJson() const {
    return json::writeRecord(*this);
}

Config Config::fromJson(const Json& j) {
    return json::readRecord<Config>(j);
}

Config Config::realFromJson(const Json* j) {
    return j ? fromJson(*j) : Config{};
}

Json Config::toJson() const {
    return json::writeRecord(*this);
}

} // namespace qv
