// The row records' JSON and text forms.

#include "database/rows.h"

#include "enum/enum_ops.h"
#include "models/record_json.h"
#include "models/record_text.h"

namespace qv::db {

// JSON forms: keyed by field names, date-times as milliseconds since the epoch, enumerations by name.
Json RawProfile::toJson() const {
    // The general writer runs first, and the assignments after it replace its entries for the
    // fields that need a special form. Swapping the order would lose them.
    Json j = json::writeRecord(*this);
    j["lastUpdateDate"] = lastUpdateDate ? Json(lastUpdateDate->millis()) : Json(nullptr);
    j["overwriteType"] = std::string(enumName(overwriteType));
    return j;
}
Json RawScript::toJson() const {
    Json j = json::writeRecord(*this);
    j["lastUpdateTime"] = lastUpdateTime.millis();
    return j;
}
Json RawRule::toJson() const {
    Json j = json::writeRecord(*this);
    j["ruleAction"] = std::string(enumName(ruleAction));
    return j;
}
Json RawProfileRuleLink::toJson() const {
    Json j = json::writeRecord(*this);
    // A link without a scene keeps the key with a null value, so readers find the same set of keys
    // either way.
    j["scene"] = scene ? Json(std::string(enumName(*scene))) : Json(nullptr);
    return j;
}
Json RawProxyGroup::toJson() const {
    // No enumeration is replaced here because the row already holds its type in the stored form
    // that toProxyGroup parses.
    return json::writeRecord(*this);
}
Json IconRecord::toJson() const {
    return json::writeRecord(*this);
}

QString RawProfile::toString() const {
    // The text comes from the record itself, not from toJson, so the replacements made there do
    // not show here.
    return text::toText(*this);
}
QString RawScript::toString() const {
    return text::toText(*this);
}
QString RawRule::toString() const {
    return text::toText(*this);
}
QString RawProfileRuleLink::toString() const {
    return text::toText(*this);
}
QString RawProxyGroup::toString() const {
    return text::toText(*this);
}
QString IconRecord::toString() const {
    return text::toText(*this);
}

} // namespace qv::db
