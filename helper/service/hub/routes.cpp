#include "service/hub/routes.h"

#include <algorithm>
#include <functional>
#include <variant>

namespace helper {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

namespace {

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The length of the expected token is no secret; the content is compared without an early exit.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

HttpReply text(int status, std::string body, std::string_view type = kPlainUtf8) {
    return {status, std::string(type), std::move(body)};
}

// The outcome of one route's checks: served, or refused for one of four reasons.
enum class Refusal { None, NotFound, MethodNotAllowed, Content };
struct Attempt {
    Refusal refusal = Refusal::None;
    HttpReply reply;
};

template <typename Params> using Decoder = std::variant<Params, DecodeError> (*)(std::string_view);

template <typename Params>
Attempt tryJsonRoute(const HttpRequest& request, std::string_view name, Decoder<Params> decode,
                     const std::function<std::string(const Params&)>& work) {
    if (request.method != "POST") return {Refusal::MethodNotAllowed, {}};
    if (firstPathSegment(request.target) != name) return {Refusal::NotFound, {}};
    // A body that is not declared JSON is refused, so that no form a page can send without asking is served.
    if (auto type = request.header("Content-Type"); !type || !isJsonMediaType(*type))
        return {Refusal::Content, text(415, "The request's content-type is not supported")};
    auto decoded = decode(request.body);
    if (auto* error = std::get_if<DecodeError>(&decoded))
        return {Refusal::Content, text(400, "Request body deserialize error: " + error->message)};
    return {Refusal::None, text(200, work(std::get<Params>(decoded)))};
}

} // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

bool isJsonMediaType(std::string_view value) {
    const std::string_view essence = trim(value.substr(0, value.find(';')));
    const size_t slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    return equalsNoCase(trim(essence.substr(0, slash)), "application") &&
           equalsNoCase(trim(essence.substr(slash + 1)), "json");
}

std::string_view firstPathSegment(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

Hub::Hub(CallerPolicy policy, std::shared_ptr<CoreControl> core, std::shared_ptr<LogBuffer> logs)
    : policy_(std::move(policy)), core_(std::move(core)), logs_(std::move(logs)) {}

namespace {

const std::string kUnauthenticated = "refused: caller not authenticated";

// A request without a usable proof: refused with a fresh challenge, or, while the account's challenges are
// all given out, answered at once as busy, so that it asks again instead of taking a challenge from a caller
// that is about to use it.
HttpReply refusedWithChallenge(const Hub& hub, ChallengeStore& challenges, const HttpRequest& request,
                               Account account) {
    std::string challenge = challenges.issue(account);
    if (challenge.empty()) return hub.busy(&request, "refused: helper busy, try again");
    HttpReply refused = text(401, kUnauthenticated);
    refused.headers.emplace_back(std::string(kChallengeHeader), std::move(challenge));
    return refused;
}

// The challenge and proof of an authentication header "<challenge>:<proof>".
std::pair<std::string_view, std::string_view> splitAuth(std::string_view value) {
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return {};
    return {value.substr(0, colon), value.substr(colon + 1)};
}

} // namespace

std::optional<HttpReply> Hub::admitHeaders(const HttpRequest& request, Account account) const {
    const auto host = request.header("Host");
    if (!host || *host != policy_.expectedHost) return text(403, "refused: host not allowed");
    // Any Origin, even an empty one, comes from a page.
    if (request.header("Origin")) return text(403, "refused: origin not allowed");
    if (policy_.token.empty()) return text(401, kUnauthenticated);
    const auto auth = request.header(kAuthHeader);
    if (auth && challenges_.isOpen(splitAuth(*auth).first, account)) return std::nullopt;
    return refusedWithChallenge(*this, challenges_, request, account);
}

std::optional<HttpReply> Hub::admitBody(const HttpRequest& request, Account account) const {
    const std::string auth = request.header(kAuthHeader).value_or("");
    const auto [challenge, proof] = splitAuth(auth);
    const bool open = challenges_.take(challenge, account);
    const std::string expected =
        callerProof(policy_.token, challenge, request.method, request.target, request.body);
    if (open && constantTimeEquals(proof, expected)) return std::nullopt;
    return refusedWithChallenge(*this, challenges_, request, account);
}

HttpReply Hub::handle(const HttpRequest& request, Account account) const {
    if (auto refused = admitHeaders(request, account)) return *refused;
    if (auto refused = admitBody(request, account)) return *refused;
    return answer(request);
}

namespace {
// The helper's proof over the caller's nonce, when the request carries one and the helper has a token.
void proveReply(HttpReply& reply, const HttpRequest& request, const std::string& token) {
    if (token.empty()) return;
    if (const auto nonce = request.header(kNonceHeader); nonce && isNonce(*nonce))
        reply.headers.emplace_back(std::string(kProofHeader),
                                   replyProof(token, *nonce, reply.status, reply.body));
}
} // namespace

HttpReply Hub::answer(const HttpRequest& request) const {
    HttpReply reply = route(request);
    proveReply(reply, request, policy_.token);
    return reply;
}

HttpReply Hub::busy(const HttpRequest* head, std::string body) const {
    HttpReply reply = text(503, std::move(body));
    if (head) proveReply(reply, *head, policy_.token);
    return reply;
}

HttpReply Hub::route(const HttpRequest& request) const {
    const std::string& digest = core_->config().expectedDigest;
    const Attempt attempts[] = {
        tryJsonRoute<PingParams>(request, "ping", decodePingParams,
                                 [&](const PingParams& p) {
                                     return p.core_sha256.size() == 64 && p.core_sha256 == digest
                                                ? "ok"
                                                : "mismatch";
                                 }),
        tryJsonRoute<StartParams>(request, "start", decodeStartParams,
                                  [&](const StartParams& p) { return core_->handleStart(p); }),
        tryJsonRoute<StopParams>(request, "stop", decodeStopParams,
                                 [&](const StopParams& p) { return core_->handleStop(p); }),
        [&]() -> Attempt {
            if (request.method != "GET") return {Refusal::MethodNotAllowed, {}};
            if (firstPathSegment(request.target) != "logs") return {Refusal::NotFound, {}};
            return {Refusal::None, text(200, logs_->joined(), kPlain)};
        }(),
    };
    // A content refusal beats a wrong method, which beats an unknown path; no request passes every method
    // check, so the not-found answer never wins.
    const Attempt* best = nullptr;
    for (const Attempt& a : attempts) {
        if (a.refusal == Refusal::None) return a.reply;
        if (!best || a.refusal > best->refusal) best = &a;
    }
    if (best && best->refusal == Refusal::Content) return best->reply;
    return text(405, "HTTP method not allowed");
}

} // namespace helper
