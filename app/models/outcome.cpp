/*
 * Turns the exception in flight into a failure value, and a failure's kind into words from the
 * current localizations.
 */
#include "models/outcome.h"

#include "l10n/app_localizations.h"

#include <exception>

namespace qv {

// The bare throw raises the current exception again so that the handlers can sort it by type; with
// none in flight it would end the program.
Failure currentFailure() {
    try {
        throw;
    } catch (const AppError& e) {
        return {e.errorKind().value_or(ErrorKind::internal), QString::fromUtf8(e.what())};
    } catch (const std::exception& e) {
        return {ErrorKind::internal, QString::fromUtf8(e.what())};
    } catch (...) {
        return {ErrorKind::internal, QStringLiteral("unknown error")};
    }
}

QString errorKindText(ErrorKind kind) {
    const AppLocalizations& l = currentAppLocalizations();
    switch (kind) {
    case ErrorKind::network:
        return l.ztNetUnstableRetry();
    case ErrorKind::timeout:
        return l.ztConnectTimeoutRetry();
    case ErrorKind::format:
        return l.ztConfigParseFailed();
    case ErrorKind::signedOut:
        return l.ztNotSignedIn();
    // These kinds share the general words below. Without a default label, a compiler can warn when
    // a new kind is not handled here.
    case ErrorKind::refused:
    case ErrorKind::io:
    case ErrorKind::internal:
        break;
    }
    return l.ztActionFailedRetry();
}

} // namespace qv
