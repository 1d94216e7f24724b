#pragma once
// Layer: gui.

// The dashboard's actions over the connection's SetupAction in the window's state container: what the root
// hands the home page once the connection road runs.

#include <memory>

namespace qv {

class ConnectActions;
class ModeActions;
class ViewContext;

// Starts and stops the connection through SetupAction's updateStatus, reads when it last refused a start
// because another program's tunnel was up, and shows notices with the window's messages.
std::shared_ptr<ConnectActions> setupConnectActions(ViewContext& ctx);
// Mode changes, the transport switches and the address check through SetupAction; the global-mode notice
// through the window's message dialog.
std::shared_ptr<ModeActions> setupModeActions(ViewContext& ctx);

} // namespace qv
