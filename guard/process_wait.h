#pragma once

#include <QtGlobal>

namespace qvguard {

// Blocks until the process ends: true once it has ended (or was gone already), false when it cannot be
// watched. A pidfd on Linux, a process handle on Windows.
bool waitForProcessEnd(qint64 pid);

} // namespace qvguard
