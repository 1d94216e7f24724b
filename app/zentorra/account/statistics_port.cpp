/*
 * Fetches the traffic log for the statistics page: access_ supplies the client and token, and a
 * temporary ZentorraSupport makes the request, its failure arriving as an outcome.
 */
#include "zentorra/account/statistics_port.h"

#include "l10n/app_localizations.h"
#include "zentorra/client/zentorra_api.h"

#include <utility>

namespace qv {

ClientStatisticsPort::ClientStatisticsPort(ZentorraAccess access) : access_(std::move(access)) {}

QCoro::Task<Outcome<QList<ZentorraTrafficLog>>> ClientStatisticsPort::loadTrafficLog() {
    return access_.requestOutcome<QList<ZentorraTrafficLog>>([](ZentorraApi& api, const QString& token) {
        return ZentorraSupport(api.transport()).loadTrafficLog(token);
    });
}

} // namespace qv
