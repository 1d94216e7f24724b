#include "zentorra/account/statistics_port.h"

#include "l10n/app_localizations.h"
#include "models/error.h"
#include "zentorra/client/zentorra_api.h"

#include <memory>
#include <utility>

namespace qv {

ClientStatisticsPort::ClientStatisticsPort(ZentorraAccess access) : access_(std::move(access)) {}

QCoro::Task<QList<ZentorraTrafficLog>> ClientStatisticsPort::loadTrafficLog() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) throw AppError(ErrorKind::refused, currentAppLocalizations().ztNotSignedIn());
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraSupport(api->transport()).loadTrafficLog(*token);
    co_return co_await std::move(asking);
}

} // namespace qv
