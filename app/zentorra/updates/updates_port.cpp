#include "zentorra/updates/updates_port.h"

#include "providers/shell/common_actions.h"
#include "providers/state/action_services.h"
#include "storage/path.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <utility>

namespace qv {

QCoro::Task<void> ClientUpdatesPort::checkByHand() {
    auto checking = state_.notifier(commonActionProvider).manualCheckUpdate();
    co_await std::move(checking);
}

QUrl ClientUpdatesPort::downloadPage() const {
    return QUrl(zentorraDownloadPageUrl());
}

QString ClientUpdatesPort::homeDir() const {
    const auto& services = state_.read(actionServicesProvider);
    return services ? services->paths.homeDirPath() : appPath().homeDirPath();
}

QCoro::Task<bool> ClientUpdatesPort::openDownloadPage() {
    if (!opener_) co_return false;
    auto opening = opener_(downloadPage());
    co_return co_await std::move(opening);
}

} // namespace qv
