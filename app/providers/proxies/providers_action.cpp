/*
 * Updates external providers through the core and swaps a provider's file for picked bytes. The
 * public actions wrap an inner coroutine and hand it to runSafely, which passes it to the global
 * services or, without them, drops its failure. A provider's updates are counted by key in
 * running_, and the updating flag in the state container follows that count. After a success the
 * provider's record is read back from the core and put in the shared list. The debounced reload of
 * the groups is asked for once the work is over.
 */
#include "providers/proxies/providers_action.h"

#include "base/state.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/global_services.h"
#include "storage/file.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace qv {

namespace {

constexpr auto kHttpVehicle = "HTTP";

// toStdString encodes as UTF-8, so a core message in any script keeps its characters in what().
std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

// Runs op through the safe-run wrapper when there is one; without it a failure is dropped here.
QCoro::Task<void> runSafely(GlobalServices* services, std::function<QCoro::Task<void>()> op,
                            SafeRunOptions options) {
    if (services) {
        auto guarded = services->safeRunVoid(std::move(op), std::move(options));
        co_await std::move(guarded);
        co_return;
    }
    try {
        auto running = op();
        co_await std::move(running);
    } catch (...) {
    }
}

} // namespace

ProvidersAction::ProvidersAction(StateContainer& state, CoreController& core, GlobalServices* services,
                                 std::function<void()> updateGroupsDebounce, QString homeDir)
    : state_(state), core_(core), services_(services), updateGroupsDebounce_(std::move(updateGroupsDebounce)),
      home_(std::move(homeDir)) {}

void ProvidersAction::setUpdating(const QString& key, int delta) {
    // A count, not a flag: overlapping updates of one provider keep it on until the last one ends.
    const int now = std::max(0, running_.value(key) + delta);
    // A key at zero is removed, so running_ holds just the keys with updates in flight. Two
    // overlapping updates take the count through 1, 2, 1, 0, and the flag goes off at the last
    // step.
    if (now == 0) {
        running_.remove(key);
    } else {
        running_.insert(key, now);
    }
    state_.notifier(isUpdatingProvider(key)).setValue(now > 0);
}

QCoro::Task<QString> ProvidersAction::update(ExternalProvider provider) {
    // Computed once, so the raise and the lowering of the count use the same key.
    const QString key = provider.updatingKey();
    setUpdating(key, +1);
    QString message;
    try {
        auto asking = core_.updateExternalProvider(provider.name);
        message = co_await std::move(asking);
        // An empty message is success. After a refusal the list keeps the record it had.
        if (message.isEmpty()) {
            auto reading = core_.getExternalProvider(provider.name);
            const std::optional<ExternalProvider> fresh = co_await std::move(reading);
            state_.notifier(providersProvider).setProvider(fresh);
        }
    } catch (...) {
        // Without this the count of the key would stay above zero after an exception, and the flag
        // would stay on.
        setUpdating(key, -1);
        throw;
    }
    setUpdating(key, -1);
    co_return message;
}

QCoro::Task<void> ProvidersAction::updateProvider(ExternalProvider provider) {
    // Any other vehicle type ends here, before the groups are asked to reload.
    if (provider.vehicleType != QLatin1String(kHttpVehicle)) co_return;
    // A message from the core is thrown, so a refusal reaches the safe-run wrapper the same way as
    // a failed request.
    std::function<QCoro::Task<void>()> op = [this, provider]() -> QCoro::Task<void> {
        auto updating = update(provider);
        const QString message = co_await std::move(updating);
        if (!message.isEmpty()) throw failure(message);
    };
    SafeRunOptions options;
    options.silence = false;
    options.title = currentAppLocalizations().tip();
    auto running = runSafely(services_, std::move(op), std::move(options));
    co_await std::move(running);
    if (updateGroupsDebounce_) updateGroupsDebounce_();
}

QCoro::Task<void> ProvidersAction::updateProviders() {
    // A copy, because the updates below change providersProvider while they run.
    const QList<ExternalProvider> providers = state_.read(providersProvider);
    auto messages = std::make_shared<QList<UpdatingMessage>>();
    // Each update records its failure as it finishes, so the list is in the order of finishing.
    auto one = [this, messages](ExternalProvider provider) -> QCoro::Task<void> {
        QString message;
        // Caught per provider: one failed request becomes a line in the list and the others are
        // still awaited.
        try {
            auto updating = update(provider);
            message = co_await std::move(updating);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        if (!message.isEmpty()) messages->append(UpdatingMessage{provider.name, message});
    };
    // A QCoro task runs from its creation up to its first suspension, so the first loop starts the
    // updates side by side and the second only waits. The closure "one" has to stay in this frame
    // meanwhile, since its coroutines read their captures from it.
    std::vector<QCoro::Task<void>> running;
    running.reserve(size_t(providers.size()));
    for (const ExternalProvider& p : providers)
        running.push_back(one(p));
    for (auto& task : running)
        co_await std::move(task);
    if (updateGroupsDebounce_) updateGroupsDebounce_();
    if (messages->isEmpty() || !services_) co_return;
    std::function<QCoro::Task<void>()> show = [this, messages]() -> QCoro::Task<void> {
        auto dialog = services_->showAllUpdatingMessagesDialog(*messages);
        co_await std::move(dialog);
    };
    auto showing = runSafely(services_, std::move(show), {});
    co_await std::move(showing);
}

QString ProvidersAction::confinedPath(const QString& home, const QString& path) {
    if (home.isEmpty() || path.isEmpty()) return {};
    const QString base = QDir::cleanPath(QDir(home).absolutePath());
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(base).filePath(path));
    // The slash keeps out neighbours that share the prefix. With home /data/qv, "sub/../a.yaml"
    // becomes /data/qv/a.yaml and passes, while "../x" and /data/qv2/a.yaml do not; home itself is
    // refused as well.
    if (!full.startsWith(base + QLatin1Char('/'))) return {};
    // The deepest part that exists is taken where it really is, so a link cannot lead out of home.
    QString existing = full;
    // canonicalFilePath is empty for a path that does not exist. With /data/qv/new/a.yaml and no
    // "new" folder the climb ends at /data/qv.
    while (!QFileInfo::exists(existing) && existing.size() > base.size())
        existing = QFileInfo(existing).path();
    const QString real = QFileInfo(existing).canonicalFilePath();
    const QString realBase = QFileInfo(base).canonicalFilePath();
    if (realBase.isEmpty() || !(real == realBase || real.startsWith(realBase + QLatin1Char('/')))) return {};
    return full;
}

QCoro::Task<void> ProvidersAction::sideLoad(ExternalProvider provider, PickBytes pick) {
    std::optional<QByteArray> bytes;
    if (pick) {
        auto picking = pick();
        bytes = co_await std::move(picking);
    }
    // A cancelled pick, an empty file or a provider without a path ends quietly, before the core
    // is asked.
    if (!bytes || bytes->isEmpty() || !provider.path) co_return;
    // The path comes from the profile: it must lead to a file inside home.
    const QString path = confinedPath(home_, *provider.path);
    if (path.isEmpty())
        throw failure(QStringLiteral("path is not inside the home directory: %1").arg(*provider.path));
    // Stateless makes a sequence cut off at the end of the bytes an error. decode() is lazy;
    // storing its result as a QString does the decoding, which must come before hasError().
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) throw failure(QStringLiteral("the file is not UTF-8 text"));
    // The core parses the content first and keeps what it had when it refuses; only accepted content
    // replaces the file, atomically.
    auto loading = core_.sideLoadExternalProvider(provider.name, text);
    const QString message = co_await std::move(loading);
    if (!message.isEmpty()) throw failure(message);
    // The picked bytes are written, not the decoded text, so the file equals the pick byte for
    // byte.
    safeWriteAsBytes(path, *bytes);
    auto reading = core_.getExternalProvider(provider.name);
    const std::optional<ExternalProvider> fresh = co_await std::move(reading);
    state_.notifier(providersProvider).setProvider(fresh);
}

QCoro::Task<void> ProvidersAction::sideLoadProvider(ExternalProvider provider, PickBytes pick) {
    // A plain lambda, not a coroutine: it copies its captures into sideLoad's parameters, so the
    // running task does not depend on the closure.
    std::function<QCoro::Task<void>()> op = [this, provider, pick]() { return sideLoad(provider, pick); };
    auto running = runSafely(services_, std::move(op), {});
    co_await std::move(running);
    if (updateGroupsDebounce_) updateGroupsDebounce_();
}

} // namespace qv
