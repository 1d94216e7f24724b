#include "controller/javascript.h"

#include "base/compute_worker.h"

#include <nlohmann/json.hpp>

#include <QThreadPool>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

extern char** environ;

namespace qv {

void ensureProxyProviders(Json& config) {
    if (!config.is_object()) return;
    const auto it = config.find("proxy-providers");
    if (it != config.end()) {
        if (it->is_null()) *it = Json::object();
        return;
    }
    // An ordered object's members cannot move (their keys are const), so growing its storage would copy every
    // member whole: the values move into a larger one first.
    Json::object_t& members = config.get_ref<Json::object_t&>();
    if (members.size() == members.capacity()) {
        Json::object_t grown;
        grown.reserve(members.size() * 2 + 1);
        for (auto& [key, value] : members)
            grown.emplace_back(key, std::move(value));
        members.swap(grown);
    }
    members.emplace_back("proxy-providers", Json::object());
}

namespace {

using ScriptClock = std::chrono::steady_clock;

// Results nested deeper than this are refused before they are read: the writers that follow recurse. The
// runner refuses them before the engine writes them, which takes time growing with the square of the depth
// (some seconds for 10,000 levels in an optimised build), so the cap lies far below that and far above any
// configuration's own nesting.
constexpr int kMaxResultDepth = 1000;

std::mutex runnerProgramLock;
std::string runnerProgramSet;

std::string runnerPath() {
    {
        const std::lock_guard<std::mutex> held(runnerProgramLock);
        if (!runnerProgramSet.empty()) return runnerProgramSet;
    }
    // Beside this program, as the build and the installation put it.
    static const std::string path = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        const std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        return self.substr(0, self.rfind('/') + 1) + "QuorvelScriptRunner";
    }();
    return path;
}

// The runner's first line once it has read its job: the script's time runs from there.
constexpr std::string_view kRunnerStarted = "started\n";

std::string megabytes(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// What the tree read from a result holds in memory, near enough to bound it: every value, and what each
// string, object and list keeps on the heap (with the allocator's own share of each block).
constexpr std::size_t kHeapBlock = 16;
constexpr std::size_t kValueCost = sizeof(Json);
constexpr std::size_t kContainerCost = kValueCost + 2 * kHeapBlock + sizeof(Json::array_t);
constexpr std::size_t kMemberCost = sizeof(Json::object_t::value_type);
std::size_t textCost(std::size_t length) {
    // A short text lies inside its string; a longer one in a block of its own.
    return sizeof(std::string) + kHeapBlock +
           (length >= sizeof(std::string) / 2 ? length + 1 + kHeapBlock : 0);
}

// Builds the result from its JSON text as the library's own reader would, keeping the order of each object's
// keys (the later value of a repeated key in the place of the first), with two differences: each object's
// members are gathered first and put in place once, so that no member is copied when the object's storage
// grows (an ordered object's members cannot move), and a repeated key is found in time linear in the
// object's size. It refuses a text nested deeper than the cap, and one whose tree would hold more than the
// given bytes: a text repeats each place of an object that the script shared, so a text under its own cap
// can stand for a tree far larger than the script was allowed to build.
class ResultReader {
public:
    ResultReader(int maxDepth, std::size_t maxBytes) : maxDepth_(maxDepth), maxBytes_(maxBytes) {}

    bool tooDeep() const { return tooDeep_; }
    bool tooLarge() const { return tooLarge_; }
    Json take() { return std::move(root_); }

    bool null() { return cost(kValueCost) && put(Json()); }
    bool boolean(bool v) { return cost(kValueCost) && put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return cost(kValueCost) && put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return cost(kValueCost) && put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return cost(kValueCost) && put(Json(v)); }
    bool string(std::string& v) { return cost(kValueCost + textCost(v.size())) && put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; } // never in a JSON text
    bool key(std::string& k) {
        // A member twice: once gathered, once in place.
        if (!cost(2 * kMemberCost + textCost(k.size()))) return false;
        open_.back().members.emplace_back(std::move(k), Json());
        return true;
    }
    bool start_object(std::size_t) { return cost(kContainerCost) && enter(Json::value_t::object); }
    bool start_array(std::size_t) { return cost(kContainerCost) && enter(Json::value_t::array); }
    bool end_object() {
        Json object(Json::value_t::object);
        Json::object_t& into = object.get_ref<Json::object_t&>();
        Members& members = open_.back().members;
        into.reserve(members.size());
        // The keys already placed, for objects of many members; they lie in storage that no longer moves.
        std::unordered_map<std::string_view, std::size_t> places;
        const bool many = members.size() > 16;
        for (auto& [key, value] : members) {
            std::size_t at = into.size();
            if (many) {
                const auto found = places.find(key);
                if (found != places.end()) at = found->second;
            } else {
                for (std::size_t i = 0; i < into.size(); ++i) {
                    if (into.data()[i].first == key) at = i;
                }
            }
            if (at < into.size()) {
                into.data()[at].second = std::move(value);
                continue;
            }
            into.emplace_back(std::move(key), std::move(value));
            if (many) places.emplace(into.back().first, at);
        }
        open_.pop_back();
        return put(std::move(object));
    }
    bool end_array() {
        Json array = std::move(open_.back().array);
        open_.pop_back();
        return put(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    using Members = std::vector<std::pair<std::string, Json>>;
    struct Open {
        bool isObject;
        Members members;
        Json array;
    };

    bool enter(Json::value_t type) {
        if (static_cast<int>(open_.size()) >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back({type == Json::value_t::object, {}, Json(Json::value_t::array)});
        return true;
    }

    bool cost(std::size_t bytes) {
        used_ += bytes;
        if (used_ <= maxBytes_) return true;
        tooLarge_ = true;
        return false;
    }

    bool put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (open_.back().isObject) {
            open_.back().members.back().second = std::move(value);
        } else {
            open_.back().array.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    int maxDepth_;
    std::size_t maxBytes_;
    std::size_t used_ = 0;
    bool tooDeep_ = false;
    bool tooLarge_ = false;
    std::vector<Open> open_;
    Json root_;
};

struct ScriptChild {
    pid_t pid = -1;
    int pidfd = -1;  // its exit, readable once it ended (none on kernels without pidfds)
    int input = -1;  // the child's standard input
    int output = -1; // its standard output

    ScriptChild() = default;
    ScriptChild(const ScriptChild&) = delete;
    ScriptChild& operator=(const ScriptChild&) = delete;
    ~ScriptChild() {
        closeInput();
        if (output >= 0) ::close(output);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (pidfd >= 0) ::close(pidfd);
    }
    void closeInput() {
        if (input >= 0) ::close(input);
        input = -1;
    }
};

// AddressSanitizer as GCC and as clang announce it.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_SCRIPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_SCRIPT_ASAN 1
#endif
#endif

// The environment of the child: this one, with the sanitized build's RSS limit standing in for the address
// space limit that AddressSanitizer's reservations rule out.
std::vector<std::string> childEnvironment(const ScriptLimits& limits) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e)
        out.emplace_back(*e);
#if defined(QUORVEL_SCRIPT_ASAN)
    const std::string rss =
        "hard_rss_limit_mb=" + std::to_string(limits.memoryBytes * 4 / (1024 * 1024) + 512) +
        ":detect_leaks=0";
    bool found = false;
    for (std::string& e : out) {
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            e += ":" + rss;
            found = true;
        }
    }
    if (!found) out.push_back("ASAN_OPTIONS=" + rss);
#else
    (void)limits;
#endif
    return out;
}

void startChild(ScriptChild& child, const ScriptLimits& limits) {
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw ScriptError(ScriptError::Kind::failed, "the script runner could not be started");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw ScriptError(ScriptError::Kind::failed, "the script runner could not be started");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string program = runnerPath();
    const std::string time = std::to_string(limits.time.count());
    const std::string memory = std::to_string(limits.memoryBytes);
    const std::string stack = std::to_string(limits.stackBytes);
    const std::string depth = std::to_string(kMaxResultDepth);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(time.c_str()),
                    const_cast<char*>(memory.c_str()),  const_cast<char*>(stack.c_str()),
                    const_cast<char*>(depth.c_str()),   nullptr};
    std::vector<std::string> env = childEnvironment(limits);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[1]);
    ::close(out[1]);
    child.input = in[0];
    child.output = out[0];
    if (spawned != 0) {
        child.pid = -1;
        throw ScriptError(ScriptError::Kind::failed, "the script runner could not be started: " + program);
    }
    // Not yet waited for, so the number still names this child.
    child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    ::fcntl(child.input, F_SETFL, ::fcntl(child.input, F_GETFL) | O_NONBLOCK);
    ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
}

[[noreturn]] void throwTimeLimit(const ScriptLimits& limits) {
    throw ScriptError(ScriptError::Kind::timeLimit, "the script ran longer than " +
                                                        std::to_string(limits.time.count()) +
                                                        " ms and was stopped");
}

// One evaluation's exchange with its child: the input is written as it is made and the output read as it
// comes, each waiting on the sockets and the child's exit, never longer than the deadline. Until the child
// has read its job (its first output) the deadline is the bound of its start, which a loaded machine may
// take much of; from then on, the script's own time.
class ScriptExchange {
public:
    explicit ScriptExchange(const ScriptLimits& limits)
        : limits_(limits), deadline_(ScriptClock::now() + limits.start) {
        startChild(child_, limits);
    }

    // Sends the bytes, or drops them once the child stopped reading (its output then says why).
    void send(const char* data, size_t size) {
        while (size > 0 && child_.input >= 0) {
            const ssize_t n = ::send(child_.input, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                wait(true);
            } else if (n < 0 && errno != EINTR) {
                child_.closeInput();
            }
        }
    }

    // The end of the input.
    void endInput() { child_.closeInput(); }

    // Reads the child's output to its end and waits for its exit; a child still running at the deadline is
    // killed. Gives what it wrote.
    std::string finish() {
        endInput();
        while (child_.output >= 0)
            wait(false);
        const int status = reap();
        if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            if (signal == SIGXCPU || signal == SIGKILL) throwTimeLimit(limits_); // its CPU time ran out
            throw ScriptError(ScriptError::Kind::failed,
                              "the script engine stopped with signal " + std::to_string(signal));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw ScriptError(ScriptError::Kind::failed,
                              "the script engine ended with code " + std::to_string(WEXITSTATUS(status)));
        return std::move(output_);
    }

private:
    int msLeft() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - ScriptClock::now());
        if (left.count() > 0) return static_cast<int>(left.count()) + 1;
        // The child's destructor kills it.
        if (!started_)
            throw ScriptError(ScriptError::Kind::failed, "the script runner did not start within " +
                                                             std::to_string(limits_.start.count()) + " ms");
        throwTimeLimit(limits_);
    }

    // Waits until the input takes more (when asked) or the output has more, reading what came.
    void wait(bool toWrite) {
        pollfd fds[2] = {{child_.output, POLLIN, 0}, {child_.input, POLLOUT, 0}};
        const nfds_t count = toWrite && child_.input >= 0 ? 2 : 1;
        if (::poll(fds, count, msLeft()) < 0 && errno != EINTR)
            throw ScriptError(ScriptError::Kind::failed, "the script runner could not be reached");
        if (fds[0].revents) readOutput();
    }

    void readOutput() {
        for (;;) {
            if (output_.capacity() - output_.size() < kReadChunk)
                output_.reserve(std::max(output_.capacity() * 2, output_.size() + kReadChunk));
            const size_t had = output_.size();
            // Read straight into the result's own storage (a socket's worth at a time, as the string fills
            // what it is resized to).
            output_.resize(std::min(output_.capacity(), had + kReadChunk * 4));
            const ssize_t n = ::read(child_.output, output_.data() + had, output_.size() - had);
            output_.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n > 0) {
                if (!started_) {
                    // The transfer of the result comes on top of the script's own time.
                    started_ = true;
                    deadline_ = ScriptClock::now() + limits_.time + std::chrono::milliseconds(250);
                }
                if (output_.size() > limits_.memoryBytes + 64)
                    throw ScriptError(ScriptError::Kind::memoryLimit,
                                      "the result of main is larger than " + megabytes(limits_.memoryBytes));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            ::close(child_.output);
            child_.output = -1;
            return;
        }
    }

    // The child's exit status, once it has ended. Its output closed, it is ending: its exit is awaited on
    // its pidfd up to the deadline (or, without one, waited for).
    int reap() {
        if (child_.pidfd >= 0) {
            pollfd exit{child_.pidfd, POLLIN, 0};
            for (;;) {
                const int ready = ::poll(&exit, 1, msLeft());
                if (ready > 0 || (ready < 0 && errno != EINTR)) break;
            }
        }
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(child_.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done != child_.pid) throw ScriptError(ScriptError::Kind::failed, "the script runner was lost");
        child_.pid = -1;
        return status;
    }

    static constexpr size_t kReadChunk = 64 * 1024;
    ScriptLimits limits_;
    ScriptClock::time_point deadline_;
    bool started_ = false; // the child has read its job
    ScriptChild child_;
    std::string output_;
};

// A stream buffer over the child's input, so that the configuration is written as JSON straight into it.
class ScriptInput : public std::streambuf {
public:
    explicit ScriptInput(ScriptExchange& exchange) : exchange_(exchange) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    ~ScriptInput() override = default;

protected:
    int_type overflow(int_type c) override {
        flush();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
            flush();
            exchange_.send(s, static_cast<size_t>(n));
            return n;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override {
        flush();
        return 0;
    }

private:
    void flush() {
        exchange_.send(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
    }

    ScriptExchange& exchange_;
    char buffer_[64 * 1024];
};

ScriptError::Kind outcomeKind(std::string_view word) {
    if (word == "notAnObject") return ScriptError::Kind::notAnObject;
    if (word == "timeLimit") return ScriptError::Kind::timeLimit;
    if (word == "memoryLimit") return ScriptError::Kind::memoryLimit;
    return ScriptError::Kind::failed;
}

// Workers with a stack well above the engine's own limit (the platform default is 1 MB on Windows), for
// the deep results the writers that follow walk.
QThreadPool* scriptPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setStackSize(8u * 1024 * 1024);
        return p;
    }();
    return pool;
}

} // namespace

void setScriptRunnerProgram(const std::string& program) {
    const std::lock_guard<std::mutex> held(runnerProgramLock);
    runnerProgramSet = program;
}

std::size_t resultReadBytes(const ScriptLimits& limits) {
    return limits.memoryBytes * kResultReadFactor;
}

Json evaluateScript(const QString& script, Json config, const ScriptLimits& limits) {
    ensureProxyProviders(config);
    const QByteArray source = script.toUtf8();
    ScriptExchange exchange(limits);
    {
        // The child starts while the configuration is written; it reads all of it before it runs anything.
        const std::string header = std::to_string(source.size()) + "\n";
        exchange.send(header.data(), header.size());
        exchange.send(source.constData(), static_cast<size_t>(source.size()));
        ScriptInput input(exchange);
        std::ostream stream(&input);
        stream.exceptions(std::ios::badbit);
        try {
            stream << config;
            stream.flush();
        } catch (const Json::exception& e) {
            throw ScriptError(ScriptError::Kind::failed,
                              std::string("the configuration has no JSON form: ") + e.what());
        }
    }
    exchange.endInput();
    config = Json(); // released while the child works
    const std::string output = exchange.finish();
    // Read in place: the result may be as large as the engine's memory limit.
    std::string_view reply(output);
    if (reply.substr(0, kRunnerStarted.size()) == kRunnerStarted) reply.remove_prefix(kRunnerStarted.size());
    const size_t lineEnd = reply.find('\n');
    if (lineEnd == std::string_view::npos)
        throw ScriptError(ScriptError::Kind::failed, "the script engine gave no answer");
    const std::string_view outcome = reply.substr(0, lineEnd);
    const std::string_view text = reply.substr(lineEnd + 1);
    if (outcome != "ok") throw ScriptError(outcomeKind(outcome), std::string(text));
    ResultReader reader(kMaxResultDepth, resultReadBytes(limits));
    const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
    if (reader.tooDeep())
        throw ScriptError(ScriptError::Kind::notAnObject,
                          "TypeError: the result of main is nested deeper than " +
                              std::to_string(kMaxResultDepth) + " levels");
    if (reader.tooLarge())
        throw ScriptError(ScriptError::Kind::memoryLimit, "the result of main would take more than " +
                                                              megabytes(resultReadBytes(limits)) +
                                                              " of memory to read and was refused");
    Json out = reader.take();
    if (!read || !out.is_object())
        throw ScriptError(ScriptError::Kind::notAnObject,
                          "TypeError: the result of main cannot be read as a configuration");
    return out;
}

QCoro::Task<Json> handleEvaluate(QString script, Json config, ScriptLimits limits) {
    // The child is killed at the deadline whatever the script does, so the worker is back by then.
    return runInWorker([script = std::move(script), config = std::move(config),
                        limits]() mutable { return evaluateScript(script, std::move(config), limits); },
                       scriptPool());
}

} // namespace qv
