/*
 * Carries out the shell operations a user starts: toggling the connection and the settings,
 * showing what an update check found, refreshing the tray, hiding the window and ending the
 * process. The action objects keep no state of their own: they take the shared services and read
 * or write providers through the container. Platform effects go through ShellControl, whose
 * pointer may be null and is tested before use. Back and exit share one path, as handleBackOrExit
 * ends in handleExit unless going back is blocked or the client is set to minimise.
 */
#include "providers/shell/common_actions.h"

#include "base/clock.h"
#include "controller/task.h"
#include "core/core_port.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "models/record_json.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "storage/credential_store.h"
#include "storage/file.h"
#include "storage/preferences.h"

#include <QFile>
#include <QRegularExpression>

namespace qv {

const NotifierProvider<CommonAction> commonActionProvider{"commonActionProvider", Lifetime::wholeRun};
const NotifierProvider<SystemAction> systemActionProvider{"systemActionProvider", Lifetime::wholeRun};
const NotifierProvider<ThemeAction> themeActionProvider{"themeActionProvider", Lifetime::wholeRun};

QStringList parseReleaseBody(const QString& body) {
    // Anchored at the line's start, so one leading mark goes and a dash further on stays: "-
    // Fixed" gives "Fixed" and "2) Faster start" gives "Faster start". The space after the mark is
    // optional.
    static const QRegularExpression mark(QStringLiteral("^\\s*(?:[-*\\x{2022}]|\\d+[.)])\\s*"));
    QStringList items;
    for (QString line : body.split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
        line.remove(mark);
        line = line.trimmed();
        // A line that held nothing but a mark, such as "-", is empty by now and gives no item.
        if (!line.isEmpty()) items.append(line);
    }
    return items;
}

// ---- CommonAction --------------------------------------------------------------------------------------

void CommonAction::updateStart() {
    ConnectionPort* connection = services().connection;
    // The wanted status is the opposite of isStartProvider at the moment of the call.
    if (connection) connection->updateStatus(!container().read(isStartProvider)); // not awaited
}

void CommonAction::updateMode() {
    // The next mode is worked out from the value the notifier holds, so repeated calls step
    // through the cycle one by one.
    container().notifier(patchClashConfigProvider).update([](PatchClashConfig patch) {
        switch (patch.mode) {
        case Mode::rule:
            patch.mode = Mode::global;
            break;
        case Mode::global:
            patch.mode = Mode::direct;
            break;
        case Mode::direct:
            patch.mode = Mode::rule;
            break;
        }
        return patch;
    });
}

QCoro::Task<void> CommonAction::manualCheckUpdate() {
    ActionServices& s = services();
    if (!s.checkForUpdate) co_return;
    auto checking = s.checkForUpdate();
    // An empty result is passed on as well: the handler tells the user about it instead of staying
    // silent.
    std::optional<Json> result = co_await std::move(checking);
    auto handling = checkUpdateResultHandle(std::move(result));
    co_await std::move(handling);
}

QCoro::Task<void> CommonAction::checkUpdateResultHandle(std::optional<Json> result) {
    ActionServices& s = services();
    if (!s.global) co_return;
    const AppLocalizations& l = currentAppLocalizations();
    // Tested before anything else, because the error map is a non-null object too and would
    // otherwise be shown as a new version with an empty tag.
    if (result && result->is_object()) {
        auto net = result->find("__net_error__");
        if (net != result->end() && net->is_boolean() && net->get<bool>()) {
            MessageOptions options;
            options.title = l.checkUpdate();
            auto showing = s.global->showMessage(l.ztUpdateCheckNetworkError(), options);
            co_await std::move(showing);
            co_return;
        }
    }
    // A JSON null counts like an empty optional; past this point result can be dereferenced.
    if (!result || result->is_null()) {
        MessageOptions options;
        options.title = l.checkUpdate();
        auto showing = s.global->showMessage(l.checkUpdateError(), options);
        co_await std::move(showing);
        co_return;
    }
    // A missing key or a value that is not a string gives none instead of throwing. Each caller
    // then has its own fallback: an empty tag, no change-log items, the download page in place of
    // the sheet, or no checksum.
    auto text = [&](const char* key) -> std::optional<QString> {
        auto it = result->find(key);
        if (it == result->end() || !it->is_string()) return std::nullopt;
        return json::toQString(it->get<std::string>());
    };
    const QString tag = text("tag_name").value_or(QString());
    // The release texts come from outside: escaped into the dialog's rich text.
    QString message = QStringLiteral("<h4>%1 <br></h4><br>").arg(tag.toHtmlEscaped());
    for (const QString& item : parseReleaseBody(text("body").value_or(QString())))
        message += QStringLiteral("<p>- %1 </p>").arg(item.toHtmlEscaped());
    MessageOptions options;
    options.title = l.discoverNewVersion();
    options.confirmText = l.goDownload();
    options.richText = true;
    auto asking = s.global->showMessage(message, options);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Only an explicit true goes on; a declined dialog (false) and one without an answer (none)
    // both stop here.
    if (confirmed != true || !s.shell) co_return;
    const QString url = text("download_url").value_or(QString());
    if (url.isEmpty()) {
        s.shell->openDownloadPage();
        co_return;
    }
    QString version = tag;
    // The sheet gets the bare number: "v1.4.0" becomes "1.4.0", while "1.4.0" stays as it is. The
    // dialog above has shown the tag unchanged.
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    s.shell->openUpdateSheet(url, version, text("sha256"));
}

// ---- SystemAction --------------------------------------------------------------------------------------

QCoro::Task<void> SystemAction::updateTray() {
    ActionServices& s = services();
    StateContainer& c = container();
    if (!s.shell || !s.shell->hasTray()) co_return;
    const FixedList<Traffic>& traffics = c.read(trafficsProvider);
    // last() needs a non-empty list, so before the first sample, or after the traffic was cleared,
    // the tray is given none.
    const std::optional<Traffic> last =
        traffics.isEmpty() ? std::nullopt : std::optional<Traffic>(traffics.last());
    auto updating = s.shell->updateTray(last, c.read(trayStateProvider));
    co_await std::move(updating);
}

namespace {

// Ends the process once, whichever of the clean-up and the time bound comes first.
struct ExitOnce {
    ShellControl* shell;
    bool done = false;
    void exit() {
        // exitProcess can return under a test shell, so the flag is set before the call and keeps
        // the second of the two callers from ending the process again.
        if (done || !shell) return;
        done = true;
        shell->exitProcess();
    }
};

QCoro::Task<void> cleanUp(std::shared_ptr<ExitOnce> once, ActionServices* s) {
    try {
        ShellControl* shell = s->shell;
        // QCoro tasks start running when they are called. Clearing the proxy and removing the tray
        // therefore overlap, and the waits below only collect them; the window and then the core
        // follow once both are done.
        std::optional<QCoro::Task<void>> proxy, tray;
        if (shell && shell->hasProxyBinding()) proxy.emplace(shell->stopSystemProxy());
        if (shell && shell->hasTray()) tray.emplace(shell->destroyTray());
        if (proxy) co_await std::move(*proxy);
        if (tray) co_await std::move(*tray);
        if (shell && shell->hasWindow()) {
            auto closing = shell->closeWindow();
            co_await std::move(closing);
        }
        if (s->core) {
            auto destroying = s->core->destroy();
            co_await std::move(destroying);
        }
        commonPrint().log(QStringLiteral("exit"));
    } catch (...) {
        // A failing step ends the process at once.
    }
    once->exit();
}

} // namespace

QCoro::Task<void> SystemAction::handleExit() {
    ActionServices& s = services();
    // Shared by the timer's callback and the clean-up coroutine, so the flag lives until the later
    // of the two has let go of it.
    auto once = std::make_shared<ExitOnce>(ExitOnce{s.shell});
    // Armed before cleanUp is called, since that starts working at once. If a step never finishes,
    // the callback still ends the process after 3000 ms.
    Clock::instance().schedule(kExitBoundMs, [once] { once->exit(); });
    auto cleaning = cleanUp(once, &s);
    co_await std::move(cleaning);
}

QCoro::Task<void> SystemAction::handleBackOrExit() {
    ActionServices& s = services();
    StateContainer& c = container();
    // While back is blocked the request is dropped: nothing is saved, hidden or ended.
    if (c.read(backBlockProvider)) co_return;
    if (c.read(appSettingProvider).minimizeOnExit) {
        // Through the saver where there is one, so that this write cannot overtake a save that runs.
        if (!s.configSaver) {
            if (s.preferences) s.preferences->saveConfig(c.read(configProvider));
            if (s.shell) s.shell->back();
            co_return;
        }
        // The save has already started when the window goes to the background, so hiding does not
        // wait for the write; the task is still awaited afterwards so that it is seen through to
        // its end.
        auto saving = s.configSaver->saveNow();
        if (s.shell) s.shell->back();
        co_await std::move(saving);
        co_return;
    }
    auto exiting = handleExit();
    co_await std::move(exiting);
}

void SystemAction::updateAutoLaunch() {
    container().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = !a.autoLaunch;
        return a;
    });
}

void SystemAction::updateSystemProxy() {
    // Asks for the opposite of the stored setting and writes nothing here; the change is left to
    // the modes port. updateTun works the same way.
    if (ModesPort* modes = services().modes)
        modes->setSystemProxyByUser(!container().read(networkSettingProvider).systemProxy);
}

void SystemAction::updateTun() {
    if (ModesPort* modes = services().modes)
        modes->setEnhancedByUser(!container().read(patchClashConfigProvider).tun.enable);
}

QCoro::Task<void> SystemAction::updateLocalIp() {
    ActionServices& s = services();
    StateContainer& c = container();
    // Taken before the wait because the notifier may be disposed during the 300 ms; the address is
    // then not written.
    const MountGuard guard = mountGuard();
    // Cleared first, so watchers see no address during the wait rather than the old one.
    c.notifier(localIpProvider).setValue(std::nullopt);
    co_await sleepFor(300);
    if (!guard || !s.shell) co_return;
    c.notifier(localIpProvider).setValue(s.shell->localIpAddress());
}

QCoro::Task<void> SystemAction::updateVisible() {
    ShellControl* shell = services().shell;
    if (!shell || !shell->hasWindow()) co_return;
    const std::optional<bool> visible = shell->isWindowVisible();
    // Unknown visibility is treated as visible, so the window is hidden in that case.
    if (!visible || *visible)
        shell->hideWindow();
    else
        shell->showWindow();
}

// ---- ThemeAction ---------------------------------------------------------------------------------------

void ThemeAction::updateBrightness() {
    ShellControl* shell = services().shell;
    if (!shell) return;
    // The callback may run after this object is gone, so the guard is tested before container() is
    // touched. The brightness is read inside the callback and is thus the one in force after the
    // frame.
    shell->afterNextFrame([this, shell, guard = mountGuard()] {
        if (guard) container().notifier(systemBrightnessProvider).setValue(shell->platformBrightness());
    });
}

void ThemeAction::updateViewSize(Size size) {
    // Without a window (tests, the screen renderer) no frame is being built: the size is written at once.
    const auto& held = ref().read(actionServicesProvider);
    ShellControl* shell = held ? held->shell : nullptr;
    if (!shell) {
        container().notifier(viewSizeProvider).setValue(size);
        return;
    }
    shell->afterNextFrame([this, size, guard = mountGuard()] {
        if (guard) container().notifier(viewSizeProvider).setValue(size);
    });
}

} // namespace qv
