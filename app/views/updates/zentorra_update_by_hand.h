#pragma once

// The update check the user asks for (the tools page, a banner, the home page's link) and the update banner's
// "Later", through the updates' port: the screens outside this folder reach them here.

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace qv {

class ViewContext;

// Starts the check; done runs once its outcome has been shown, while owner lives. False, and nothing runs,
// without an updates port.
bool checkZentorraUpdateByHand(ViewContext& ctx, QObject* owner, std::function<void()> done = {});

// The version the user set aside for this run; none without an updates port.
std::optional<QString> zentorraUpdateSetAside(const ViewContext& ctx);
// Sets tag aside; nothing without an updates port.
void setZentorraUpdateAside(const ViewContext& ctx, const QString& tag);

} // namespace qv
