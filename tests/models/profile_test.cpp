/*
 * Runs small tables of input and expected values against the profile records: the usage header
 * parser, the label helpers, the JSON form and the step that applies a download's headers. The
 * parser is checked alone first and then again through withDownloadHeaders, which stores its
 * result in a copy of the profile. Most checks compare whole records, so a field that changes
 * unasked fails the test too.
 */
#include "models/profile.h"
#include "models/profile_file.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include "model_fakes.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The update interval is fixed at 24 hours, so two profiles built here can differ in id, label and
// url alone, and whole-record comparisons stay about those three.
Profile profileWith(qint64 id, const QString& label, const QString& url = {}) {
    Profile p;
    p.id = ProfileId(id);
    p.label = label;
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

} // namespace

TEST(ProfileUsageHeader, Table) {
    struct Case {
        // An absent header is a case of its own, yet it gives the same four zeros as one with
        // nothing readable in it.
        std::optional<QString> header;
        SubscriptionInfo expected;
    };
    // Expected values stand in the order upload, download, total, expire. Each field is read on
    // its own: 9223372036854775808 is one more than a signed 64-bit integer holds, so upload falls
    // to 0 while total beside it keeps the largest value. In the hexadecimal row 0x10 gives 16,
    // and both signs are accepted.
    const Case cases[] = {
        {std::nullopt, {0, 0, 0, 0}},
        {QStringLiteral("upload=10; download=20; total=300; expire=4"), {10, 20, 300, 4}},
        {QStringLiteral("upload=5;download=x"), {5, 0, 0, 0}},
        {QStringLiteral("Upload=5"), {0, 0, 0, 0}},           // keys are case-sensitive
        {QStringLiteral("upload=5; upload=7"), {7, 0, 0, 0}}, // a later repeat wins
        {QStringLiteral("upload=5; upload=x"), {0, 0, 0, 0}}, // ... also when it is unreadable
        {QStringLiteral("expire="), {0, 0, 0, 0}},
        {QStringLiteral("upload =5; total= 9 "), {0, 0, 9, 0}}, // a blank before "=" belongs to the key
        {QStringLiteral("total=0x10; expire=-3; download=+4"), {0, 4, 16, -3}},
        {QStringLiteral("upload=9223372036854775808; total=9223372036854775807"),
         {0, 0, 9223372036854775807LL, 0}},
        {QStringLiteral("upload=1=2; total=2"), {1, 0, 2, 0}}, // the value ends at a second "="
        // Empty and "="-less parts are skipped instead of failing the whole update.
        {QStringLiteral("upload=1; total=2;"), {1, 0, 2, 0}},
        {QStringLiteral("junk; ; download=3"), {0, 3, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscriptionInfo::formHString(c.header), c.expected)
            << c.header.value_or("<none>").toStdString();
}

TEST(Profile, LabelsKeysAndLookup) {
    // A label of blanks counts as no label once trimmed, so the shown name falls back to the id.
    const Profile blank = profileWith(42, QStringLiteral("  "));
    EXPECT_EQ(blank.realLabel(), QStringLiteral("42"));
    EXPECT_EQ(blank.updatingKey(), QStringLiteral("profile_42"));
    EXPECT_EQ(profileWith(1, QStringLiteral(" Work ")).realLabel(), QStringLiteral("Work"));

    // The key joins the parts that are present with underscores and leaves the order text out, so
    // the second link, with a rule id alone, gives just "9". The extra parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_EQ((ProfileRuleLink{ProfileId(7), RuleId(9), RuleScene::disabled, std::nullopt}.key()),
              QStringLiteral("7_9_disabled"));
    EXPECT_EQ((ProfileRuleLink{std::nullopt, RuleId(9), std::nullopt, QStringLiteral("a0")}.key()),
              QStringLiteral("9"));

    // Two entries share id 2 on purpose: lookup returns the first match, "b".
    const QList<Profile> list{profileWith(1, "a"), profileWith(2, "b"), profileWith(2, "c")};
    EXPECT_EQ(getProfile(list, ProfileId(2))->label, QStringLiteral("b"));
    EXPECT_FALSE(getProfile(list, ProfileId(3)));
    EXPECT_FALSE(getProfile(list, std::nullopt));
}

TEST(Profile, OptimizeLabelTable) {
    struct Case {
        QList<Profile> others;
        Profile profile;
        QString expected;
    };
    // A label clashes when another id already shows the same trimmed name; the counter then rises
    // until a name is free. For "Home" with "Home" and "Home(1)" taken, the result is "Home(2)".
    // Without a clash the label stays as typed, blanks included. A blank label competes under its
    // id, so profile 42 becomes "42(1)" when another profile is called "42".
    const Case cases[] = {
        {{}, profileWith(1, " Home "), QStringLiteral(" Home ")},
        {{profileWith(1, "Home")}, profileWith(1, "Home"), QStringLiteral("Home")}, // the same profile
        {{profileWith(1, "Home"), profileWith(2, "Home(1)")},
         profileWith(3, "Home"),
         QStringLiteral("Home(2)")},
        {{profileWith(1, "Home")}, profileWith(3, " Home "), QStringLiteral("Home(1)")},
        {{profileWith(1, "42")}, profileWith(42, ""), QStringLiteral("42(1)")},
        {{profileWith(1, "Home(99)")}, profileWith(2, "Home(99)"), QStringLiteral("Home(100)")},
        {{profileWith(1, "Home(9)"), profileWith(2, "Home(10)")},
         profileWith(3, "Home(9)"),
         QStringLiteral("Home(11)")},
        {{profileWith(1, "home")}, profileWith(2, "Home"), QStringLiteral("Home")}, // case-sensitive
        {{profileWith(1, "")}, profileWith(2, ""), QStringLiteral("")},             // "2" is free
    };
    for (const auto& c : cases) {
        const Profile out = optimizeLabel(c.others, c.profile);
        EXPECT_EQ(out.label, c.expected) << c.profile.label.toStdString();
        Profile expected = c.profile;
        expected.label = c.expected;
        EXPECT_EQ(out, expected); // only the label changes
    }
}

TEST(Profile, NormalAndJson) {
    // The fake services must be in place before Profile::normal runs, because the new profile
    // takes its id from them; 77 is the first one handed out.
    qvtest::FakeModelServices fakes(77);
    const Profile p = Profile::normal(QStringLiteral("Sub"), QStringLiteral("https://example.test/s"));
    EXPECT_EQ(p.id, ProfileId(77));
    EXPECT_EQ(p.autoUpdateDuration, std::chrono::seconds(86400));
    EXPECT_TRUE(p.autoUpdate);
    EXPECT_EQ(p.overwriteType, OverwriteType::standard);
    EXPECT_FALSE(p.lastUpdateDate || p.subscriptionInfo || p.scriptId || p.order || p.currentGroupName);

    // A fractional id is cut, not rounded, so 5.9 reads as 5. The two keys given are the required
    // ones; the rest keep the defaults of a new Profile.
    const Profile minimal = Profile::fromJson(Json::parse(R"({"id": 5.9, "autoUpdateDuration": 1000})"));
    Profile expectedMinimal;
    expectedMinimal.id = ProfileId(5);
    expectedMinimal.autoUpdateDuration = Duration(1000);
    EXPECT_EQ(minimal, expectedMinimal);

    // This id is 2^53 + 1, the first whole number a double cannot hold. A detour through floating
    // point would turn it into 9007199254740992 and break the round trip below.
    Profile full = profileWith(9007199254740993LL, "L", "u");
    full.currentGroupName = QStringLiteral("G");
    full.lastUpdateDate = DateTime::fromMicros(1704067200123456LL);
    full.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    full.autoUpdate = false;
    full.selectedMap = {{"b", "x"}, {"a", "y"}};
    full.unfoldSet = {"g1", "g2"};
    full.overwriteType = OverwriteType::script;
    full.scriptId = ScriptId(12);
    full.order = 3;
    const Json written = full.toJson();
    EXPECT_EQ(written.size(), 13u);
    // Keys keep the order in which they were written; a map sorted by name would put "autoUpdate"
    // first.
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(json::dump(written["id"]), "9007199254740993");
    EXPECT_EQ(Profile::fromJson(json::parse(json::dump(written))), full);
    EXPECT_TRUE(text::toText(full).startsWith(QStringLiteral("Profile(id: 9007199254740993, label: L, ")));

    // Each text has one defect: id missing, duration missing, wrong letter case in an enum word,
    // an unreadable date, a number where the map needs text, and an id given as text.
    const char* failing[] = {
        R"({"autoUpdateDuration": 1})",
        R"({"id": 1})",
        R"({"id": 1, "autoUpdateDuration": 1, "overwriteType": "Script"})",
        R"({"id": 1, "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})",
        R"({"id": 1, "autoUpdateDuration": 1, "selectedMap": {"a": 1}})",
        R"({"id": "1", "autoUpdateDuration": 1})",
    };
    for (const char* f : failing)
        EXPECT_THROW(Profile::fromJson(Json::parse(f)), FormatError) << f;
}

// The download's headers name and measure the profile: the first of a repeated header counts, an existing
// label stays, a blank one takes the disposition's file name and then the id.
TEST(ProfileDownloadHeaders, NameAndUsageComeFromTheHeaders) {
    Profile profile = profileWith(4096, "Old", "https://example.test/sub");
    profile.subscriptionInfo = SubscriptionInfo{7, 7, 7, 7};
    // Header names match in any letter case, so both pairs count as repeats. The encoded name
    // decodes to " My Sub.yaml" and loses its leading blank.
    FileResponse response{"proxies: []\n",
                          {
                              {"Content-Disposition", "attachment; filename*=UTF-8''%20My%20Sub.yaml"},
                              {"content-disposition", "attachment; filename=second.yaml"},
                              {"Subscription-Userinfo", "upload=1; download=2; total=3; expire=4;"},
                              {"subscription-userinfo", "upload=9"},
                          }};
    Profile updated = withDownloadHeaders(profile, response);
    EXPECT_EQ(updated.label, QStringLiteral("Old"));
    // The repeated header is ignored as a whole, not merged: upload stays 1 instead of becoming 9,
    // and the old sevens are gone.
    EXPECT_EQ(updated.subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));
    EXPECT_EQ(updated.url, profile.url);

    profile.label = QStringLiteral(" ");
    EXPECT_EQ(withDownloadHeaders(profile, response).label, QStringLiteral("My Sub.yaml"));

    // Without headers the usage is still overwritten, with zeros, so figures from an earlier
    // download do not linger.
    response.headers = {};
    updated = withDownloadHeaders(profile, response);
    EXPECT_EQ(updated.label, QStringLiteral("4096"));
    EXPECT_EQ(updated.subscriptionInfo, (SubscriptionInfo{0, 0, 0, 0}));
}
