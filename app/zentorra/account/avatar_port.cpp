/*
 * Hands an avatar choice to the state's avatar notifier, which checks it.
 */
#include "zentorra/account/avatar_port.h"

#include "zentorra/account/zentorra_avatar.h"

namespace qv {

void ClientAvatarPort::chooseAvatar(const QString& id) {
    state_.notifier(zentorraAvatarProvider).select(id);
}

} // namespace qv
