/*
 * Answers what widgets ask of the application by forwarding each call to the state container, the
 * services, the database or the desktop. Nothing is cached here: reads and writes go straight to
 * the provider. The two watch methods share one pattern, which is to subscribe, call the callback
 * once with the present value, and hand back the subscription for the caller to hold.
 */
#include "app_element_host.h"

#include "database/daos.h"
#include "database/database.h"
#include "models/print.h"
#include "providers/state/app_state_selection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"

#include <QDesktopServices>

namespace qv {

namespace {

// The url is taken by value because the caller does not wait: a reference could dangle once the
// coroutine suspends. For the same reason a failure is logged here, as nobody awaits the task to
// receive it.
QCoro::Task<void> putIconRecord(QString url) {
    try {
        auto put = db::database().iconRecordsDao().putIfAbsent(url);
        co_await std::move(put);
        commonPrint().log(QStringLiteral("The icon has been recorded: ") + url);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("Recording the icon failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
}

} // namespace

ViewMode AppElementHost::viewMode() const {
    return state_.read(viewModeProvider);
}

void AppElementHost::blockBack() {
    state_.notifier(backBlockProvider).backBlock();
}

void AppElementHost::unblockBack() {
    state_.notifier(backBlockProvider).unBackBlock();
}

void AppElementHost::recordIcon(const QString& url) {
    putIconRecord(url);
}

ElementWatch AppElementHost::watchSeedScheme(std::optional<QRgb> seed, bool dark,
                                             std::function<void(const SchemeRoles&)> apply) {
    ColorSchemeRequest request;
    request.brightness = dark ? Brightness::dark : Brightness::light;
    // QRgb is unsigned, so the widened number stays positive: 0xFF2196F3 becomes 4280391411.
    if (seed) request.color = qint64(*seed);
    request.ignoreConfig = true;
    const auto& source = genColorSchemeProvider(request);
    // Not moved, since apply is called again on the next line.
    auto watch = std::make_shared<Subscription>(state_.listen(source, apply));
    apply(state_.read(source));
    return watch;
}

bool AppElementHost::showsMessages() const {
    return services_ && services_->showHost();
}

QCoro::Task<std::optional<bool>> AppElementHost::showMessage(QString text) {
    // None rather than false, so a missing dialog does not read as a refusal.
    if (!services_) co_return std::nullopt;
    auto asking = services_->showMessage(std::move(text));
    co_return co_await std::move(asking);
}

void AppElementHost::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

OrderedSet<QString> AppElementHost::selection(const QString& key) const {
    return state_.read(itemsProvider(key));
}

void AppElementHost::setSelection(const QString& key, OrderedSet<QString> selection) {
    state_.notifier(itemsProvider(key)).setValue(std::move(selection));
}

ElementWatch AppElementHost::watchSelection(const QString& key,
                                            std::function<void(const OrderedSet<QString>&)> apply) {
    const auto& source = itemsProvider(key);
    auto watch = std::make_shared<Subscription>(state_.listen(source, apply));
    apply(state_.read(source));
    return watch;
}

} // namespace qv
