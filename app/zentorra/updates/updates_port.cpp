/*
 * Serves update requests from the state container, which the port holds by reference and which
 * must outlive it. The tag set aside is kept in that container, not in the port, so another port
 * over the same container reads the same tag. Opening the download page instead goes through the
 * opener given at construction.
 */
#include "zentorra/updates/updates_port.h"

#include "providers/shell/common_actions.h"
#include "providers/state/action_services.h"
#include "storage/path.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <utility>

namespace qv {

namespace {

// The tag the user set aside.
class ZentorraUpdateSetAside : public AutoDisposeNotifierMixin<std::optional<QString>> {};
const NotifierProvider<ZentorraUpdateSetAside>
    zentorraUpdateSetAsideProvider(QStringLiteral("zentorraUpdateSetAsideProvider"), Lifetime::wholeRun);

} // namespace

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
    // A port built with an empty function answers false here, because calling an empty
    // std::function would throw.
    if (!opener_) co_return false;
    auto opening = opener_(downloadPage());
    co_return co_await std::move(opening);
}

std::optional<QString> ClientUpdatesPort::updateSetAside() const {
    return state_.read(zentorraUpdateSetAsideProvider);
}

void ClientUpdatesPort::setUpdateAside(const QString& tag) {
    state_.notifier(zentorraUpdateSetAsideProvider).setValue(tag);
}

} // namespace qv
