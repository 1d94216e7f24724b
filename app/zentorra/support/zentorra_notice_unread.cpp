/*
 * Tells whether the service has a notice the user has not seen yet. build follows the session view
 * and hands its token to restart, which runs check straight away and then on a repeating timer; a
 * new token clears the flag and starts over. check compares the newest id with the seen marker
 * kept behind the support port, and markSeen raises that marker. Callbacks and pending checks can
 * outlast the notifier, so they hold alive_ by shared pointer and test it before touching a
 * member.
 */
#include "zentorra/support/zentorra_notice_unread.h"

#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"

#include <algorithm>

namespace qv {

namespace {

// Ids 3, 9, 5 give 9 whatever their order; an empty list gives 0.
qint64 noticeMaxId(const QList<ZentorraNotice>& notices) {
    qint64 top = 0;
    for (const ZentorraNotice& n : notices)
        top = std::max(top, n.id);
    return top;
}

} // namespace

const NotifierProvider<ZentorraNoticeUnreadNotifier>
    zentorraNoticeUnreadProvider(QStringLiteral("zentorraNoticeUnreadProvider"), Lifetime::wholeRun);

ZentorraNoticeUnreadNotifier::ZentorraNoticeUnreadNotifier() = default;
ZentorraNoticeUnreadNotifier::~ZentorraNoticeUnreadNotifier() = default;

SupportPort& ZentorraNoticeUnreadNotifier::support() {
    if (!support_)
        support_ = std::make_unique<ClientSupportPort>(ZentorraAccess::of(ref().container()), nullptr);
    return *support_;
}

bool ZentorraNoticeUnreadNotifier::build() {
    StateRef& r = ref();
    if (!timer_) timer_ = std::make_unique<Timer>(Clock::instance());
    std::shared_ptr<bool> alive = alive_;
    r.onDispose([this, alive] {
        *alive = false;
        timer_->stop();
    });
    // A key still present in a signed-out view counts as no token.
    const auto signedInToken = [](const ZentorraSessionView& s) -> std::optional<QString> {
        return s.signedIn() ? s.sessionKey : std::nullopt;
    };
    r.listen(zentorraSessionViewProvider, [this, signedInToken](const ZentorraSessionView& s) {
        const std::optional<QString> token = signedInToken(s);
        // Other changes of the session view must not clear the flag or restart the 30 minutes.
        if (token == token_) return;
        setValue(false);
        restart(token);
    });
    restart(signedInToken(r.read(zentorraSessionViewProvider)));
    return false;
}

void ZentorraNoticeUnreadNotifier::restart(const std::optional<QString>& token) {
    token_ = token;
    timer_->stop();
    if (!token || token->isEmpty()) return;
    // Captured by value, so that a check begun for an earlier session carries its own token and
    // check can see the mismatch.
    const QString t = *token;
    std::shared_ptr<bool> alive = alive_;
    const auto run = [this, alive, t] {
        if (!*alive) return;
        auto checking = check(t); // not awaited: a failed check keeps the flag as it was
    };
    // The timer alone would bring the first answer only after 30 minutes.
    Clock::instance().schedule(0, run);
    timer_->start(kCheckMs, run, true);
}

QCoro::Task<void> ZentorraNoticeUnreadNotifier::check(QString token) {
    std::shared_ptr<bool> alive = alive_;
    auto fetching = support().loadNotices();
    const Outcome<QList<ZentorraNotice>> got = co_await std::move(fetching);
    // A failed check keeps the flag as it was; a check of an earlier session tells nothing about this one.
    if (!got.ok() || !*alive || token_ != token || got.value().isEmpty()) co_return;
    const QList<ZentorraNotice>& notices = got.value();
    // The first check of an installation counts what is older than a week as seen.
    const qint64 cutoff = Clock::instance().nowMillis() / 1000 - kSeenAgeSecs;
    // With id 4 ten days old and id 7 two days old, old is 4; a notice without a date counts as
    // old.
    qint64 old = 0;
    for (const ZentorraNotice& n : notices)
        if (!n.createdAt || *n.createdAt < cutoff) old = std::max(old, n.id);
    const std::optional<qint64> seen = support().seenNotice(old);
    if (!seen) co_return;
    setValue(*seen < noticeMaxId(notices));
}

// An empty list still clears the flag but has no id to raise the marker to.
void ZentorraNoticeUnreadNotifier::markSeen(const QList<ZentorraNotice>& notices) {
    setValue(false);
    if (notices.isEmpty()) return;
    support().raiseSeenNotice(noticeMaxId(notices));
}

} // namespace qv
