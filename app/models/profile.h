#pragma once

// Profiles: one subscription or imported configuration file, its subscription usage, and the link that ties a
// stored rule to a profile. The file operations (download, save, re-download) are the profile actions' own.

#include "enum/enum.h"
#include "models/json_fwd.h"
#include "models/record.h"
#include "models/record_ids.h"

#include <optional>

namespace qv {

// The usage a subscription reports, in bytes; expire in seconds since the Unix epoch. 0 is "not reported".
struct SubscriptionInfo {
    static constexpr std::string_view kTypeName = "SubscriptionInfo";
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;
    bool operator==(const SubscriptionInfo&) const = default;
    static constexpr auto fields() {
        return std::tuple{
            field("upload", &SubscriptionInfo::upload), field("download", &SubscriptionInfo::download),
            field("total", &SubscriptionInfo::total), field("expire", &SubscriptionInfo::expire)};
    }

    // Reads a "subscription-userinfo" header value ("upload=1; download=2; total=3; expire=4"). Keys match
    // exactly; a later repeat of a key wins; parts that are empty or hold no "=" are skipped; a value that is
    // no 64-bit integer counts as absent.
    static SubscriptionInfo formHString(const std::optional<QString>& header);

    Json toJson() const;
    static SubscriptionInfo fromJson(const Json& j);
};

struct Profile {
    static constexpr std::string_view kTypeName = "Profile";
    ProfileId id;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<DateTime> lastUpdateDate;
    Duration autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    OrderedMap<QString, QString> selectedMap;
    OrderedSet<QString> unfoldSet;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<ScriptId> scriptId;
    std::optional<qint64> order;
    bool operator==(const Profile&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &Profile::id).required(),
                          field("label", &Profile::label),
                          field("currentGroupName", &Profile::currentGroupName),
                          field("url", &Profile::url),
                          field("lastUpdateDate", &Profile::lastUpdateDate),
                          field("autoUpdateDuration", &Profile::autoUpdateDuration).required(),
                          field("subscriptionInfo", &Profile::subscriptionInfo),
                          field("autoUpdate", &Profile::autoUpdate),
                          field("selectedMap", &Profile::selectedMap),
                          field("unfoldSet", &Profile::unfoldSet),
                          field("overwriteType", &Profile::overwriteType),
                          field("scriptId", &Profile::scriptId),
                          field("order", &Profile::order)};
    }

    // A new profile with a fresh id, updated daily.
    static Profile normal(const std::optional<QString>& label = std::nullopt,
                          const std::optional<QString>& url = std::nullopt);

    Json toJson() const;
    static Profile fromJson(const Json& j);

    // "profile_" and the decimal id: the key of the flag that marks an update in progress.
    QString updatingKey() const;
    // The trimmed label, or the decimal id when the label is blank.
    QString realLabel() const;
};

// The first profile with this id, or none.
std::optional<Profile> getProfile(const QList<Profile>& profiles, std::optional<ProfileId> id);

// `profile` with a label that no other profile of the list bears: an unclashing label is kept as given; a
// clashing one is numbered ("Home" -> "Home(1)" -> "Home(2)" ...) until it is free.
Profile optimizeLabel(const QList<Profile>& profiles, const Profile& profile);

// Ties a stored rule to a profile: without profile and scene a global rule; with a profile, the scene says
// whether the rule was added for it, is a global rule disabled for it, or belongs to its custom override.
struct ProfileRuleLink {
    static constexpr std::string_view kTypeName = "ProfileRuleLink";
    std::optional<ProfileId> profileId;
    RuleId ruleId;
    std::optional<RuleScene> scene;
    std::optional<QString> order;
    bool operator==(const ProfileRuleLink&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("profileId", &ProfileRuleLink::profileId),
                          field("ruleId", &ProfileRuleLink::ruleId), field("scene", &ProfileRuleLink::scene),
                          field("order", &ProfileRuleLink::order)};
    }

    // The link's identity: profile id, rule id and scene name, absent parts left out, joined with "_".
    QString key() const;
};

} // namespace qv
