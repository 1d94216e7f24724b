#pragma once

#include <QCoroTask>

namespace qv {

class ViewContext;

// Sign-out once confirmed: the service panels go, then the service's profiles, then the session; the gate
// then shows the sign-in page. A failure is logged and shown in a dialog; true when the session went.
QCoro::Task<bool> zentorraSignOut(ViewContext& ctx);
// The same for a caller that goes on either way.
QCoro::Task<void> zentorraSignOutAndForget(ViewContext& ctx);

} // namespace qv
