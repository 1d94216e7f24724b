/*
 * Puts the dashboard's connect and mode interfaces on top of the SetupAction notifier in the
 * window's state container. Both adapters keep only a reference to the view context, which must
 * therefore outlive them, and look the notifier up on each call. The two factories hand them out
 * as shared pointers to the interfaces.
 */
#include "views/dashboard/setup_adapters.h"

#include "providers/global_services.h"
#include "providers/setup_action.h"
#include "views/dashboard/connect_button.h"
#include "views/dashboard/mode_cards.h"
#include "widgets/view_context.h"

namespace qv {

namespace {

SetupAction& setupOf(ViewContext& ctx) {
    return ctx.state().notifier(setupActionProvider);
}

class SetupConnectActions final : public ConnectActions {
public:
    explicit SetupConnectActions(ViewContext& ctx) : ctx_(ctx) {}
    void updateStatus(bool start, bool isInit) override {
        runForView(setupOf(ctx_).updateStatus(start, isInit), &ctx_, std::function<void()>{});
    }
    // Empty both when there are no setup services yet and when no conflict has been recorded.
    std::optional<qint64> lastRefusalDialogAt() const override {
        const std::shared_ptr<SetupServices>& services = ctx_.state().read(setupServicesProvider);
        return services ? services->globalState().lastTunnelConflictAt : std::nullopt;
    }
    void showNotice(const QString& text) override {
        // Without window services the notice is dropped.
        if (ctx_.services()) ctx_.services()->showNotifier(text);
    }

private:
    ViewContext& ctx_;
};

class SetupModeActions final : public ModeActions {
public:
    // The default actions are kept for the global notice alone; the other calls go to SetupAction.
    explicit SetupModeActions(ViewContext& ctx) : ctx_(ctx), notice_(defaultModeActions(ctx)) {}
    void changeMode(Mode next) override { setupOf(ctx_).changeMode(next); }
    void showGlobalNotice() override { notice_->showGlobalNotice(); }
    bool setEnhancedByUser(bool on) override { return setupOf(ctx_).setEnhancedByUser(on); }
    bool setSystemProxyByUser(bool on) override { return setupOf(ctx_).setSystemProxyByUser(on); }
    void tryCheckIp() override { setupOf(ctx_).tryCheckIp(); }

private:
    ViewContext& ctx_;
    std::shared_ptr<ModeActions> notice_;
};

} // namespace

std::shared_ptr<ConnectActions> setupConnectActions(ViewContext& ctx) {
    return std::make_shared<SetupConnectActions>(ctx);
}

std::shared_ptr<ModeActions> setupModeActions(ViewContext& ctx) {
    return std::make_shared<SetupModeActions>(ctx);
}

} // namespace qv
