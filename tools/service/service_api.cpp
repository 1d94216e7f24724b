/*
 * Builds the JSON replies, reads fields out of request bodies and keeps the fixed plan table that
 * orders are priced from. A broken body becomes an empty object in bodyOf(), a missing or odd
 * field becomes empty text in textOf(), and intOf() turns that into no value, so callers test
 * results instead of catching parse errors. Prices go from plans() through priceOf() into
 * planJson().
 */
#include "service_api.h"

namespace standin {
namespace {

const char* const kPeriods[] = {"month_price",    "quarter_price",    "half_year_price", "year_price",
                                "two_year_price", "three_year_price", "onetime_price"};

} // namespace

QByteArray dump(const Json& j) {
    return QByteArray::fromStdString(j.dump());
}

HttpResponse ok(const Json& data) {
    return HttpResponse::json(200, dump(Json{{"data", data}}));
}

HttpResponse fail(int status, const char* message) {
    return HttpResponse::json(status, dump(Json{{"message", message}}));
}

Json bodyOf(const HttpRequest& request) {
    if (request.body.isEmpty()) return Json::object();
    // The last argument turns exceptions off: malformed text gives a discarded value, which fails
    // is_object() and ends as an empty object, just as an array would.
    Json j =
        Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

QString textOf(const Json& body, const char* key) {
    if (!body.contains(key)) return {};
    const Json& v = body.at(key);
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    // dump() writes 5 as "5" but 5.0 as "5.0", which intOf() then rejects.
    if (v.is_number()) return QString::fromStdString(v.dump());
    return {};
}

std::optional<qint64> intOf(const Json& body, const char* key) {
    bool good = false;
    const qint64 n = textOf(body, key).toLongLong(&good);
    return good ? std::optional<qint64>(n) : std::nullopt;
}

const std::vector<PlanDef>& plans() {
    static const std::vector<PlanDef> all = {
        {1,
         "Starter",
         100,
         std::nullopt,
         "100 GB a month on every node, 3 devices.",
         {{"month_price", 1500}, {"quarter_price", 4000}, {"year_price", 14400}},
         {"Popular", "Streaming"}},
        {2,
         "Pro",
         500,
         1000,
         "500 GB a month, priority nodes, 5 devices.",
         {{"month_price", 3000}, {"half_year_price", 16800}, {"year_price", 30000}},
         {"Fast", "5 devices"}},
        {3, "Traffic pack", 50, std::nullopt, "50 GB once, valid for a year.", {{"onetime_price", 990}}, {}},
        {9, "Free trial", 5, std::nullopt, "5 GB for one day.", {}, {}, false},
    };
    return all;
}

// The pointer leads into the static table of plans(), so it stays valid while the program runs.
const PlanDef* planById(qint64 id) {
    for (const PlanDef& p : plans())
        if (p.id == id) return &p;
    return nullptr;
}

std::optional<qint64> priceOf(const PlanDef& plan, const QString& period) {
    for (const auto& [key, cents] : plan.prices)
        if (period == QLatin1String(key)) return cents;
    return std::nullopt;
}

Json planJson(const PlanDef& p) {
    Json j{{"id", p.id},
           {"group_id", 1},
           {"name", p.name},
           {"transfer_enable", p.trafficGb},
           {"speed_limit", p.speed ? Json(*p.speed) : Json(nullptr)},
           {"content", p.content},
           {"show", 1},
           {"sell", 1},
           {"renew", 1}};
    // Every period gets a key: for plan 1 month_price is 1500, while half_year_price, which it
    // does not sell, is null.
    for (const char* period : kPeriods) {
        const auto price = priceOf(p, QString::fromLatin1(period));
        j[period] = price ? Json(*price) : Json(nullptr);
    }
    Json tags = Json::array();
    for (const char* t : p.tags)
        tags.push_back(t);
    j["tags"] = tags;
    return j;
}

bool planActive(const Account& a) {
    // A plan without an end date does not run out; one whose end equals the present second has
    // already lapsed.
    return a.planId && (!a.expiresAt || *a.expiresAt > nowSeconds());
}

} // namespace standin
