#pragma once

// The one rule set that masks secrets in log text, used by the client and the helper service alike. Each
// secret is replaced by "***"; the text around it (names, separators, quotes) is kept. It masks:
// - subscription ids in "/s/" paths (eight or more letters and digits);
// - values of credential-like parameters ("token", "secret", "password", "key", "auth", ... as the end of
//   the name, any case), with blanks around "=" and with "=" URL-encoded once or twice;
// - credential members of JSON and YAML text ("password": "a b", secret: x, "uuid" : "..."), quoted values
//   to their closing quote;
// - Authorization and Proxy-Authorization headers whatever their scheme (Digest to the end of the line),
//   the device header, and "Bearer" credentials;
// - the user information of URLs, also when the password holds "@" or "/" and when the URL is encoded.
// Plain bytes in, plain bytes out: UTF-8 passes through unchanged. Pure and thread-safe.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qv::redact {

std::string redactSecrets(std::string_view text);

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
