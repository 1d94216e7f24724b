#pragma once

// The update check the user asks for (the tools page, a banner, the home page's link), through the updates'
// port: the screens outside this folder start it here.

#include <functional>

class QObject;

namespace qv {

class ViewContext;

// Starts the check; done runs once its outcome has been shown, while owner lives. False, and nothing runs,
// without an updates port.
bool checkZentorraUpdateByHand(ViewContext& ctx, QObject* owner, std::function<void()> done = {});

} // namespace qv
