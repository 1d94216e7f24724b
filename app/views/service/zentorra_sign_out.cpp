#include "views/service/zentorra_sign_out.h"

#include "views/service/zentorra_overlay.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

namespace qv {

QCoro::Task<void> zentorraSignOut(ViewContext& ctx) {
    ctx.state().notifier(contentOverlayProvider).close();
    ctx.state().notifier(csAliveProvider).destroy();
    SessionPort* session = ctx.ports().session;
    if (!session) co_return;
    auto leaving = session->signOut();
    co_await std::move(leaving);
}

} // namespace qv
