#pragma once

#include "service/hub/peer_account.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace helper {

// The caller token as the install writes it: 64 lower-case hexadecimal characters and a line feed.
inline constexpr size_t kTokenLength = 64;
inline constexpr size_t kTokenFileSize = kTokenLength + 1;

// The token, or why the file cannot be trusted: it must be a regular file (not a link) of the service's
// account or root in a directory of the same, readable and writable by nobody else, and exactly as long as
// the install makes it.
struct TokenFile {
    std::string token;
    std::string problem;
};
TokenFile readTokenFile(const std::string& path);

// The account that installed the helper, as the install records it beside the token: its user id in decimal
// and a line feed, in a file that only the service's account (or root) can change. kUnknownAccount, with the
// reason, when there is none to trust.
struct InstallerFile {
    Account account = kUnknownAccount;
    std::string problem;
};
InstallerFile readInstallerFile(const std::string& path);

// The proof a caller sends for one request: HMAC-SHA256 under the token of the challenge, the method, the
// request target and the body, each followed by a line feed but the last; lower-case hexadecimal.
std::string callerProof(std::string_view token, std::string_view challenge, std::string_view method,
                        std::string_view target, std::string_view body);

// The helper's proof of itself for one reply, so that a program that took the port cannot pass for it:
// HMAC-SHA256 under the token of "reply", the nonce the caller sent, the status and the body, each followed
// by a line feed but the last; lower-case hexadecimal. The leading word keeps it apart from a caller's proof,
// whose first part is always a challenge.
std::string replyProof(std::string_view token, std::string_view nonce, int status, std::string_view body);
// A caller's nonce as the client makes it: 64 lower-case hexadecimal characters.
bool isNonce(std::string_view text);

// Challenges handed out to callers: fresh random texts, each valid once, for a short time and only for the
// account that asked. Every account has room for a few of its own, so nobody can push out another's; an
// open challenge stays until it is used or expires, so a caller that was given one is never refused for
// want of it because others asked after it.
class ChallengeStore {
public:
    static constexpr size_t kPerAccount = 8;
    static constexpr std::chrono::seconds kLifetime{10};

    // A fresh challenge, or the empty text while the account holds kPerAccount open ones.
    std::string issue(Account account);
    bool isOpen(std::string_view challenge, Account account) const;
    // Uses the challenge up; true when it was open.
    bool take(std::string_view challenge, Account account);

private:
    struct Entry {
        std::string challenge;
        Account account;
        std::chrono::steady_clock::time_point expiry;
    };
    void dropExpired() const;

    mutable std::mutex mutex_;
    mutable std::deque<Entry> entries_;
};

} // namespace helper
