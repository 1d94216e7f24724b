#pragma once

// The in-app log exported with a short environment snapshot ahead of it, secrets masked in the whole text.

#include "base/state.h"

#include <QCoroTask>

#include <optional>

namespace qv {

struct ActionServices;

// The snapshot lines: version, system, TUN, connection, mode, the current profile and every selected group's
// choice, real node and latest delay. A line whose value cannot be read is left out.
QString buildLogSnapshot(StateContainer& container);

// Writes snapshot, an empty line and the log (oldest first) to a temporary file and offers it in a save
// dialog; a cancelled or failed dialog writes it to the downloads folder instead. The path written, or none
// when that write fails too.
QCoro::Task<std::optional<QString>> exportLogs(StateContainer& container);

// "Ondril zentorra_YYYY-MM-DD.log" for today's local date.
QString logFileName();

} // namespace qv
