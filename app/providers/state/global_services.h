#pragma once

// The services through which operations report to the user: safe running (a failure becomes a log line and
// one of four friendly messages), safe running with a busy flag, the transient message, the message dialog,
// the generic dialog, the dialog of several update outcomes, and the User-Agent of downloads. GlobalState
// offers them; they show through the ShowHost of the shell, and without one nothing is shown.

#include "models/error.h"
#include "providers/state/show_host.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace qv {

class StateContainer;
enum class LoadingTag;

struct SafeRunOptions {
    bool silence = true; // a failure shows a transient message; otherwise a dialog
    std::optional<QString> title;
    std::function<void()> onStart;
    std::function<void()> onEnd;
};

struct MessageOptions {
    std::optional<QString> title;
    std::optional<QString> confirmText;
    bool cancelable = true;
    bool richText = false; // the message is the client's own markup (see DialogRequest)
};

// Showing a dialog without a host.
class NoShowHostError : public AppError {
public:
    NoShowHostError() : AppError(ErrorKind::internal, "there is no window to show the dialog in") {}
};

class GlobalServices {
public:
    explicit GlobalServices(StateContainer& state) : state_(state) {}
    virtual ~GlobalServices() = default;

    void setShowHost(ShowHost* host) { host_ = host; }
    ShowHost* showHost() const { return host_; }

    // Runs op; its failure is logged at warning ("title ===> error, type") and shown friendly (a dialog
    // shows the error's own text under the friendly one), and the result is none. onEnd runs in every
    // case; a failure of the logging or showing itself propagates after onEnd, with the first failure
    // written to the console.
    template <typename T>
    QCoro::Task<std::optional<T>> safeRun(std::function<QCoro::Task<T>()> op, SafeRunOptions options = {});
    // The same for an operation without a result: true when it succeeded.
    QCoro::Task<bool> safeRunVoid(std::function<QCoro::Task<void>()> op, SafeRunOptions options = {});
    // safeRun with the busy flag of tag on while op runs (and at least one second); without a tag no flag.
    template <typename T>
    QCoro::Task<std::optional<T>> loadingRun(std::function<QCoro::Task<T>()> op,
                                             std::optional<LoadingTag> tag, bool silence = false,
                                             std::optional<QString> title = {});
    QCoro::Task<bool> loadingRunVoid(std::function<QCoro::Task<void>()> op, std::optional<LoadingTag> tag,
                                     bool silence = false, std::optional<QString> title = {});

    // The friendly text for an error: by its kind (errorKindText), and for an error without one by the first
    // word group its lower-cased text contains.
    static QString friendlyError(ErrorKind kind);
    static QString friendlyError(const QString& errorText);
    static QString friendlyError(std::exception_ptr error);

    // Queues text as a transient message; an empty text, or no host, shows nothing.
    void showNotifier(const QString& text, const std::optional<MessageAction>& actionState = std::nullopt);
    // The same, for a message about a value the user has just changed: it leaves clear in sight.
    void showNotifierClearOf(const QString& text, const MessageClearance& clear);
    // A message dialog (plain text unless options.richText): true when confirmed, false when cancelled,
    // none when dismissed. Fails with NoShowHostError without a host.
    QCoro::Task<std::optional<bool>> showMessage(QString message, MessageOptions options = {});
    QCoro::Task<std::optional<QVariant>> showCommonDialog(DialogRequest request);
    // The outcomes of several updates: true when confirmed, none when dismissed.
    QCoro::Task<std::optional<bool>> showAllUpdatingMessagesDialog(QList<UpdatingMessage> messages);

    // The User-Agent of subscription and provider downloads: the user's global one, else the package's.
    QString ua() const;

    StateContainer& state() const { return state_; }

private:
    template <typename T>
    static QCoro::Task<void> keepResult(std::function<QCoro::Task<T>()> op, std::optional<T>* out) {
        auto running = op();
        *out = co_await std::move(running);
    }
    QCoro::Task<bool> guarded(std::function<QCoro::Task<void>()> op, SafeRunOptions options);
    void report(std::exception_ptr error, const SafeRunOptions& options);
    SafeRunOptions loadingOptions(std::optional<LoadingTag> tag, bool silence, std::optional<QString> title);

    StateContainer& state_;
    ShowHost* host_ = nullptr;
};

template <typename T>
QCoro::Task<std::optional<T>> GlobalServices::safeRun(std::function<QCoro::Task<T>()> op,
                                                      SafeRunOptions options) {
    std::optional<T> out;
    std::function<QCoro::Task<void>()> erased = [op = std::move(op), &out] {
        return keepResult<T>(op, &out);
    };
    auto running = guarded(std::move(erased), std::move(options));
    const bool ok = co_await std::move(running);
    if (!ok) co_return std::nullopt;
    std::optional<T> result = out;
    co_return result;
}

template <typename T>
QCoro::Task<std::optional<T>> GlobalServices::loadingRun(std::function<QCoro::Task<T>()> op,
                                                         std::optional<LoadingTag> tag, bool silence,
                                                         std::optional<QString> title) {
    auto running = safeRun<T>(std::move(op), loadingOptions(tag, silence, std::move(title)));
    co_return co_await std::move(running);
}

} // namespace qv
