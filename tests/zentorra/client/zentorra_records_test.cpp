/*
 * Pins down how JSON from the service becomes plans, orders, users, commission settings, invites,
 * tickets, notices and traffic records. Tests feed literal JSON to fromJson and compare the
 * fields, or the texts and figures derived from them. Across the records, a missing or badly
 * shaped value ends as a default, an absent optional or a dropped list entry instead of an error.
 * Amounts are held in cents. Several expected texts are English and depend on the loaded locale.
 */
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "support/test_support.h"
#include "zentorra/account/zentorra_referral.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/support/zentorra_support.h"

#include <nlohmann/json.hpp>

#include <tuple>

using namespace qv;
using zentorra::_b;
using zentorra::_i;

TEST(ZentorraRecords, NumbersAndBooleansAreReadLeniently) {
    // Fractions are cut toward zero, so -3.9 gives -3. Text must be a whole integer: "12" counts,
    // "12.5" falls to 0. A boolean is not taken as a number.
    const std::pair<Json, qint64> ints[] = {{Json(12), 12},    {Json(-3.9), -3}, {Json("12"), 12},
                                            {Json("12.5"), 0}, {Json(true), 0},  {Json(), 0}};
    for (const auto& [value, expected] : ints)
        EXPECT_EQ(_i(value), expected) << value.dump();
    // Only the number 1, also written 1.0, and true count as true. The text "1" and the number 2
    // do not.
    const std::pair<Json, bool> bools[] = {{Json(1), true},    {Json(1.0), true}, {Json(true), true},
                                           {Json("1"), false}, {Json(2), false},  {Json(), false}};
    for (const auto& [value, expected] : bools)
        EXPECT_EQ(_b(value), expected) << value.dump();
}

TEST(ZentorraRecords, PlanPeriodsComeFromTheOwnKeyBeforePricesAndInTheFixedOrder) {
    // Each price is looked up on the plan itself first and in "prices" only when the plan lacks
    // the key. An unreadable price, like a zero one, gives no period, while the text "15000" is
    // accepted.
    const ZentorraPlan plan = ZentorraPlan::fromJson(Json::parse(R"({
        "id": "9", "name": "Pro", "transfer_enable": 100, "speed_limit": "fast",
        "month_price": 0, "onetime_price": "x", "year_price": "15000",
        "prices": {"month_price": 1500, "quarter_price": 4000},
        "tags": "[\"hot\", \" new \", \"\", \"a\", \"b\", \"c\"]"
    })"));
    EXPECT_EQ(plan.id, 9);
    EXPECT_EQ(plan.speedMbps, std::nullopt);
    QStringList keys;
    for (const ZentorraPlanPeriod& p : plan.periods)
        keys << p.key;
    // month_price is the plan's own 0: no monthly period, though "prices" holds one.
    EXPECT_EQ(keys, (QStringList{"quarter_price", "year_price"}));
    EXPECT_EQ(plan.periods.first().label, "Quarterly");
    // The tags arrive as text that itself holds a JSON array. Entries are trimmed, the empty one
    // is dropped and four are kept, so "c" falls off.
    EXPECT_EQ(plan.tags, (QStringList{"hot", "new", "a", "b"}));
    // Text that is not a JSON array gives no tags; it is not split at commas.
    EXPECT_EQ(ZentorraPlan::parseTags(Json("hot,new")), QStringList{});
    EXPECT_EQ(ZentorraPlan::fromJson(Json::parse(R"({"name": null})")).name, "Plan");
}

// A plan read in one language shows its periods in the next after a language change; a period of a key the
// client does not know keeps the label it came with.
TEST(ZentorraRecords, APeriodIsNamedInTheLanguageOfTheMoment) {
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    // Parsed once, under English, so the label stored in the period is English. The loop can only
    // pass if shownLabel looks the name up by key at each call.
    const ZentorraPlan plan =
        ZentorraPlan::fromJson(Json::parse(R"({"id": 1, "name": "Pro", "month_price": 1500})"));
    ASSERT_EQ(plan.periods.size(), 1);
    // English comes last so that it stays loaded for later tests, which compare English texts.
    for (const char* name : {"zh_CN", "ru", "en"}) {
        const AppLocalizations& l = AppLocalizations::load(*getLocaleForString(QString::fromLatin1(name)));
        EXPECT_EQ(plan.periods.first().shownLabel(), l.ztMonthly()) << name;
    }
    EXPECT_EQ(
        (ZentorraPlanPeriod{QStringLiteral("lunar_price"), QStringLiteral("Lunar"), 29, 100}).shownLabel(),
        "Lunar");
}

TEST(ZentorraRecords, MoneyAndDurationTexts) {
    // Only the prices matter to the range text, so key, label and days are fillers.
    auto plan = [](QList<qint64> prices) {
        ZentorraPlan p;
        for (qint64 c : prices)
            p.periods << ZentorraPlanPeriod{"k", "l", 30, c};
        return p;
    };
    // "From" appears only when the prices differ, hence not for two periods of 1500 cents. Whole
    // amounts lose their decimals here, while an order's amount keeps them: 1500 cents is ¥15 for
    // a plan and ¥15.00 for an order.
    EXPECT_EQ(plan({1500}).priceRangeText(), "¥15");
    EXPECT_EQ(plan({1500, 4000}).priceRangeText(), "From ¥15");
    EXPECT_EQ(plan({1500, 1500}).priceRangeText(), "¥15");
    EXPECT_EQ((ZentorraPlanPeriod{"k", "l", 30, 1999}).priceText(), "¥19.99");
    EXPECT_EQ((ZentorraPlanPeriod{"k", "l", 30, 1550}).priceText(), "¥15.50");
    EXPECT_EQ((ZentorraOrder{"1", "p", 1500, 0, 0}).amountText(), "¥15.00");

    // Multiples of 30 days become months, and multiples of 360 become years: 180 is 6 months, 720
    // is 2 years. 365 and 1095 do not divide by 30. 1110 is 37 months, past a year yet not whole
    // years, and so stays in days.
    const std::pair<int, QString> durations[] = {{0, "One-time"},     {30, "1 months"},   {180, "6 months"},
                                                 {365, "365 days"},   {360, "1 year"},    {720, "2 years"},
                                                 {1095, "1095 days"}, {1110, "1110 days"}};
    for (const auto& [days, text] : durations)
        EXPECT_EQ((ZentorraPlanPeriod{"k", "l", days, 100}).durationText(), text) << days;
}

TEST(ZentorraRecords, OrdersAndUsersReadWhatIsThere) {
    // The trade number may come as a number and the amount as text; both are converted. A status
    // the client has no text for shows as "Unknown".
    const ZentorraOrder o = ZentorraOrder::fromJson(
        Json::parse(R"({"trade_no": 2024, "plan": {"name": "Pro"}, "total_amount": "990", "status": 9})"));
    EXPECT_EQ(o.tradeNo, "2024");
    EXPECT_EQ(o.planName, "Pro");
    EXPECT_EQ(o.amountCents, 990);
    EXPECT_EQ(o.statusText(), "Unknown");
    // A "plan" of the wrong shape is not used.
    EXPECT_EQ(ZentorraOrder::fromJson(Json::parse(R"({"plan": [1], "plan_name": "Lite"})")).planName, "Lite");
    // An object without a name still yields the fallback text, not an empty string.
    EXPECT_EQ(ZentorraOrder::fromJson(Json::parse(R"({"plan": {}})")).planName, "Plan");

    // Remaining traffic is the total less both directions: 100 - 20 - 30 = 50, which is half of
    // the total.
    ZentorraUser u = ZentorraUser::fromJson(Json::parse(R"({"transfer_enable": 100, "u": 20, "d": 30})"));
    EXPECT_EQ(u.remain(), 50);
    EXPECT_DOUBLE_EQ(u.remainRatio(), 0.5);
    EXPECT_FALSE(u.currentPlanId);
    EXPECT_TRUE(zentorraUserLacksPlan(u));
    // An absent user is not reported as lacking a plan; only a user who is there without a plan id
    // is.
    EXPECT_FALSE(zentorraUserLacksPlan(std::nullopt));
    u.currentPlanId = 1;
    u.expiresAt = 1; // 1970
    EXPECT_TRUE(zentorraPlanExpired(u));
    // Zero is not read as a moment in 1970: the plan still counts as held. An absent expiry is not
    // expired either.
    u.expiresAt = 0;
    EXPECT_FALSE(zentorraUserLacksPlan(u));
    u.expiresAt = std::nullopt;
    EXPECT_FALSE(zentorraPlanExpired(u));
}

// The account as stored between runs reads back whole, absent fields staying absent.
TEST(ZentorraRecords, AUserReadsBackFromItsOwnJson) {
    // The download and total figures exceed 32 bits, so a narrowing on either side would show.
    // onlineDevices is 0 on purpose: it must come back as 0 and not as absent.
    ZentorraUser full;
    full.uploadBytes = 7;
    full.downloadBytes = 3'000'000'000;
    full.totalBytes = 10'737'418'240;
    full.expiresAt = 1'900'000'000;
    full.currentPlanId = 4;
    full.currentPlanName = QStringLiteral("Pro · 月付");
    full.email = QStringLiteral("a@b.example");
    full.maxDevices = 3;
    full.onlineDevices = 0;
    for (const ZentorraUser& u : {full, ZentorraUser{}}) {
        // Goes through text, as stored data does, so number types are decided by the parser and
        // not carried over from memory.
        const Json stored = Json::parse(u.toJson().dump());
        EXPECT_EQ(ZentorraUser::fromJson(stored), u) << stored.dump();
    }
}

TEST(ZentorraRecords, CommissionSettingsReadTheirMinimumAndFee) {
    struct Case {
        const char* json;
        std::optional<qint64> minimum;
        std::optional<qint64> settleAt25; // settlePercent of a 25 % rate
    };
    // min_withdraw_amount is in cents and wins when present, even as 0, which means no minimum.
    // commission_withdraw_limit is in whole units, so 50 becomes 5000. A 10 % fee leaves 22.5 of a
    // 25 % rate, rounded to 23. A zero or unreadable fee gives no settled rate, and a fee of 150
    // stops at 0 instead of going negative.
    const Case cases[] = {
        {R"({"min_withdraw_amount": 0, "commission_withdraw_limit": 50})", std::nullopt, std::nullopt},
        {R"({"commission_withdraw_limit": 50, "commission_withdraw_fee": "10"})", 5000, 23},
        {R"({"min_withdraw_amount": "1200", "commission_withdraw_fee": 0})", 1200, std::nullopt},
        {R"({"commission_withdraw_limit": null, "commission_withdraw_fee": "x"})", std::nullopt,
         std::nullopt},
        {R"({"commission_withdraw_fee": 150})", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const ZentorraCommConfig config = ZentorraCommConfig::fromJson(Json::parse(c.json));
        EXPECT_EQ(config.minWithdrawCents, c.minimum) << c.json;
        EXPECT_EQ(config.settlePercent(25), c.settleAt25) << c.json;
    }
    // Without a rate there is nothing to settle, even though the fee is valid.
    EXPECT_EQ(
        ZentorraCommConfig::fromJson(Json::parse(R"({"commission_withdraw_fee": "10"})")).settlePercent(0),
        std::nullopt);

    // Null and empty methods are skipped and the number 5 becomes text. The text "1" closes
    // withdrawals here, unlike in the strict boolean table above.
    const ZentorraCommConfig methods = ZentorraCommConfig::fromJson(
        Json::parse(R"({"withdraw_methods": [null, "", "Alipay", 5], "withdraw_close": "1"})"));
    EXPECT_EQ(methods.withdrawMethods, (QStringList{"Alipay", "5"}));
    EXPECT_TRUE(methods.withdrawClosed);
    EXPECT_TRUE(ZentorraCommConfig::fromJson(Json::parse(R"({"withdraw_close": true})")).withdrawClosed);
    EXPECT_FALSE(ZentorraCommConfig::fromJson(Json::parse(R"({"withdraw_close": 0})")).withdrawClosed);
    // A single string is not taken as a list of one.
    EXPECT_TRUE(ZentorraCommConfig::fromJson(Json::parse(R"({"withdraw_methods": "Alipay"})"))
                    .withdrawMethods.isEmpty());
}

TEST(ZentorraRecords, InviteFiguresComeFromTheirStatPlaces) {
    // A code may be plain text or an object with "code"; an object without one and a bare number
    // are dropped. The stat array is read by position, so its order carries the meaning.
    const ZentorraInviteData full = ZentorraInviteData::fromJson(Json::parse(
        R"({"codes": [{"status": 0}, "ABC", {"code": 77}, 5], "stat": [4, "9", 1200, 25, 800]})"));
    EXPECT_EQ(full.codes, (QStringList{"ABC", "77"}));
    EXPECT_EQ(full.firstCode(), "ABC");
    EXPECT_EQ(std::tuple(full.invitedCount, full.secondStat, full.pendingCents, full.ratePercent,
                         full.availableCents),
              std::tuple(4, 9, 1200, 25, 800));
    // Returns a changed copy, so full keeps its 800 and the next line can compare against it.
    EXPECT_EQ(full.withAvailable(3000).availableCents, 3000);
    EXPECT_EQ(full.withAvailable(std::nullopt), full);

    // Places past the end of a short stat array read as 0, and a "codes" that is no array leaves
    // the list empty, which makes firstCode absent.
    const ZentorraInviteData shortStat =
        ZentorraInviteData::fromJson(Json::parse(R"({"codes": "ABC", "stat": [4, 0, 1200]})"));
    EXPECT_TRUE(shortStat.codes.isEmpty());
    EXPECT_EQ(shortStat.firstCode(), std::nullopt);
    EXPECT_EQ(shortStat.pendingCents, 1200);
    EXPECT_EQ(shortStat.ratePercent, 0);
    EXPECT_EQ(shortStat.availableCents, 0);
}

TEST(ZentorraRecords, TicketsNoticesAndTrafficReadWhatIsThere) {
    const ZentorraTicket t = ZentorraTicket::fromJson(Json::parse(R"({
        "id": "12", "subject": null, "status": 1, "reply_status": "0", "created_at": 1700000000,
        "message": [{"message": "a", "is_me": "1"}, {"message": "b", "is_me": 1}, {"is_me": true}, "c"]})"));
    EXPECT_EQ(t.id, 12);
    EXPECT_EQ(t.subject, "");
    EXPECT_EQ(std::pair(t.status, t.replyStatus), std::pair(1, 0));
    EXPECT_EQ(t.openedAt, 1700000000);
    // Four entries give three messages: the bare string is dropped, while the object without text
    // is kept with an empty one. The check must stop the test here because the lines below index
    // the list.
    ASSERT_EQ(t.messages.size(), 3);
    // Only the number 1 and true are the user's own.
    EXPECT_EQ((QList<bool>{t.messages[0].fromMe, t.messages[1].fromMe, t.messages[2].fromMe}),
              (QList<bool>{false, true, true}));
    EXPECT_EQ(t.messages[2].message, "");
    EXPECT_TRUE(ZentorraTicket::fromJson(Json::parse(R"({"message": "x"})")).messages.isEmpty());

    // The id 7.9 is cut to 7, the numeric title and tag become text, a null date stays absent and
    // a null tag is skipped.
    const ZentorraNotice n = ZentorraNotice::fromJson(
        Json::parse(R"({"id": 7.9, "title": 5, "content": "<p>x</p>", "created_at": null,
                        "tags": [null, "a", 3], "img_url": "https://x.example/i.png"})"));
    EXPECT_EQ(n, (ZentorraNotice{7, "5", "<p>x</p>", std::nullopt, {"a", "3"}}));
    // An unreadable id becomes 0, a date given as text is accepted, and "tags" that is no array
    // gives an empty list.
    EXPECT_EQ(ZentorraNotice::fromJson(Json::parse(R"({"id": "x", "created_at": "3", "tags": "a"})")),
              (ZentorraNotice{0, "", "", 3, {}}));

    EXPECT_EQ(ZentorraTrafficLog::fromJson(Json::parse(R"({"record_at": 86400, "u": "10", "d": 20.5})")),
              (ZentorraTrafficLog{86400, 10, 20}));
}
