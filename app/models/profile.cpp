/*
 * Builds profiles, reads the usage header of a subscription, and keeps labels and link keys
 * distinct. Header numbers are parsed strictly, but an unreadable one counts as zero instead of
 * failing the whole header. Labels are compared in the form a profile would show, where the id can
 * stand in for the label.
 */
#include "models/profile.h"

#include "models/model_services.h"
#include "models/record_json.h"
#include "models/utils.h"

#include <QSet>

#include <charconv>
#include <chrono>
#include <limits>

namespace qv {

namespace {

// An integer as the usage header writes it: optional sign, decimal digits or "0x" and hexadecimal digits,
// white space around it; none for anything else or a value outside 64 bits.
std::optional<qint64> parseHeaderInt(const QString& text) {
    const QByteArray raw = text.trimmed().toLatin1();
    std::string_view s(raw.constData(), static_cast<size_t>(raw.size()));
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" has only two characters, so it stays decimal and is refused at the "x". The
    // prefix has to go because from_chars does not accept it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    // Checking each character first also refuses a second sign, as in "+-5", and blanks after the
    // sign.
    for (char c : s) {
        const bool digit =
            (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    // The negative range reaches one further than the positive. The magnitude 9223372036854775808
    // fits only with a minus sign, and it is returned directly because it cannot be converted to
    // qint64 and then negated.
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min()
                                            : -static_cast<qint64>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<qint64>(magnitude);
}

} // namespace

// "upload=1; download=0x10; total=; expire" gives 1, 16, 0 and 0: "total" has no readable number
// and "expire" has no "=". A missing header gives the default record.
SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString>& header) {
    if (!header) return {};
    QHash<QString, std::optional<qint64>> values;
    for (const QString& rawPart : header->split(QLatin1Char(';'))) {
        const QString part = rawPart.trimmed();
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // An empty part (after a trailing ";") or one without "=" carries nothing; the others still count.
        if (eq < 0) continue;
        const QString key = part.left(eq);
        QString value = part.mid(eq + 1);
        // Only the text between the first and second "=" counts, so "total=5=6" reads as 5.
        const qsizetype second = value.indexOf(QLatin1Char('='));
        if (second >= 0) value.truncate(second);
        // A repeated key replaces the earlier value even when the later one is unreadable:
        // "upload=5;upload=x" ends as 0.
        values.insert(key, parseHeaderInt(value));
    }
    auto take = [&](const char* key) { return values.value(QLatin1String(key)).value_or(0); };
    return {take("upload"), take("download"), take("total"), take("expire")};
}

Json SubscriptionInfo::toJson() const {
    return json::writeRecord(*this);
}
SubscriptionInfo SubscriptionInfo::fromJson(const Json& j) {
    return json::readRecord<SubscriptionInfo>(j);
}

// The id comes from newRecordId, so a background worker needs its ThreadIdSource in place before
// it calls this.
Profile Profile::normal(const std::optional<QString>& label, const std::optional<QString>& url) {
    Profile p;
    p.id = ProfileId(newRecordId());
    p.label = label.value_or(QString());
    p.url = url.value_or(QString());
    p.autoUpdateDuration = std::chrono::duration_cast<Duration>(std::chrono::hours(24));
    return p;
}

Json Profile::toJson() const {
    return json::writeRecord(*this);
}
Profile Profile::fromJson(const Json& j) {
    return json::readRecord<Profile>(j);
}

QString Profile::updatingKey() const {
    return QStringLiteral("profile_") + id.toString();
}

QString Profile::realLabel() const {
    return takeFirstValid(label, {id.toString()});
}

std::optional<Profile> getProfile(const QList<Profile>& profiles, std::optional<ProfileId> id) {
    if (!id) return std::nullopt;
    for (const auto& p : profiles)
        if (p.id == *id) return p;
    return std::nullopt;
}

// The profile's own entry in the list is left out by id, so saving it again under its present
// label is no clash.
Profile optimizeLabel(const QList<Profile>& profiles, const Profile& profile) {
    QSet<QString> taken;
    for (const auto& other : profiles)
        if (other.id != profile.id) taken.insert(other.label);
    Profile result = profile;
    const QString decimalId = profile.id.toString();
    // Each round tries the label made from the last clashing one, so the loop relies on
    // getOverwriteLabel reaching a label that is not taken. If the first candidate is free, the
    // profile comes back with its label exactly as given.
    for (;;) {
        const QString candidate = takeFirstValid(result.label, {decimalId});
        if (!taken.contains(candidate)) return result;
        result.label = getOverwriteLabel(candidate);
    }
}

// Absent parts are left out together with their separator: profile 5 and rule 7 without a scene
// give "5_7", and rule 7 alone gives "7".
QString ProfileRuleLink::key() const {
    QStringList parts;
    if (profileId) parts.append(profileId->toString());
    parts.append(ruleId.toString());
    if (scene) parts.append(storedName(*scene));
    return parts.join(QLatin1Char('_'));
}

} // namespace qv
