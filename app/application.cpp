/*
 * Builds the objects around the one window, starts the background work once it is shown, and takes
 * them down in a fixed order. The first show() queues the attach hook; when that has ended, even
 * by failing, the profile update is armed and link listening starts. Connectivity reports and
 * close requests are passed on to hooks, the close handler or the state.
 */
#include "application.h"

#include "l10n/app_localizations.h"
#include "manager/status_manager.h"
#include "manager/theme_manager.h"
#include "models/config.h"
#include "models/print.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "widgets/scroll_bar.h"
#include "zentorra/session/zentorra_auth.h"

#include <QApplication>
#include <QTimer>

namespace qv {

namespace {

// Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark, while
// exactly 128 is light.
Brightness platformBrightness() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                             : Brightness::light;
}

} // namespace

Application::Application(Parts parts, Hooks hooks, QObject* parent)
    : QObject(parent), state_(*parts.state), services_(parts.services), hooks_(std::move(hooks)) {
    elements_ = std::make_unique<AppElementHost>(state_, services_);
    ctx_ = std::make_unique<ViewContext>(
        ViewContext::Parts{&state_, &theme_, &render_, services_, parts.clock, elements_.get(), parts.ports});
    autoUpdate_ = std::make_unique<Timer>(ctx_->clock());
    scrollBars_ = std::make_unique<CommonScrollBars>(theme_);
    state_.notifier(systemBrightnessProvider).setValue(platformBrightness());
    window_ = std::make_unique<MainWindow>(*ctx_, std::move(parts.pages), nullptr, std::move(parts.root));
    window_->resize(kInitialWidth, kInitialHeight);
    // The theme first, so that the window's first frame already paints in the chosen scheme and scale.
    themeManager_ = std::make_unique<ThemeManager>(*ctx_, window_->status());
    if (services_) services_->setShowHost(window_.get());
    connect(window_.get(), &MainWindow::closeRequested, this, &Application::requestClose);
    // The interface language follows the setting; none follows the system's.
    applyLocale(state_.read(appSettingProvider).locale);
    auto last = std::make_shared<std::optional<QString>>(state_.read(appSettingProvider).locale);
    bindState(*ctx_, appSettingProvider, this, [this, last](const AppSettingProps& s) {
        // This runs for changes of other settings too; only a new locale needs the translations
        // loaded again.
        if (s.locale == *last) return;
        *last = s.locale;
        applyLocale(s.locale);
    });
}

Application::~Application() {
    *alive_ = false;
    autoUpdate_.reset();
    // Another host may have been set meanwhile, and that one must stay.
    if (services_ && services_->showHost() == window_.get()) services_->setShowHost(nullptr);
    // Managers go before the window they watch, inner first.
    while (!managers_.empty())
        managers_.pop_back();
    themeManager_.reset();
    window_.reset();
}

// Takes ownership. The destructor removes from the back, so the order of these calls decides which
// manager goes first.
void Application::attachManager(std::unique_ptr<QObject> manager) {
    managers_.push_back(std::move(manager));
}

void Application::applyLocale(const std::optional<QString>& locale) {
    const std::optional<Locale> chosen = getLocaleForString(locale);
    AppLocalizations::load(chosen ? *chosen : systemInterfaceLocale());
    ctx_->notifyLocaleChanged();
}

void Application::show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Later calls only bring the window forward. The flag is set before the timer is queued, so
    // two quick calls cannot run the attach hook twice.
    if (attached_) return;
    attached_ = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { attachAfterFirstFrame(); });
}

QCoro::Task<void> Application::attachAfterFirstFrame() {
    // The coroutine's own copy of the flag, still readable if the object is destroyed during the
    // await; after that, no member may be touched before the flag is checked.
    const std::shared_ptr<bool> alive = alive_;
    if (hooks_.attach) {
        try {
            auto attaching = hooks_.attach();
            co_await std::move(attaching);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("attach failed: ") + QString::fromUtf8(e.what()),
                              LogLevel::error);
        }
    }
    if (!*alive) co_return;
    armAutoUpdate();
    if (hooks_.listenLinks) hooks_.listenLinks();
}

// The 20 minutes count from the end of a run: if an update takes 3 minutes, the starts lie 23
// minutes apart. A failed run, or a missing hook, still arms the next.
void Application::armAutoUpdate() {
    // One shot at a time: the next is armed when the update has finished, so two runs never overlap.
    autoUpdate_->start(kAutoUpdateMs, [this] {
        const std::shared_ptr<bool> alive = alive_;
        const auto run = [this, alive]() -> QCoro::Task<void> {
            if (hooks_.autoUpdateProfiles) {
                try {
                    auto updating = hooks_.autoUpdateProfiles();
                    co_await std::move(updating);
                } catch (const std::exception& e) {
                    commonPrint().log(QStringLiteral("automatic profile update failed: ") +
                                          QString::fromUtf8(e.what()),
                                      LogLevel::warning);
                }
            }
            if (*alive) armAutoUpdate();
        };
        // A coroutine lambda reads its captures from the closure, not from the coroutine frame. A
        // local closure would be gone at the first suspension, so the member keeps it.
        autoUpdateRun_ = run;
        autoUpdateRun_();
    });
}

void Application::requestClose() {
    if (closeHandler_)
        closeHandler_();
    else
        QCoreApplication::quit();
}

void Application::connectivityChanged(const QList<ConnectivityKind>& kinds) {
    // Indexed by the enum's integer value, so the order and length must match ConnectivityKind.
    static const char* const names[] = {"wifi", "vpn", "ethernet", "mobile", "bluetooth", "none", "other"};
    QStringList text;
    for (ConnectivityKind k : kinds)
        text << QStringLiteral("ConnectivityKind.") + QString::fromLatin1(names[int(k)]);
    commonPrint().log(QStringLiteral("connectivityChanged [") + text.join(QStringLiteral(", ")) +
                      QLatin1Char(']'));
    if (hooks_.updateLocalIp) hooks_.updateLocalIp();
    const bool vpn = kinds.contains(ConnectivityKind::vpn);
    // A VPN connection that came or went (such as the client's own TUN device) starts no check.
    if (vpn == previousVpn_) {
        if (hooks_.checkIp)
            hooks_.checkIp();
        else
            state_.notifier(checkIpNumProvider).add();
    }
    // Kept for the next report. Starting from false, wifi with vpn starts no check because the VPN
    // came; ethernet with vpn after it does, because only the carrier changed.
    previousVpn_ = vpn;
    // An account the service could not give is asked for again on the new network.
    if (state_.read(zentorraAuthProvider).unreachable)
        state_.notifier(zentorraAuthProvider).refreshUser(); // not awaited
}

} // namespace qv
