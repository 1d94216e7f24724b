#include "zentorra/updates/updates_port.h"

#include "providers/shell/common_actions.h"

#include <utility>

namespace qv {

QCoro::Task<void> ClientUpdatesPort::checkByHand() {
    auto checking = state_.notifier(commonActionProvider).manualCheckUpdate();
    co_await std::move(checking);
}

} // namespace qv
