#pragma once

// The question the core-settings pages ask before a reset or another lossy step: the shell's message dialog
// (titled "tip" unless a title is given, with Cancel and Confirm), or the element host's where the window has
// no shell (the renderer, element tests). Only Confirm goes on.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class ViewContext;

QCoro::Task<bool> askToConfirm(ViewContext& ctx, QString text, std::optional<QString> title = std::nullopt);

} // namespace qv
