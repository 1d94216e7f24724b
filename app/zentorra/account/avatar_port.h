#pragma once

// The avatar choice as the screens make it; the avatar shown is the watched zentorraAvatarProvider.

#include "base/state.h"

#include <QString>

namespace qv {

class AvatarPort {
public:
    virtual ~AvatarPort() = default;
    // Shows id at once and keeps it across runs; an id outside the twelve changes nothing.
    virtual void chooseAvatar(const QString& id) = 0;
};

// The avatar of the state, kept in its actions' preference store.
class ClientAvatarPort final : public AvatarPort {
public:
    explicit ClientAvatarPort(StateContainer& state) : state_(state) {}
    void chooseAvatar(const QString& id) override;

private:
    StateContainer& state_;
};

} // namespace qv
