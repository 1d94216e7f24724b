/*
 * Reads a token and the installing account from files, makes HMAC-SHA256 proofs keyed by a token,
 * and keeps short-lived challenges per account. Both readers check the directory, then the opened
 * file, then its content, and on failure return a problem text instead of a value. A challenge is
 * issued, may be looked up with isOpen, and ends with one successful take or by expiry; one mutex
 * guards the list.
 */
#include "service/hub/caller_auth.h"

#include "service/hub/core_process.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {
namespace {

bool trustedOwner(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare file name gives ".", and "/token" gives "/" rather than an empty string.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

TokenFile readTokenFile(const std::string& path) {
    const std::string dir = parentOf(path);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link in the directory's place fails the next
    // check.
    if (::lstat(dir.c_str(), &st) != 0) return {{}, dir + ": " + osErrorText(errno)};
    if (!S_ISDIR(st.st_mode)) return {{}, dir + " is not a directory"};
    // Whoever can write to the directory can replace the file in it, whatever the file's own mode:
    // 0755 passes, 0775 does not.
    if (!trustedOwner(st.st_uid) || (st.st_mode & 022) != 0)
        return {{},
                dir + " may be changed by another account (owner " + std::to_string(st.st_uid) + ", mode " +
                    modeText(st.st_mode) + ")"};
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from hanging
    // on a FIFO before the file type is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {{}, path + ": " + osErrorText(errno)};
    TokenFile out;
    // One byte longer than a valid file, so a file that grew after fstat reads as too long and is
    // refused.
    std::array<char, kTokenFileSize + 1> bytes{};
    ssize_t n = -1;
    // Asked of the descriptor, not the path, so the checks and the read concern the same file.
    if (::fstat(fd, &st) != 0) {
        out.problem = path + ": " + osErrorText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out.problem = path + " is not a regular file";
    } else if (!trustedOwner(st.st_uid) || (st.st_mode & 077) != 0) {
        out.problem = path + " is open to other accounts (owner " + std::to_string(st.st_uid) + ", mode " +
                      modeText(st.st_mode) + ")";
    } else if (st.st_size != static_cast<off_t>(kTokenFileSize) ||
               (n = ::read(fd, bytes.data(), bytes.size())) != static_cast<ssize_t>(kTokenFileSize) ||
               bytes[kTokenLength] != '\n' ||
               !std::all_of(bytes.begin(), bytes.begin() + kTokenLength,
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        out.problem = path + " does not hold a token as the install writes it";
    } else {
        out.token.assign(bytes.data(), kTokenLength);
    }
    ::close(fd);
    return out;
}

InstallerFile readInstallerFile(const std::string& path) {
    const std::string dir = parentOf(path);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return {kUnknownAccount, dir + ": " + osErrorText(errno)};
    if (!S_ISDIR(st.st_mode) || !trustedOwner(st.st_uid) || (st.st_mode & 022) != 0)
        return {kUnknownAccount, dir + " may be changed by another account"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {kUnknownAccount, path + ": " + osErrorText(errno)};
    InstallerFile out;
    std::array<char, 24> bytes{};
    ssize_t n = -1;
    // Only writing by others is refused here: mode 0644 passes, though the token file would fail
    // with it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trustedOwner(st.st_uid) ||
        (st.st_mode & 022) != 0) {
        // At least one digit and a newline are needed, and a full buffer is refused because the
        // file may go on. "1000\n" reads as n = 5 and gives account 1000.
        out.problem = path + " is not a file of the service's account alone";
    } else if ((n = ::read(fd, bytes.data(), bytes.size())) < 2 || n >= static_cast<ssize_t>(bytes.size()) ||
               bytes[size_t(n) - 1] != '\n' ||
               !std::all_of(bytes.begin(), bytes.begin() + (n - 1),
                            [](char c) { return c >= '0' && c <= '9'; })) {
        out.problem = path + " does not hold an account as the install writes it";
    } else {
        out.account = std::stol(std::string(bytes.data(), size_t(n) - 1));
    }
    ::close(fd);
    return out;
}

std::string callerProof(std::string_view token, std::string_view challenge, std::string_view method,
                        std::string_view target, std::string_view body) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256,
                                   QByteArray(token.data(), qsizetype(token.size())));
    // The newline after each part keeps the borders in the hash, so "ab", "c" and "a", "bc" give
    // different proofs. Both ends must feed the parts in this order, the body last and without a
    // newline.
    for (std::string_view part : {challenge, method, target}) {
        mac.addData(part.data(), qsizetype(part.size()));
        mac.addData("\n", 1);
    }
    mac.addData(body.data(), qsizetype(body.size()));
    return mac.result().toHex().toStdString();
}

std::string replyProof(std::string_view token, std::string_view nonce, int status, std::string_view body) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256,
                                   QByteArray(token.data(), qsizetype(token.size())));
    const std::string statusText = std::to_string(status);
    // The leading word "reply" sets this input apart from a caller's proof, which begins with the
    // challenge under the same token.
    for (std::string_view part : {std::string_view("reply"), nonce, std::string_view(statusText)}) {
        mac.addData(part.data(), qsizetype(part.size()));
        mac.addData("\n", 1);
    }
    mac.addData(body.data(), qsizetype(body.size()));
    return mac.result().toHex().toStdString();
}

bool isNonce(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The caller must hold mutex_. An entry whose expiry equals the current time already counts as
// expired.
void ChallengeStore::dropExpired() const {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(entries_, [now](const Entry& e) { return e.expiry <= now; });
}

std::string ChallengeStore::issue(Account account) {
    // Eight 32-bit words are 32 random bytes, printed as 64 hex digits, the form isNonce accepts.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::string challenge =
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex().toStdString();
    std::lock_guard lock(mutex_);
    dropExpired();
    const auto mine = std::count_if(entries_.begin(), entries_.end(),
                                    [account](const Entry& e) { return e.account == account; });
    // Expired entries are gone by now, so only open challenges count towards the limit. An account
    // at its limit gets an empty string, and other accounts are unaffected.
    if (static_cast<size_t>(mine) >= kPerAccount) return {};
    entries_.push_back({challenge, account, std::chrono::steady_clock::now() + kLifetime});
    return challenge;
}

// Looks without using up the challenge, so a later take can still fail if it expires or is taken
// in between.
bool ChallengeStore::isOpen(std::string_view challenge, Account account) const {
    std::lock_guard lock(mutex_);
    dropExpired();
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.account == account && e.challenge == challenge; });
}

// Finding and erasing happen under one lock, so of two simultaneous calls with the same challenge
// only one gets true. A challenge issued to another account is not found and stays open.
bool ChallengeStore::take(std::string_view challenge, Account account) {
    std::lock_guard lock(mutex_);
    dropExpired();
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.account == account && e.challenge == challenge;
    });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

} // namespace helper
