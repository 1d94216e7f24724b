/*
 * Covers the configuration the service sends to the client: which hosts, URLs, texts and banners
 * pass the vetting, how seq decides between old and new, and what survives in the store. The
 * configuration is process-wide state behind free functions; the fixture ties it to a store in a
 * temporary home. Applying updates memory and store, while loading vets the stored data again.
 * Setting the store forgets what is in memory, so a load must follow before stored values are
 * seen.
 */
#include "storage/preferences_store.h"
#include "support/test_support.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <nlohmann/json.hpp>

using namespace qv;

namespace {

// Every test begins with the default configuration, since setting the store also clears the one in
// memory. Only the revision counter is compared relative to its earlier value.
class ZentorraRemoteConfigTest : public ::testing::Test {
protected:
    qvtest::TempHome home;
    std::unique_ptr<PreferencesStore> store = PreferencesStore::open(home.file("shared_preferences.json"));

    ZentorraRemoteConfigTest() {
        setZentorraRemoteConfigStore([this] { return store.get(); });
    }
    // Drops the callback before the store it reaches through this is destroyed.
    ~ZentorraRemoteConfigTest() override { setZentorraRemoteConfigStore({}); }

    // Waits for the asynchronous work to finish, so checks right after it see the new state.
    void apply(const Json& value) { qvtest::run(applyZentorraAppConfig(value)); }
    // Keys in extra replace whole top-level values, including seq if it holds one.
    static Json config(qint64 seq, Json extra = Json::object()) {
        Json j = {{"seq", seq}};
        j.update(extra);
        return j;
    }
};

} // namespace

TEST_F(ZentorraRemoteConfigTest, HostTestsFollowTheDomainLists) {
    // Hosts are compared without regard to case, and subdomains count, but only at a dot:
    // "notzentorra.com" merely ends in the same letters.
    EXPECT_TRUE(isZentorraCurrentHost("PANEL.Zentorra.com"));
    EXPECT_TRUE(isZentorraCurrentHost("zentorra.pages.dev"));
    EXPECT_FALSE(isZentorraTrustedRemoteHost("zentorra.pages.dev")); // under a free-subdomain suffix
    EXPECT_FALSE(isZentorraCurrentHost("notzentorra.com"));
    EXPECT_TRUE(isZentorraOwnHost("a.zentorra.xyz")); // a domain the service no longer uses
    EXPECT_FALSE(isZentorraCurrentHost("a.zentorra.xyz"));
    EXPECT_TRUE(isZentorraOwnSubscriptionUrl("https://a.zentorra.xyz/s/1"));
    // A profile URL may use plain http; a subscription URL must use https.
    EXPECT_TRUE(isZentorraProfileUrl("http://zentorra.com/s/1"));
    EXPECT_FALSE(isZentorraOwnSubscriptionUrl("http://zentorra.com/s/1"));
    EXPECT_EQ(zentorraHostOf(""), "");
    // The bracket is never closed, so the URL cannot be parsed; the host comes back empty, just as
    // for an empty URL.
    EXPECT_EQ(zentorraHostOf("http://[::1"), "");
    EXPECT_FALSE(isZentorraProfileUrl(""));
}

TEST_F(ZentorraRemoteConfigTest, RemoteUrlsAreVettedStrictly) {
    // Accepted URLs are trimmed, their host is lowered and an empty path becomes "/". A written
    // port is refused even when it is the default 443, and so is an empty query.
    const std::pair<const char*, std::optional<QString>> bases[] = {
        {"https://Zentorra.COM", QString("https://zentorra.com/")},
        {" https://zentorra.net/inv/ ", QString("https://zentorra.net/inv/")},
        {"http://zentorra.com/", std::nullopt},
        {"https://zentorra.com:443/", std::nullopt},
        {"https://u@zentorra.com/", std::nullopt},
        {"https://zentorra.com/?", std::nullopt},
        {"https://zentorra.com/#x", std::nullopt},
        {"https://zentorra.pages.dev/", std::nullopt},
        {"https://evil.example/", std::nullopt},
    };
    for (const auto& [url, expected] : bases)
        EXPECT_EQ(sanitizeRemoteBaseUrl(Json(url)), expected) << url;
    EXPECT_EQ(sanitizeRemoteBaseUrl(Json(3)), std::nullopt);

    // The path must be exactly /cs.html, with no query and no port, so just the first of the four
    // remains.
    EXPECT_EQ(sanitizeCsHosts(
                  Json::array({"https://CS.Zentorra.com/cs.html", "https://zentorra.com/cs.html?x",
                               "https://zentorra.com/cs.html/more", "https://zentorra.com:8443/cs.html"})),
              QStringList{"https://cs.zentorra.com/cs.html"});
    // Six different hosts plus a repeat of the first make seven entries; the list stops at five.
    Json six = Json::array();
    for (int i = 0; i < 6; ++i)
        six.push_back("https://c" + std::to_string(i) + ".zentorra.com/cs.html");
    six.insert(six.begin() + 1, "https://c0.zentorra.com/cs.html");
    EXPECT_EQ(sanitizeCsHosts(six).size(), 5);

    // Refused entries take up no place: the one with a path and the number 7 are skipped, then
    // p.zentorra.com and p0 to p6 fill the eight places. Unlike base URLs, panel hosts are kept
    // without a final slash.
    Json ten = Json::array({"https://p.zentorra.com/api", "https://p.zentorra.com/", 7});
    for (int i = 0; i < 10; ++i)
        ten.push_back("https://p" + std::to_string(i) + ".zentorra.net");
    const QStringList panels = sanitizeRemotePanelHosts(ten);
    ASSERT_EQ(panels.size(), 8);
    EXPECT_EQ(panels.first(), "https://p.zentorra.com");
    EXPECT_EQ(panels.last(), "https://p6.zentorra.net");

    // Surrounding spaces go but a single final slash stays; a doubled one is refused.
    EXPECT_EQ(sanitizeTelegramUrl(Json(" https://t.me/zentorra_news/ ")),
              QString("https://t.me/zentorra_news/"));
    EXPECT_EQ(sanitizeTelegramUrl(Json("https://t.me/abc")), std::nullopt);
    EXPECT_EQ(sanitizeTelegramUrl(Json("https://t.me/zentorra_news//")), std::nullopt);
}

TEST_F(ZentorraRemoteConfigTest, TextsAndBannersKeepOnlyWhatPassesTheLimits) {
    // Only one text survives. A locale whose texts are all dropped disappears too, and "zh_TW" is
    // not accepted as a key here, although zentorraTextLocale maps it to "zh_Hant".
    const ZentorraTexts texts = sanitizeTexts(Json::parse(R"({
        "en": {"ztAboutTagline": "  Fast  ", "ztTrialSpecs": "{x}", "other": "y"},
        "zh_TW": {"ztAboutTagline": "x"},
        "ja": {"ztTrialSpecs": ""}
    })"));
    EXPECT_EQ(texts, (ZentorraTexts{{"en", {{"ztAboutTagline", "Fast"}}}}));
    // A text of 301 characters is dropped whole, not shortened.
    EXPECT_TRUE(sanitizeTexts(Json{{"en", {{"ztAboutTagline", std::string(301, 'x')}}}}).isEmpty());

    // A bad "until" or a space in the id refuses the whole banner, whereas the level and action
    // below fall back to "info" and "none".
    EXPECT_FALSE(ZentorraBanner::parse(Json::parse(R"({"id": "b1", "text": "Hi", "until": "tomorrow"})")));
    EXPECT_FALSE(ZentorraBanner::parse(Json::parse(R"({"id": "b 1", "text": "Hi"})")));
    const auto b = ZentorraBanner::parse(
        Json::parse(R"({"id": "b1", "text": " Hi ", "level": "error", "action": "open"})"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->level, "info");
    EXPECT_EQ(b->action, "none");
    EXPECT_EQ(b->text, "Hi");
    // The end time is exclusive: active at 999, over at 1000.
    const auto until = ZentorraBanner::parse(Json::parse(R"({"id": "b2", "text": "x", "until": 1000})"));
    EXPECT_TRUE(until->activeAt(999));
    EXPECT_FALSE(until->activeAt(1000));

    // A script named in the tag outweighs the region, so "zh-Hant-CN" is still traditional; bare
    // "zh" goes to "zh_CN".
    EXPECT_EQ(zentorraTextLocale("zh_TW"), "zh_Hant");
    EXPECT_EQ(zentorraTextLocale("zh-Hant-CN"), "zh_Hant");
    EXPECT_EQ(zentorraTextLocale("zh"), "zh_CN");
    EXPECT_EQ(zentorraTextLocale("en_US"), "en");
}

TEST_F(ZentorraRemoteConfigTest, SeqDecidesAndMissingKeysClear) {
    // Taken as a starting point because earlier tests in the same process may have raised the
    // counter.
    const int before = zentorraAppConfigRevision().value();
    apply(config(
        5, {{"hosts", {{"cs", {"https://zentorra.org/cs.html"}}, {"invite_base", "https://zentorra.io/r"}}},
            {"banner", {{"id", "b"}, {"text", "t"}}}}));
    EXPECT_EQ(zentorraAppConfig().seq, 5);
    EXPECT_EQ(zentorraAppConfig().cs, QStringList{"https://zentorra.org/cs.html"});
    EXPECT_EQ(zentorraInviteBase(), "https://zentorra.io/r");
    EXPECT_EQ(zentorraAppConfigRevision().value(), before + 1);
    // The remote host is put in front of three others, so it is tried first without displacing
    // them.
    EXPECT_EQ(zentorraCsHosts().first(), "https://zentorra.org/cs.html");
    EXPECT_EQ(zentorraCsHosts().size(), 4);

    // Lower seq: refused, yet its panel hosts still apply. Equal seq merges; invalid cs keeps the current.
    apply(config(4, {{"hosts", {{"panel", {"https://p.zentorra.net"}}}}}));
    EXPECT_EQ(zentorraAppConfig().seq, 5);
    EXPECT_EQ(zentorraRemotePanelHosts(), QStringList{"https://p.zentorra.net"});
    apply(config(5, {{"hosts", {{"cs", {"https://evil.example/cs.html"}}}},
                     {"banner", {{"id", "b"}, {"until", "x"}}}}));
    EXPECT_EQ(zentorraAppConfig().cs, QStringList{"https://zentorra.org/cs.html"});
    // At an equal seq a missing invite_base clears the old one, and so does a banner that fails
    // vetting. Only the refused cs list falls back to the current value.
    EXPECT_FALSE(zentorraAppConfig().inviteBase);
    EXPECT_FALSE(zentorraAppConfig().banner);
    // seq must be a non-negative JSON integer: 3.0 is a float and "9" is text, so both are
    // refused, as is a value that is not an object.
    for (const Json& bad : {Json{{"seq", 3.0}}, Json{{"seq", "9"}}, Json{{"seq", -1}}, Json::array()})
        EXPECT_FALSE(mergeZentorraAppConfig(ZentorraAppConfig{}, bad)) << bad.dump();

    // No change: no revision.
    const int settled = zentorraAppConfigRevision().value();
    apply(config(5, {{"hosts", {{"cs", {"https://zentorra.org/cs.html"}}}}}));
    EXPECT_EQ(zentorraAppConfigRevision().value(), settled);

    // A reset goes back to the defaults and does not keep its own seq. Had 99 stayed, the
    // configuration with seq 0 below would be refused as older.
    apply(Json{{"reset", true}, {"seq", 99}});
    EXPECT_EQ(zentorraAppConfig(), ZentorraAppConfig{});
    apply(config(0, {{"links", {{"official_site", "https://zentorra.app"}}}}));
    EXPECT_EQ(zentorraOfficialSiteUrl(), "https://zentorra.app/");
}

TEST_F(ZentorraRemoteConfigTest, AnOversizedConfigurationChangesNothingNotEvenItsPanelHosts) {
    Json big = config(1, {{"hosts", {{"panel", {"https://p.zentorra.net"}}}}});
    const std::string base = big.dump();
    // The pad key costs nine characters besides its content, so the text comes to exactly 65,537
    // bytes, one over the limit.
    big["pad"] = std::string(65'537 - base.size() - std::string(R"(,"pad":"")").size(), 'x');
    ASSERT_EQ(big.dump().size(), 65'537u);
    apply(big);
    EXPECT_EQ(zentorraAppConfig().seq, 0);
    EXPECT_TRUE(zentorraRemotePanelHosts().isEmpty());
    // One character less gives 65,536 bytes, which is still accepted: the limit is inclusive.
    big["pad"] = std::string(big["pad"].get<std::string>().size() - 1, 'x');
    apply(big);
    EXPECT_EQ(zentorraAppConfig().seq, 1);
}

TEST_F(ZentorraRemoteConfigTest, TheStoredConfigurationAndHostsComeBackVettedAgain) {
    Json texts = {{"zh_Hant", {{"ztAboutTagline", "快"}}}};
    Json panel = {{"panel", {"https://p.zentorra.net", "https://q.zentorra.net"}}};
    apply(config(7, {{"hosts", panel}, {"texts", texts}}));
    setZentorraRemoteConfigStore([this] { return store.get(); }); // a restart forgets the memory
    // Shows that memory is really empty, so the values checked after the loads can only come from
    // the store.
    EXPECT_EQ(zentorraAppConfig().seq, 0);
    // Panel hosts and the configuration are loaded by separate calls; neither check below stands
    // in for the other.
    qvtest::run(loadZentorraRemotePanelHosts());
    qvtest::run(loadZentorraAppConfig());
    EXPECT_EQ(zentorraAppConfig().seq, 7);
    EXPECT_EQ(zentorraRemotePanelHosts(), (QStringList{"https://p.zentorra.net", "https://q.zentorra.net"}));
    EXPECT_EQ(zentorraAppConfig().texts.value("zh_Hant").value("ztAboutTagline"), "快");
    // An empty list never empties the current one.
    qvtest::run(applyZentorraRemotePanelHosts(Json::array({"https://evil.example"})));
    EXPECT_EQ(zentorraRemotePanelHosts().size(), 2);

    // Unusable stored text must leave the defaults after a load. The store is set again first so
    // that the seq 7 still in memory cannot hide the result.
    store->setString(kZentorraAppConfigKey, QString(65'537, ' '));
    setZentorraRemoteConfigStore([this] { return store.get(); });
    qvtest::run(loadZentorraAppConfig());
    EXPECT_EQ(zentorraAppConfig().seq, 0);
}
