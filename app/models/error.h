#pragma once

// The one base of the client's exceptions. Its kind says what went wrong in words a user can be told
// (GlobalServices::friendlyError chooses the text by it); an error that carries no kind, such as the core's
// own words, is judged by its text instead.

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace qv {

enum class ErrorKind {
    network,   // no connection, a failed handshake, a server that failed
    timeout,   // a time limit passed
    format,    // data that does not read: a record, a profile, a reply, a script
    refused,   // the other side answered and said no, or sent more than the client takes
    signedOut, // the call needs a signed-in session, and there is none
    io,        // the file system
    internal,  // the client's own state: a missing window, a bridge not started, a cancelled call
};

class AppError : public std::runtime_error {
public:
    AppError(std::optional<ErrorKind> kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    AppError(std::optional<ErrorKind> kind, const QString& message) : AppError(kind, message.toStdString()) {}
    AppError(std::optional<ErrorKind> kind, const char* message) : AppError(kind, std::string(message)) {}
    // Not named kind(): several errors keep a finer kind of their own under that name.
    std::optional<ErrorKind> errorKind() const { return kind_; }

private:
    std::optional<ErrorKind> kind_;
};

} // namespace qv
