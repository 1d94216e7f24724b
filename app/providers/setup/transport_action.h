#pragma once

// How the connection carries traffic: the user's switches for the system proxy and TUN, the decision whether
// the core may run TUN (the helper service's rights), the fall-back to the system proxy when TUN cannot carry
// the traffic, and the changed core settings sent to a running core.

#include "base/state.h"
#include "enum/enum.h"
#include "models/outcome.h"
#include "providers/setup/setup_services.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class RestartRequests;

// What the start, the apply and the supervision ask of the transport.
class SetupTransportSteps {
public:
    virtual void ensureTransportForStart() = 0;
    virtual QCoro::Task<Outcome<bool>> requestAdmin(bool enableTun, bool autoApply = false) = 0;
    virtual void ensureFallbackTransport(const QString& reason, bool persistent = false) = 0;
    virtual bool beginTunRefusal(const QString& refusal) = 0;
    virtual void endTunRefusal(bool takenWithoutTun, bool wasSkipped) = 0;
    virtual void setSystemProxy(bool on) = 0;
    virtual void setRealTun(bool on) = 0;

protected:
    ~SetupTransportSteps() = default;
};

// What the core manager asks of the transport: the running core's settings kept in step with the client's.
class SetupConfigUpdateSteps {
public:
    // Sends the changed core settings to the running core after the quiet time; replacedMode, given when the
    // outbound mode changed, is the one they replace: the core's connections are reset once it took them.
    virtual void updateConfigDebounce(std::optional<Mode> replacedMode = std::nullopt) = 0;

protected:
    ~SetupConfigUpdateSteps() = default;
};

class TransportAction : public SetupPart, public SetupTransportSteps, public SetupConfigUpdateSteps {
public:
    // What it is handed outlives the action.
    TransportAction(const SetupContext& context, SetupSession& session, RestartRequests& restarts)
        : SetupPart(context), session_(session), restarts_(restarts) {}

    // False (and nothing changes) when it would leave neither transport on.
    bool setSystemProxyByUser(bool on);
    bool setEnhancedByUser(bool on);
    // Turns TUN on when neither TUN nor the system proxy is chosen (the TUN failure marks stay): the connect
    // button's start, at the tap; the other starts keep the transports as they are.
    void ensureTransportForStart() override;
    // Whether TUN counts as on: the setting while stopped, the TUN the core really runs while running.
    bool enhancedNow() const;
    void resetTunSessionFlags();
    // Decides the TUN state the core may run: it, or an internal failure without words (send nothing now: a
    // core restart that applies again is under way, or the action has gone).
    QCoro::Task<Outcome<bool>> requestAdmin(bool enableTun, bool autoApply = false) override;
    // Makes sure the system proxy carries traffic and tells the user why.
    void ensureFallbackTransport(const QString& reason, bool persistent = false) override;
    // A core that cannot make the TUN device refuses what asks for it; the same again without TUN tells
    // whether TUN was the cause. Begin marks TUN skipped for the session and answers the mark it had; end
    // falls back to the system proxy when the second try was taken, else puts the mark back.
    bool beginTunRefusal(const QString& refusal) override;
    void endTunRefusal(bool takenWithoutTun, bool wasSkipped) override;
    // Sends the changed core settings to the running core after the quiet time; replacedMode, given when the
    // outbound mode changed, is the one they replace: the core's connections are reset once it took them.
    void updateConfigDebounce(std::optional<Mode> replacedMode = std::nullopt) override;
    // The system proxy as chosen, and the TUN the core really runs (realTunEnableProvider).
    void setSystemProxy(bool on) override;
    void setRealTun(bool on) override;

private:
    QCoro::Task<void> offerTunReauthorize();
    // Why TUN is not to be had for this start: the helper service's rights were refused, or it stayed busy.
    QString tunRefusedReason();
    QCoro::Task<void> updateConfigStep();

    SetupSession& session_;
    RestartRequests& restarts_;
    Subscription realTunHold_;
};

} // namespace qv
