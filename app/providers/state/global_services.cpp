/*
 * Runs operations for callers that do not handle exceptions themselves, and tells the user what
 * went wrong. The void runners end in guarded, which takes the start hook, the operation, the
 * report of a failure and the end hook in that order. report splits a failure in two: its text and
 * type go to the log, a friendly text goes to the host as a transient message or a dialog. The
 * message and update dialogs build a DialogRequest, wait for the host and turn its QVariant into
 * an optional bool.
 */
#include "providers/state/global_services.h"

#include "base/redact.h"
#include "base/state.h"
#include "l10n/app_localizations.h"
#include "models/outcome.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace qv {

namespace {

struct ErrorText {
    QString text;
    QString type; // what stands in for the stack: C++ exceptions carry none
};

// __cxa_demangle allocates its result with malloc, so it is released with free once the QString
// has copied it. On failure the raw name is used, and free does nothing with a null pointer.
QString demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return out;
}

// Rethrowing gives access to the object behind the exception_ptr. typeid on the reference names
// the class actually thrown, not std::exception. Other thrown values have no what(), and their
// type can be asked for only inside the handler: throw 42 gives "unknown error" and "int".
ErrorText describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), demangled(typeid(e).name())};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {QStringLiteral("unknown error"), type ? demangled(type->name()) : QStringLiteral("unknown")};
    }
}

std::optional<ErrorKind> globalErrorKindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.errorKind();
    } catch (...) {
        return std::nullopt;
    }
}

// Runs the not awaited dialog of a failure; its own failure reaches the log, not the caller.
QCoro::Task<void> showDetached(QCoro::Task<std::optional<bool>> showing) {
    try {
        co_await std::move(showing);
    } catch (const std::exception& e) {
        qWarning("the failure dialog could not be shown: %s", e.what());
    }
}

} // namespace

QString GlobalServices::friendlyError(const QString& errorText) {
    const QString text = errorText.toLower();
    const AppLocalizations& l = currentAppLocalizations();
    const auto any = [&text](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (text.contains(QLatin1String(w))) return true;
        return false;
    };
    // The groups are tried in this order and the first match wins: "Connection timed out" contains
    // "connection" and yields the unstable-network text, not the timeout one. The words must be
    // lower case because the text was lowered.
    if (any({"socket", "failed host lookup", "connection", "handshake", "network is unreachable"}))
        return l.ztNetUnstableRetry();
    if (any({"timeout", "timed out"})) return l.ztConnectTimeoutRetry();
    if (any({"format", "validate", "yaml", "parse"})) return l.ztConfigParseFailed();
    return l.ztActionFailedRetry();
}

QString GlobalServices::friendlyError(ErrorKind kind) {
    return errorKindText(kind);
}

QString GlobalServices::friendlyError(std::exception_ptr error) {
    // A kind carried by the error beats guessing from its words; the text is searched only when
    // there is no kind.
    if (const std::optional<ErrorKind> kind = globalErrorKindOf(error)) return friendlyError(*kind);
    return friendlyError(describe(std::move(error)).text);
}

QCoro::Task<bool> GlobalServices::safeRunVoid(std::function<QCoro::Task<void>()> op, SafeRunOptions options) {
    auto running = guarded(std::move(op), std::move(options));
    co_return co_await std::move(running);
}

QCoro::Task<bool> GlobalServices::loadingRunVoid(std::function<QCoro::Task<void>()> op,
                                                 std::optional<LoadingTag> tag, bool silence,
                                                 std::optional<QString> title) {
    auto running = guarded(std::move(op), loadingOptions(tag, silence, std::move(title)));
    co_return co_await std::move(running);
}

SafeRunOptions GlobalServices::loadingOptions(std::optional<LoadingTag> tag, bool silence,
                                              std::optional<QString> title) {
    SafeRunOptions options;
    options.silence = silence;
    options.title = std::move(title);
    if (tag) {
        // The hooks outlive this call, so they copy the container's pointer and the tag and refer
        // to nothing local; the container must last until the operation ends.
        StateContainer* state = &state_;
        const LoadingTag t = *tag;
        options.onStart = [state, t] { state->notifier(loadingProvider(t)).start(); };
        options.onEnd = [state, t] { state->notifier(loadingProvider(t)).stop(); };
    }
    return options;
}

// op stays in this coroutine's frame until its task has finished. A lambda coroutine needs that,
// since it reads its captures from the lambda object.
QCoro::Task<bool> GlobalServices::guarded(std::function<QCoro::Task<void>()> op, SafeRunOptions options) {
    std::exception_ptr failure;
    try {
        // Because this is inside the try, a throwing onStart is reported like a failed operation:
        // op is not run, but onEnd still is.
        if (options.onStart) options.onStart();
        auto running = op();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Outside the try: what onEnd throws goes to the caller instead of being reported as a
        // failure of op.
        if (options.onEnd) options.onEnd();
        co_return true;
    }
    try {
        report(failure, options);
    } catch (...) {
        // The first failure is not swallowed: it reaches the console before the reporting failure goes on.
        const ErrorText first = describe(failure);
        qWarning("%s ===> %s (its report failed)", qPrintable(options.title.value_or(QStringLiteral("null"))),
                 qPrintable(redactSecrets(first.text)));
        // The end hook must run before the rethrow, or a busy flag set by onStart would stay on.
        if (options.onEnd) options.onEnd();
        throw;
    }
    if (options.onEnd) options.onEnd();
    co_return false;
}

void GlobalServices::report(std::exception_ptr error, const SafeRunOptions& options) {
    const ErrorText e = describe(error);
    commonPrint().log(options.title.value_or(QStringLiteral("null")) + QStringLiteral(" ===> ") + e.text +
                          QStringLiteral(", ") + e.type,
                      LogLevel::warning);
    const QString text = friendlyError(error);
    if (options.silence) {
        showNotifier(text);
        return;
    }
    MessageOptions message;
    message.title = options.title ? *options.title : currentAppLocalizations().tip();
    // The friendly text says what to do; the error's own words under it say what happened, masked as the log
    // masks them: a dialog is read on screen and in screenshots sent to support.
    const QString own = redactSecrets(e.text.trimmed());
    // The dialog is not awaited, so guarded runs onEnd and returns false while it may still be
    // open. An empty or identical own text is left out, so the same words are not shown twice.
    showDetached(showMessage(own.isEmpty() || own == text ? text : text + QStringLiteral("\n\n") + own,
                             std::move(message)));
}

void GlobalServices::showNotifier(const QString& text, const std::optional<MessageAction>& actionState) {
    if (text.isEmpty() || !host_) return;
    host_->showNotifier(text, actionState);
}

void GlobalServices::showNotifierClearOf(const QString& text, const MessageClearance& clear) {
    if (text.isEmpty() || !host_) return;
    host_->showNotifierClearOf(text, clear);
}

QCoro::Task<std::optional<QVariant>> GlobalServices::showCommonDialog(DialogRequest request) {
    // Thrown inside a coroutine, this is stored in the task and reaches the caller at co_await,
    // not at the call.
    if (!host_) throw NoShowHostError();
    auto showing = host_->showDialog(std::move(request));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<bool>> GlobalServices::showMessage(QString message, MessageOptions options) {
    const AppLocalizations& l = currentAppLocalizations();
    DialogRequest request;
    request.kind = DialogRequest::Kind::message;
    request.title = options.title.value_or(l.tip());
    if (options.cancelable) request.actions.append({l.cancel(), false});
    request.actions.append({options.confirmText.value_or(l.confirm()), true});
    request.message = std::move(message);
    request.richText = options.richText;
    auto showing = showCommonDialog(std::move(request));
    const std::optional<QVariant> closed = co_await std::move(showing);
    // No value, or an invalid one, means that nothing was chosen. toBool would turn an invalid
    // value into false, the same as cancel, so it is sorted out first.
    if (!closed || !closed->isValid()) co_return std::nullopt;
    co_return closed->toBool();
}

QCoro::Task<std::optional<bool>>
GlobalServices::showAllUpdatingMessagesDialog(QList<UpdatingMessage> messages) {
    const AppLocalizations& l = currentAppLocalizations();
    DialogRequest request;
    request.kind = DialogRequest::Kind::updatingMessages;
    request.title = l.tip();
    request.actions.append({l.confirm(), true});
    request.updatingMessages = std::move(messages);
    auto showing = showCommonDialog(std::move(request));
    const std::optional<QVariant> closed = co_await std::move(showing);
    if (!closed || !closed->isValid() || !closed->toBool()) co_return std::nullopt;
    co_return true;
}

QString GlobalServices::ua() const {
    const std::optional<QString> global = state_.read(patchClashConfigProvider).globalUa;
    if (global && !global->trimmed().isEmpty()) return global->trimmed();
    // The qv:: prefix is needed: inside the class, ua names this member and hides the free
    // function. A global value of only spaces counts as unset and ends up here too.
    const QString package = qv::ua(QCoreApplication::applicationVersion()).trimmed();
    return package;
}

} // namespace qv
