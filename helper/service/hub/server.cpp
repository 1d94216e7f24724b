#include "service/hub/server.h"

#include "service/hub/core_process.h"
#include "service/hub/http_reader.h"
#include "service/hub/peer_account.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace helper {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string serialise(const HttpReply& reply, bool keepAlive, bool withBody) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                      std::string(reasonPhrase(reply.status)) + "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    if (withBody) out += reply.body;
    return out;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes everything before the deadline; a peer that does not read cannot hold the worker longer.
bool writeAll(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        const int wait = remainingMs(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) return false;
    }
    return true;
}

enum class ReadResult { Data, Closed, TimedOut };

ReadResult readSome(int fd, RequestReader& reader, Clock::time_point deadline) {
    char buffer[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int wait = remainingMs(deadline);
        if (wait == 0) return ReadResult::TimedOut;
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return ReadResult::TimedOut;
        if (ready < 0) return ReadResult::Closed;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return ReadResult::Closed;
        reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
        return ReadResult::Data;
    }
}

// Ends a connection after a reply while unread bytes may still arrive: the write side is shut first and what
// comes is drained briefly, so that the peer reads the reply instead of a reset. The caller closes.
void endGracefully(int fd) {
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    char sink[4096];
    size_t drained = 0;
    while (drained < 256 * 1024) {
        pollfd p{fd, POLLIN, 0};
        const int wait = remainingMs(until);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) break;
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
}

// What a connection is doing, as the admission sees it when it looks for one to take back.
struct ConnectionUse {
    // The steady clock's count when the current request's first byte came and its head is still incomplete;
    // 0 otherwise.
    std::atomic<Clock::rep> headSince{0};
    // A request's head is complete and the request is in progress: the connection is never taken back.
    std::atomic<bool> busy{false};
};

// Serves the requests of one connection in order until it closes, fails or stays silent; the caller closes
// the socket, and use tells the admission what the connection is doing.
void serveConnection(int fd, Account account, const std::shared_ptr<const Hub>& hub,
                     const ServerLimits& limits, ConnectionUse& use) {
    RequestReader reader(limits.maxHeaderBytes, limits.maxBodyBytes);
    for (;;) {
        // The idle wait for a request's first byte, then one deadline for all of its header and body.
        Clock::time_point deadline = Clock::now() + limits.idleTimeout;
        bool timed = false;
        std::optional<HttpReply> refusal;
        bool replied = false;
        for (;;) {
            if (!timed && reader.started()) {
                const Clock::time_point now = Clock::now();
                use.headSince = now.time_since_epoch().count();
                deadline = now + limits.requestDeadline;
                timed = true;
            }
            const RequestReader::Step step = reader.advance();
            if (step == RequestReader::Step::Failed) {
                writeAll(fd, serialise(reader.failure(), false, true), Clock::now() + limits.writeDeadline);
                endGracefully(fd);
                return;
            }
            if (step == RequestReader::Step::Headers) {
                use.busy = true;
                use.headSince = 0;
                refusal = hub->admitHeaders(reader.request(), account);
                if (refusal && reader.expectsContinue()) {
                    // The body was not sent yet and is not wanted.
                    writeAll(fd, serialise(*refusal, false, true), Clock::now() + limits.writeDeadline);
                    endGracefully(fd);
                    return;
                }
                if (reader.expectsContinue() &&
                    !writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + limits.writeDeadline))
                    return;
                continue;
            }
            if (step == RequestReader::Step::Complete) break;
            const ReadResult got = readSome(fd, reader, deadline);
            if (got == ReadResult::Data) continue;
            if (got == ReadResult::TimedOut && timed) {
                const HttpReply late{408, std::string(kPlainUtf8),
                                     "Request body read error: time limit exceeded"};
                writeAll(fd, serialise(late, false, true), Clock::now() + limits.writeDeadline);
                endGracefully(fd);
            }
            return;
        }
        const HttpRequest& request = reader.request();
        if (!refusal) refusal = hub->admitBody(request, account);
        const HttpReply reply = refusal ? *refusal : hub->answer(request);
        const bool keepAlive = reader.keepAlive();
        replied = writeAll(fd, serialise(reply, keepAlive, request.method != "HEAD"),
                           Clock::now() + limits.writeDeadline);
        if (!replied || !keepAlive) {
            endGracefully(fd);
            return;
        }
        reader.next();
        // A request already sent behind this one keeps the connection in use.
        use.busy = reader.started();
    }
}

// A connection over its account's cap is still answered busy with the helper's proof, which needs the nonce
// of its request: a refuser of its own reads the request's head for a short while (the client sends it at
// once) and answers. As many refusers at a time as the other accounts have connections, so that a flood holds
// no more threads than that; past them a connection is closed unanswered, which its caller takes for a helper
// that does not answer.
constexpr int kRefusers = 64;
constexpr std::chrono::milliseconds kRefusalHeadWait{1000};

void refuseOverCap(int fd, const Hub& hub, const ServerLimits& limits) {
    RequestReader reader(limits.maxHeaderBytes, limits.maxBodyBytes);
    const Clock::time_point deadline = Clock::now() + kRefusalHeadWait;
    bool head = false;
    for (;;) {
        const RequestReader::Step step = reader.advance();
        if (step == RequestReader::Step::Headers || step == RequestReader::Step::Complete) {
            head = true;
            break;
        }
        if (step == RequestReader::Step::Failed || readSome(fd, reader, deadline) != ReadResult::Data) break;
    }
    const HttpReply busy =
        hub.busy(head ? &reader.request() : nullptr, "refused: too many connections from this account");
    if (writeAll(fd, serialise(busy, false, true), Clock::now() + limits.writeDeadline)) endGracefully(fd);
}

// Open connections per local account: the connection's owner is the account of its socket, since every
// peer comes from 127.0.0.1 and an address cap would starve the owner too. Every account has its own cap; the
// accounts other than the one that installed the helper also share one, and the installer's slots lie outside
// it, so that no mix of other accounts can refuse the installer's client. An account at a cap gets its oldest
// connection that has no request in progress (idle, or opened and silent) taken back for a new one. The
// installer's account also gets back its oldest one whose request head has stalled: its client sends a head
// at once, so a head still incomplete after kStalledHead is a slow caller's, which would otherwise keep the
// client out until its deadline (other accounts' slow callers hold only their own slots until then).
class Admission {
public:
    static constexpr std::chrono::milliseconds kStalledHead{500};

    struct Slot {
        int fd;
        Account account;
        ConnectionUse use;
        Slot(int f, Account a) : fd(f), account(a) {}
    };

    Admission(const ServerLimits& limits, Account installer) : limits_(limits), installer_(installer) {}

    // The new connection's slot, or none when the account has no slot to give.
    std::shared_ptr<Slot> enter(int fd, Account account) {
        std::lock_guard lock(mutex_);
        if (full(account) && !takeBack(account)) return nullptr;
        auto slot = std::make_shared<Slot>(fd, account);
        slots_.push_back(slot);
        ++perAccount_[account];
        if (account != installer_) ++others_;
        return slot;
    }

    // Called before the worker closes the socket, so that no socket number is shut after its reuse.
    void leave(const std::shared_ptr<Slot>& slot) {
        std::lock_guard lock(mutex_);
        const auto it = std::find(slots_.begin(), slots_.end(), slot);
        if (it == slots_.end()) return; // taken back already
        slots_.erase(it);
        release(slot->account);
    }

private:
    bool full(Account account) const {
        const auto it = perAccount_.find(account);
        const int open = it == perAccount_.end() ? 0 : it->second;
        return open >= limits_.perAccountConnections ||
               (account != installer_ && others_ >= limits_.otherAccountsConnections);
    }

    void release(Account account) {
        if (--perAccount_[account] == 0) perAccount_.erase(account);
        if (account != installer_) --others_;
    }

    // Shuts the account's oldest connection that no request is using, else (the installer's) its oldest
    // stalled one; its worker sees the end and leaves.
    bool takeBack(Account account) {
        const Clock::rep stalledBefore = (Clock::now() - kStalledHead).time_since_epoch().count();
        auto stalled = slots_.end();
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            const Slot& slot = **it;
            if (slot.account != account || slot.use.busy) continue;
            const Clock::rep since = slot.use.headSince;
            if (since != 0) {
                if (since <= stalledBefore && stalled == slots_.end()) stalled = it;
                continue;
            }
            // Bytes already waiting are a request that its worker has not read yet.
            char byte;
            if (::recv(slot.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) continue;
            shut(it);
            return true;
        }
        if (stalled == slots_.end() || account != installer_) return false;
        shut(stalled);
        return true;
    }

    void shut(std::list<std::shared_ptr<Slot>>::iterator it) {
        ::shutdown((*it)->fd, SHUT_RDWR);
        release((*it)->account);
        slots_.erase(it);
    }

    const ServerLimits limits_;
    const Account installer_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Slot>> slots_; // oldest first
    std::map<Account, int> perAccount_;
    int others_ = 0;
};

} // namespace

void serveLoopback(const std::shared_ptr<const Hub>& hub, int port, std::string& error, ServerLimits limits) {
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        error = osErrorText(errno);
        return;
    }
    // No SO_REUSEPORT: a second process must not be able to bind the same port.
    int yes = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, kListenBacklog) != 0) {
        error = osErrorText(errno);
        ::close(listenFd);
        return;
    }

    const Account installer =
        limits.installer != kUnknownAccount ? limits.installer : static_cast<Account>(::geteuid());
    auto admission = std::make_shared<Admission>(limits, installer);
    auto refusers = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: wait for connections to end rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const Account account = loopbackPeerAccount(peer, port);
        std::shared_ptr<Admission::Slot> slot = admission->enter(fd, account);
        if (!slot) {
            // Refused beside the accept loop, which must stay free for the other accounts.
            if (refusers->fetch_add(1) >= kRefusers) {
                refusers->fetch_sub(1);
                ::close(fd);
                continue;
            }
            try {
                std::thread([fd, hub, limits, refusers] {
                    refuseOverCap(fd, *hub, limits);
                    ::close(fd);
                    refusers->fetch_sub(1);
                }).detach();
            } catch (const std::exception&) {
                refusers->fetch_sub(1);
                ::close(fd);
            }
            continue;
        }
        try {
            std::thread([fd, account, hub, limits, admission, slot] {
                serveConnection(fd, account, hub, limits, slot->use);
                admission->leave(slot);
                ::close(fd);
            }).detach();
        } catch (const std::exception&) {
            admission->leave(slot);
            ::close(fd);
        }
    }
}

} // namespace helper
