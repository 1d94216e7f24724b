#pragma once

#include "service/hub/core_control.h"
#include "service/hub/log_buffer.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace helper {

inline constexpr int kDefaultPort = 47893;
// The header that carries the caller token, and the token file beside the helper executable.
inline constexpr std::string_view kTokenHeader = "X-Helper-Token";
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
    bool operator==(const HttpReply&) const = default;
};

// Who may call: only a local client that presents the install token and talks to the loopback address itself,
// which keeps web pages (Origin, a rebound Host) out.
struct CallerPolicy {
    std::string expectedHost; // "127.0.0.1:47893"
    std::string token;        // empty: no token could be read, every request is refused
};

// The caller refusal for a request, or nothing when the caller may go on.
std::optional<HttpReply> refuseCaller(const HttpRequest& request, const CallerPolicy& policy);

// Whether the Content-Type value is application/json, with or without parameters.
bool isJsonMediaType(std::string_view value);

// The first segment of the target's path: the text after the leading "/" up to the next "/", "?" or the end.
std::string_view firstPathSegment(std::string_view target);

// Reads the token file: its text without surrounding white space, or empty when it cannot be read.
std::string readTokenFile(const std::string& path);

// The four routes and their refusals, tried in order.
class Hub {
public:
    Hub(CallerPolicy policy, std::shared_ptr<CoreControl> core, std::shared_ptr<LogBuffer> logs);

    HttpReply handle(const HttpRequest& request) const;
    // The route checks alone, for a caller that has already been admitted.
    HttpReply route(const HttpRequest& request) const;

    const CallerPolicy& policy() const { return policy_; }
    CoreControl& core() const { return *core_; }
    LogBuffer& logs() const { return *logs_; }

private:
    CallerPolicy policy_;
    std::shared_ptr<CoreControl> core_;
    std::shared_ptr<LogBuffer> logs_;
};

} // namespace helper
