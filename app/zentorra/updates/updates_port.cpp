#include "zentorra/updates/updates_port.h"

#include "providers/shell/common_actions.h"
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

} // namespace qv
