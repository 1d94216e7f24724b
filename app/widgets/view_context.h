#pragma once

// What a view or element gets from the window: the state container, the theme, the rendering gate, the
// overlay host, the controller's services and ports, the clock, the texts and the element host. Only main()
// and the root make one; every view receives it in its constructor.

#include "base/clock.h"
#include "base/state.h"
#include "l10n/app_localizations.h"
#include "models/outcome.h"
#include "widgets/element_host.h"
#include "widgets/overlay_host.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ConnectionPort;
class ControllerSecretPort;
class CorePort;
class DelayTestEngine;
class GlobalServices;
class ModesPort;
class OverlayHost;
class OverridesPort;
class AvatarPort;
class BackupPort;
class GeoPort;
class FeedbackPort;
class ProfilesPort;
class ProvidersControl;
class ProxiesControl;
class ZentorraCustomNodesPort;
class DetectionPort;
class RenderGate;
class HintsPort;
class SessionPort;
class ShopPort;
class UpdatesPort;
class StatisticsPort;
class StorePort;
class SupportPort;
class ReferralPort;
class Theme;

// The domains' ports that views call, filled once by the client at start. Each may be none (the renderer,
// the element tests): a view then shows its state and its actions do nothing.
struct ViewPorts {
    ConnectionPort* connection = nullptr;
    ModesPort* modes = nullptr;
    ProxiesControl* proxies = nullptr;
    ProvidersControl* providers = nullptr;
    DelayTestEngine* delays = nullptr;
    ProfilesPort* profiles = nullptr;
    OverridesPort* overrides = nullptr;
    ControllerSecretPort* controllerSecret = nullptr;
    ZentorraCustomNodesPort* customNodes = nullptr;
    DetectionPort* detection = nullptr; // the detection page's probes and diagnosis
    BackupPort* backup = nullptr;
    GeoPort* geo = nullptr;
    FeedbackPort* feedback = nullptr;     // the diagnostic report of the feedback sheet
    CorePort* core = nullptr;             // the memory card's figure and garbage collection
    SessionPort* session = nullptr;       // the session with the service, its subscription and trial
    ShopPort* shop = nullptr;             // the service's plans, balance, orders and payment
    SupportPort* support = nullptr;       // the service's tickets, notices and feedback
    ReferralPort* referral = nullptr;     // the service's invite figures and commission
    StatisticsPort* statistics = nullptr; // the account's daily traffic
    AvatarPort* avatar = nullptr;         // the account's avatar choice
    HintsPort* hints = nullptr;           // the first-run hints' flags
    UpdatesPort* updates = nullptr;       // the update check by hand
    StorePort* store = nullptr;           // the developer page's clean-up and clearing of all data
    // The file dialog (the actions' own picker): the picked file's bytes, none when nothing was picked; it
    // throws when the file cannot be read.
    std::function<QCoro::Task<std::optional<QByteArray>>()> pickFile;
};

class ViewContext : public QObject {
    Q_OBJECT
public:
    struct Parts {
        StateContainer* state = nullptr;
        Theme* theme = nullptr;
        RenderGate* render = nullptr;
        GlobalServices* services = nullptr; // none in element tests
        Clock* clock = nullptr;             // the process clock when none
        ElementHost* elements = nullptr;    // a BasicElementHost of the context's own when none
        ViewPorts ports;
    };
    explicit ViewContext(Parts parts, QObject* parent = nullptr);

    StateContainer& state() const { return *parts_.state; }
    Theme& theme() const { return *parts_.theme; }
    RenderGate& render() const { return *parts_.render; }
    GlobalServices* services() const { return parts_.services; }
    Clock& clock() const { return parts_.clock ? *parts_.clock : Clock::instance(); }
    const ViewPorts& ports() const { return parts_.ports; }
    // Tests and galleries that build their views before or without the client's ports.
    void setPorts(ViewPorts ports) { parts_.ports = std::move(ports); }
    const AppLocalizations& l10n() const { return currentAppLocalizations(); }
    ElementHost& elements() const { return parts_.elements ? *parts_.elements : *basicElements_; }

    // The overlay host of the window (dialogs, sheets, pop-ups); none until the window made one.
    OverlayHost* overlay() const { return overlay_; }
    void setOverlay(OverlayHost* host) { overlay_ = host; }

    // Called by the root after the catalogue of a new locale is loaded.
    void notifyLocaleChanged() { emit localeChanged(); }

signals:
    void localeChanged();

private:
    Parts parts_;
    std::unique_ptr<BasicElementHost> basicElements_;
    QPointer<OverlayHost> overlay_;
};

// Runs retranslate now and again after every locale change, while owner lives.
void onRetranslate(ViewContext& ctx, QObject* owner, std::function<void()> retranslate);

// Calls apply with the value of p now and after each change, while owner lives (the subscription is a child
// of owner and ends with it).
class SubscriptionHolder : public QObject {
public:
    explicit SubscriptionHolder(QObject* owner) : QObject(owner) {}
    Subscription subscription;
};
template <typename P, typename F> void bindState(ViewContext& ctx, const P& p, QObject* owner, F apply) {
    apply(ctx.state().read(p));
    auto* hold = new SubscriptionHolder(owner);
    hold->subscription = ctx.state().listen(p, [apply](const auto& next) { apply(next); });
}

// The words a view shows for a failure, the same for one kind on every page: for want of a session always
// errorKindText's, otherwise the failure's own words (the service's where it gave some), else its kind's.
QString failureText(const Failure& failure);

namespace detail {
template <typename T>
QCoro::Task<void> runForViewImpl(QCoro::Task<T> task, QPointer<QObject> owner, std::function<void(T)> done,
                                 std::function<void(const Failure&)> failed) {
    std::optional<T> value;
    Failure failure;
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        failure = currentFailure();
    }
    if (!owner) co_return;
    if (value) {
        if (done) done(std::move(*value));
    } else if (failed) {
        failed(failure);
    }
}
QCoro::Task<void> runForViewVoid(QCoro::Task<void> task, QPointer<QObject> owner, std::function<void()> done,
                                 std::function<void(const Failure&)> failed);
inline std::function<void(const Failure&)> textOnly(std::function<void(QString)> failed) {
    if (!failed) return {};
    return [failed = std::move(failed)](const Failure& f) { failed(f.text); };
}
} // namespace detail

// Runs an operation started from a view: its result or failure is handed back only while owner lives, and a
// failure never escapes (the failure callback gets its kind and text, or only the text; views show their own
// localised message).
template <typename T>
void runForView(QCoro::Task<T> task, QObject* owner, std::function<void(T)> done,
                std::function<void(QString)> failed = {}) {
    detail::runForViewImpl<T>(std::move(task), QPointer<QObject>(owner), std::move(done),
                              detail::textOnly(std::move(failed)));
}
template <typename T>
void runForView(QCoro::Task<T> task, QObject* owner, std::function<void(T)> done,
                std::function<void(const Failure&)> failed) {
    detail::runForViewImpl<T>(std::move(task), QPointer<QObject>(owner), std::move(done), std::move(failed));
}
inline void runForView(QCoro::Task<void> task, QObject* owner, std::function<void()> done,
                       std::function<void(QString)> failed = {}) {
    detail::runForViewVoid(std::move(task), QPointer<QObject>(owner), std::move(done),
                           detail::textOnly(std::move(failed)));
}
inline void runForView(QCoro::Task<void> task, QObject* owner, std::function<void()> done,
                       std::function<void(const Failure&)> failed) {
    detail::runForViewVoid(std::move(task), QPointer<QObject>(owner), std::move(done), std::move(failed));
}

// Runs an operation whose outcome no one waits for (a write that the list shows at once, possibly after its
// view has gone): a failure goes to the application's handler of uncaught errors, named by what.
void runUnwaited(QCoro::Task<void> task, QString what);
namespace detail {
template <typename T> QCoro::Task<void> withoutResult(QCoro::Task<T> task) {
    [[maybe_unused]] const T result = co_await std::move(task);
}
} // namespace detail
template <typename T> void runUnwaited(QCoro::Task<T> task, QString what) {
    runUnwaited(detail::withoutResult<T>(std::move(task)), std::move(what));
}

} // namespace qv
