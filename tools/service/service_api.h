#pragma once

// What the API's routes, its groups under /user/ and the control port share: the reply's envelope, the
// fields of a request's body, and the plans on sale.

#include "service.h"

#include <optional>
#include <vector>

namespace standin {

QByteArray dump(const Json& j);
HttpResponse ok(const Json& data);
HttpResponse fail(int status, const char* message);
Json bodyOf(const HttpRequest& request);
// A body field as text: strings as they are, numbers as their digits; empty when absent.
QString textOf(const Json& body, const char* key);
std::optional<qint64> intOf(const Json& body, const char* key);

struct PlanDef {
    qint64 id;
    const char* name;
    qint64 trafficGb;
    std::optional<qint64> speed;
    const char* content;
    std::vector<std::pair<const char*, qint64>> prices;
    std::vector<const char*> tags;
    bool listed = true;
};

const std::vector<PlanDef>& plans();
const PlanDef* planById(qint64 id);
std::optional<qint64> priceOf(const PlanDef& plan, const QString& period);
Json planJson(const PlanDef& p);
bool planActive(const Account& a);

} // namespace standin
