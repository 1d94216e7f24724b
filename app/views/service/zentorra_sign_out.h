#pragma once

#include <QCoroTask>

namespace qv {

class ViewContext;

// Sign-out once confirmed: the service panels go, then the service's profiles, then the session; the gate
// then shows the sign-in page.
QCoro::Task<void> zentorraSignOut(ViewContext& ctx);

} // namespace qv
