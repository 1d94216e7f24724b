#pragma once

#include "service/hub/caller_auth.h"
#include "service/hub/core_control.h"
#include "service/hub/log_buffer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace helper {

// ASCII letters compared without regard to case (header names and tokens).
bool equalsNoCase(std::string_view a, std::string_view b);

inline constexpr int kDefaultPort = 47893;
// A caller proves that it holds the install token without sending it: a refused request gets a fresh
// challenge, and the caller repeats the request with the challenge and its proof (see callerProof).
inline constexpr std::string_view kChallengeHeader = "X-Helper-Challenge";
inline constexpr std::string_view kAuthHeader = "X-Helper-Auth";
// The helper proves itself in turn: an admitted request's reply carries replyProof over the caller's nonce.
inline constexpr std::string_view kNonceHeader = "X-Helper-Nonce";
inline constexpr std::string_view kProofHeader = "X-Helper-Proof";
inline constexpr std::string_view kTokenFileName = "ZentorraHelperService.token";

inline constexpr std::string_view kPlainUtf8 = "text/plain; charset=utf-8";
inline constexpr std::string_view kPlain = "text/plain";

struct HttpRequest {
    std::string method;
    std::string target; // the request target as sent: path and optional query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of the header, found without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType{kPlainUtf8};
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // further reply headers
    bool operator==(const HttpReply&) const = default;
};

// Who may call: only a local client that proves it holds the install token and talks to the loopback address
// itself, which keeps web pages (Origin, a rebound Host) out.
struct CallerPolicy {
    std::string expectedHost; // "127.0.0.1:47893"
    std::string token;        // empty: no usable token, every request is refused
};

// Whether the Content-Type value is application/json, with or without parameters.
bool isJsonMediaType(std::string_view value);

// The first segment of the target's path: the text after the leading "/" up to the next "/", "?" or the end.
std::string_view firstPathSegment(std::string_view target);

// The four routes and their refusals, tried in order.
class Hub {
public:
    Hub(CallerPolicy policy, std::shared_ptr<CoreControl> core, std::shared_ptr<LogBuffer> logs);

    // The caller checks that need only the request line and headers: the Host, no Origin, a usable token and
    // a challenge that this account was given. A refusal for want of a proof carries a fresh challenge.
    std::optional<HttpReply> admitHeaders(const HttpRequest& request, Account account) const;
    // The proof over the whole request; its challenge is used up whatever the outcome.
    std::optional<HttpReply> admitBody(const HttpRequest& request, Account account) const;
    // Both checks and the routes, for a request read whole.
    HttpReply handle(const HttpRequest& request, Account account = kUnknownAccount) const;
    // The route checks alone, for a caller that has already been admitted.
    HttpReply route(const HttpRequest& request) const;
    // The route's reply to an admitted caller, with the helper's proof over the caller's nonce.
    HttpReply answer(const HttpRequest& request) const;
    // A refusal for want of room (503) with the helper's proof over the caller's nonce when the request head
    // carried one (none: not read), so that the caller can tell the helper's pause from a stranger's.
    HttpReply busy(const HttpRequest* head, std::string text) const;

    const CallerPolicy& policy() const { return policy_; }
    CoreControl& core() const { return *core_; }
    LogBuffer& logs() const { return *logs_; }

private:
    CallerPolicy policy_;
    std::shared_ptr<CoreControl> core_;
    std::shared_ptr<LogBuffer> logs_;
    mutable ChallengeStore challenges_;
};

} // namespace helper
