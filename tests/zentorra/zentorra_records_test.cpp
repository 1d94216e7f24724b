/*
 * Feeds small JSON literals and hand-built records to the plan, order and user types and compares
 * what they derive with literal expectations. No service, store or event loop takes part: a value
 * goes through a reader or a fromJson, and the result is checked at once. The tables pair an input
 * with its expected reading and print that input on a mismatch. The tests share no state and can
 * run in any order.
 */
#include "support/test_support.h"
#include "zentorra/zentorra_records.h"

#include <nlohmann/json.hpp>

using namespace qv;
using zentorra::_b;
using zentorra::_i;

TEST(ZentorraRecords, NumbersAndBooleansAreReadLeniently) {
    // The fraction of -3.9 is cut toward zero. As text only a whole number is read, so "12.5"
    // falls to 0, as true and null do.
    const std::pair<Json, qint64> ints[] = {{Json(12), 12},    {Json(-3.9), -3}, {Json("12"), 12},
                                            {Json("12.5"), 0}, {Json(true), 0},  {Json(), 0}};
    for (const auto& [value, expected] : ints)
        EXPECT_EQ(_i(value), expected) << value.dump();
    // Only true itself or a number equal to 1 counts as true; the text "1" and the number 2 do
    // not.
    const std::pair<Json, bool> bools[] = {{Json(1), true},    {Json(1.0), true}, {Json(true), true},
                                           {Json("1"), false}, {Json(2), false},  {Json(), false}};
    for (const auto& [value, expected] : bools)
        EXPECT_EQ(_b(value), expected) << value.dump();
}

TEST(ZentorraRecords, PlanPeriodsComeFromTheOwnKeyBeforePricesAndInTheFixedOrder) {
    // The text "x" gives no one-time period, while "15000" is read as a price. The quarterly price
    // exists only in "prices" and still comes before the yearly one.
    const ZentorraPlan plan = ZentorraPlan::fromJson(Json::parse(R"({
        "id": "9", "name": "Pro", "transfer_enable": 100, "speed_limit": "fast",
        "month_price": 0, "onetime_price": "x", "year_price": "15000",
        "prices": {"month_price": 1500, "quarter_price": 4000},
        "tags": "[\"hot\", \" new \", \"\", \"a\", \"b\", \"c\"]"
    })"));
    EXPECT_EQ(plan.id, 9);
    // An unreadable limit stays absent instead of becoming 0.
    EXPECT_EQ(plan.speedMbps, std::nullopt);
    QStringList keys;
    for (const ZentorraPlanPeriod& p : plan.periods)
        keys << p.key;
    // month_price is the plan's own 0: no monthly period, though "prices" holds one.
    EXPECT_EQ(keys, (QStringList{"quarter_price", "year_price"}));
    EXPECT_EQ(plan.periods.first().label, "Quarterly");
    // The tags are JSON inside a string: " new " is trimmed, the empty one dropped, and the list
    // ends after four, which leaves out "c".
    EXPECT_EQ(plan.tags, (QStringList{"hot", "new", "a", "b"}));
    EXPECT_EQ(ZentorraPlan::parseTags(Json("hot,new")), QStringList{});
    EXPECT_EQ(ZentorraPlan::fromJson(Json::parse(R"({"name": null})")).name, "Plan");
}

TEST(ZentorraRecords, MoneyAndDurationTexts) {
    auto plan = [](QList<qint64> prices) {
        ZentorraPlan p;
        // Prices are in cents, so 1500 reads as ¥15.
        for (qint64 c : prices)
            p.periods << ZentorraPlanPeriod{"k", "l", 30, c};
        return p;
    };
    EXPECT_EQ(plan({1500}).priceRangeText(), "¥15");
    EXPECT_EQ(plan({1500, 4000}).priceRangeText(), "From ¥15");
    EXPECT_EQ(plan({1500, 1500}).priceRangeText(), "¥15");
    EXPECT_EQ((ZentorraPlanPeriod{"k", "l", 30, 1999}).priceText(), "¥19.99");
    EXPECT_EQ((ZentorraPlanPeriod{"k", "l", 30, 1550}).priceText(), "¥15.50");
    EXPECT_EQ((ZentorraOrder{"1", "p", 1500, 0, 0}).amountText(), "¥15.00");

    // 1110 is 37 times 30 and still shows as days, so being a multiple of 30 is not enough for
    // months.
    const std::pair<int, QString> durations[] = {{0, "One-time"},     {30, "1 months"},   {180, "6 months"},
                                                 {365, "365 days"},   {360, "1 year"},    {720, "2 years"},
                                                 {1095, "1095 days"}, {1110, "1110 days"}};
    for (const auto& [days, text] : durations)
        EXPECT_EQ((ZentorraPlanPeriod{"k", "l", days, 100}).durationText(), text) << days;
}

TEST(ZentorraRecords, OrdersAndUsersReadWhatIsThere) {
    const ZentorraOrder o = ZentorraOrder::fromJson(
        Json::parse(R"({"trade_no": 2024, "plan": {"name": "Pro"}, "total_amount": "990", "status": 9})"));
    EXPECT_EQ(o.tradeNo, "2024");
    EXPECT_EQ(o.planName, "Pro");
    EXPECT_EQ(o.amountCents, 990);
    EXPECT_EQ(o.statusText(), "Unknown");
    // A "plan" of the wrong shape is not used.
    EXPECT_EQ(ZentorraOrder::fromJson(Json::parse(R"({"plan": [1], "plan_name": "Lite"})")).planName, "Lite");
    EXPECT_EQ(ZentorraOrder::fromJson(Json::parse(R"({"plan": {}})")).planName, "Plan");

    ZentorraUser u = ZentorraUser::fromJson(Json::parse(R"({"transfer_enable": 100, "u": 20, "d": 30})"));
    EXPECT_EQ(u.remain(), 50);
    EXPECT_DOUBLE_EQ(u.remainRatio(), 0.5);
    EXPECT_FALSE(u.currentPlanId);
    EXPECT_TRUE(zentorraUserLacksPlan(u));
    EXPECT_FALSE(zentorraUserLacksPlan(std::nullopt));
    u.currentPlanId = 1;
    u.expiresAt = 1; // 1970
    EXPECT_TRUE(zentorraPlanExpired(u));
    u.expiresAt = 0;
    EXPECT_FALSE(zentorraUserLacksPlan(u));
    u.expiresAt = std::nullopt;
    EXPECT_FALSE(zentorraPlanExpired(u));
}

// The account as stored between runs reads back whole, absent fields staying absent.
TEST(ZentorraRecords, AUserReadsBackFromItsOwnJson) {
    ZentorraUser full;
    full.uploadBytes = 7;
    // This and the total do not fit a signed 32-bit integer, so a narrowing on either way would
    // show.
    full.downloadBytes = 3'000'000'000;
    full.totalBytes = 10'737'418'240;
    full.expiresAt = 1'900'000'000;
    full.currentPlanId = 4;
    full.currentPlanName = QStringLiteral("Pro · 月付");
    full.email = QStringLiteral("a@b.example");
    full.maxDevices = 3;
    // A stored 0 must come back as 0, not as absent.
    full.onlineDevices = 0;
    for (const ZentorraUser& u : {full, ZentorraUser{}}) {
        const Json stored = Json::parse(u.toJson().dump());
        EXPECT_EQ(ZentorraUser::fromJson(stored), u) << stored.dump();
    }
}
