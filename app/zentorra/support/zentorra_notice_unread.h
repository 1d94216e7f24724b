#pragma once

// The unread flag of the service's notices that the sidebar and the tools hub badge from. A notice is unread
// while its id is above the seen marker, which only ever rises; the flag is checked every 1800 s while
// somebody is signed in.

#include "base/clock.h"
#include "base/state.h"
#include "zentorra/support/zentorra_support.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class SupportPort;

class ZentorraNoticeUnreadNotifier : public AutoDisposeNotifierMixin<bool> {
public:
    static constexpr qint64 kCheckMs = 1'800'000;
    static constexpr qint64 kSeenAgeSecs = 604'800; // what is older counts as seen on the first check
    ZentorraNoticeUnreadNotifier();
    ~ZentorraNoticeUnreadNotifier() override;
    bool build() override;
    // Clears the flag and raises the seen marker to the highest id of notices.
    void markSeen(const QList<ZentorraNotice>& notices);
    QCoro::Task<void> check(QString token);
    bool checking() const { return timer_ && timer_->isActive(); }

private:
    void restart(const std::optional<QString>& token);
    // The support port over the container's session: the check runs beside the screens.
    SupportPort& support();
    std::unique_ptr<SupportPort> support_;
    std::unique_ptr<Timer> timer_;
    std::optional<QString> token_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const NotifierProvider<ZentorraNoticeUnreadNotifier> zentorraNoticeUnreadProvider;

} // namespace qv
