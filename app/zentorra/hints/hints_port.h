#pragma once

// The first-run hints' flags as the screens reach them: whether the connect tip was seen and its end for
// good, and the one offer of the guided tour per installation. Without a port the tip counts as seen and
// the tour is never offered, so that tests and the renderer never touch a real home.

#include "base/state.h"

namespace qv {

class PreferencesStore;

class HintsPort {
public:
    virtual ~HintsPort() = default;
    virtual bool tipSeen() = 0;
    virtual void markTipSeen() = 0;
    // True once per installation: the tour is to be offered now (recorded before it shows).
    virtual bool claimFirstTour() = 0;
};

// The flags in the preference store of the state's actions, else the process's.
class ClientHintsPort final : public HintsPort {
public:
    explicit ClientHintsPort(StateContainer& state) : state_(state) {}
    bool tipSeen() override;
    void markTipSeen() override;
    bool claimFirstTour() override;

private:
    PreferencesStore* store() const;
    StateContainer& state_;
};

} // namespace qv
