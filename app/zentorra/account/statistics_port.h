#pragma once

// What the traffic statistics page reaches of the service: the account's daily traffic. The port signs its
// request with the session's token itself.

#include "models/outcome.h"
#include "zentorra/session/session_access.h"
#include "zentorra/support/zentorra_support.h"

#include <QCoroTask>
#include <QList>

namespace qv {

class StatisticsPort {
public:
    virtual ~StatisticsPort() = default;
    // A failed read is the outcome's failure, with its kind and a text to show.
    virtual QCoro::Task<Outcome<QList<ZentorraTrafficLog>>> loadTrafficLog() = 0;
};

// The port over the service client and the session.
class ClientStatisticsPort final : public StatisticsPort {
public:
    explicit ClientStatisticsPort(ZentorraAccess access);
    QCoro::Task<Outcome<QList<ZentorraTrafficLog>>> loadTrafficLog() override;

private:
    ZentorraAccess access_;
};

} // namespace qv
