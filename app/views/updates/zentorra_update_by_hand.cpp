/*
 * Passes the manual update check and the set-aside version on to the updates port, and gives a
 * harmless result when the context has no such port.
 */
#include "views/updates/zentorra_update_by_hand.h"

#include "widgets/view_context.h"
#include "zentorra/updates/updates_port.h"

#include <utility>

namespace qv {

bool checkZentorraUpdateByHand(ViewContext& ctx, QObject* owner, std::function<void()> done) {
    UpdatesPort* updates = ctx.ports().updates;
    if (!updates) return false;
    runForView(updates->checkByHand(), owner, std::move(done));
    // True means the check was started, not that it has finished or succeeded.
    return true;
}

std::optional<QString> zentorraUpdateSetAside(const ViewContext& ctx) {
    const UpdatesPort* updates = ctx.ports().updates;
    return updates ? updates->updateSetAside() : std::nullopt;
}

void setZentorraUpdateAside(const ViewContext& ctx, const QString& tag) {
    if (UpdatesPort* updates = ctx.ports().updates) updates->setUpdateAside(tag);
}

} // namespace qv
