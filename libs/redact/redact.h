#pragma once

// The one rule set that masks secrets in log text, used by the client and the helper service alike. Each
// secret is replaced by "***"; the text around it (names, separators, quotes) is kept. It masks:
// - subscription ids in "/s/" paths (eight or more letters and digits);
// - values of credential-like parameters ("token", "secret", "password", "key", "auth", ... as the end of
//   the name, any case), with blanks around "=" and with "=" URL-encoded once or twice;
// - credential members of JSON and YAML text ("password": "a b", secret: x, "uuid" : "..."), quoted values
//   to their closing quote;
//   and YAML block scalars ("token: |" and the lines below it); parameter names percent-encoded in part or
//   whole; "key", "api-key" members and "X-API-Key" headers;
// - Authorization and Proxy-Authorization headers whatever their scheme (Digest to the end of the line),
//   the device header, and "Bearer" credentials (the word in any case);
// - the user information of URLs, also when it holds "@", "/", "?" or "#" (passwords, base64 of ss://
//   links), when the URL is encoded, and of scheme-relative "//user:password@host".
// One walk over the text, whatever it holds: lines dense with URL starts cost as much a byte as any other.
// Plain bytes in, plain bytes out: UTF-8 passes through unchanged. Pure and thread-safe.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qv::redact {

std::string redactSecrets(std::string_view text);

// The part of the masked text that the bytes [from, to) of text stand for: the whole text is masked, so that
// a secret is told by what stands around it, and a secret the range covers only in part comes whole, as its
// mask ("abc1" of "?token=abc123" gives "***").
std::string redactPart(std::string_view text, size_t from, size_t to);

// The characters without which no rule can match: a text that holds none of them comes back unchanged, so a
// caller may skip the call (and any conversion before it).
inline constexpr std::string_view kTriggerChars = ":=%/Bbv";

// Cuts a byte stream into lines, so that a secret split across two reads is masked as one line. Lines are
// handed out without their "\n" (and a "\r" before it); a line longer than maxLine is handed out in pieces.
class LineAssembler {
public:
    using Emit = std::function<void(std::string_view line)>;
    explicit LineAssembler(size_t maxLine = 64 * 1024) : maxLine_(maxLine) {}

    void feed(std::string_view bytes, const Emit& sink);
    // Hands out what is left of an unfinished last line.
    void finish(const Emit& sink);

private:
    void flush(const Emit& sink);

    size_t maxLine_;
    std::string line_;
};

} // namespace qv::redact
