#include "common/javascript.h"

#include "common/compute_worker.h"

#include <nlohmann/json.hpp>

#include <QThreadPool>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace qv {

void ensureProxyProviders(Json& config) {
    if (!config.is_object()) return;
    auto it = config.find("proxy-providers");
    if (it == config.end() || it->is_null()) config["proxy-providers"] = Json::object();
}

namespace {

using ScriptClock = std::chrono::steady_clock;

// Results nested deeper than this are refused before they are read: the writers that follow recurse. The
// runner refuses them before the engine writes them, which takes time growing with the square of the depth
// (some seconds for 10,000 levels in an optimised build), so the cap lies far below that and far above any
// configuration's own nesting.
constexpr int kMaxResultDepth = 1000;

std::string runnerPath() {
    // Beside this program, as the build and the installation put it.
    static const std::string path = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        const std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        return self.substr(0, self.rfind('/') + 1) + "QuorvelScriptRunner";
    }();
    return path;
}

std::string megabytes(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// The deepest nesting of a JSON text, read without building it.
int nestingOf(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

struct ScriptChild {
    pid_t pid = -1;
    int input = -1;  // the child's standard input
    int output = -1; // its standard output

    ~ScriptChild() {
        if (input >= 0) ::close(input);
        if (output >= 0) ::close(output);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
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
    ::fcntl(child.input, F_SETFL, ::fcntl(child.input, F_GETFL) | O_NONBLOCK);
    ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
}

[[noreturn]] void throwTimeLimit(const ScriptLimits& limits) {
    throw ScriptError(ScriptError::Kind::timeLimit, "the script ran longer than " +
                                                        std::to_string(limits.time.count()) +
                                                        " ms and was stopped");
}

// Runs the child to its end and gives what it wrote; a child still running at the deadline is killed.
std::string runChild(const std::string& input, const ScriptLimits& limits) {
    // The child's start and the transfer of its result come on top of the script's own time.
    const auto deadline = ScriptClock::now() + limits.time + std::chrono::milliseconds(250);
    ScriptChild child;
    startChild(child, limits);
    std::string output;
    size_t written = 0;
    while (child.output >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ScriptClock::now());
        if (left.count() <= 0) throwTimeLimit(limits); // the destructor kills it
        pollfd fds[2] = {{child.output, POLLIN, 0}, {child.input, POLLOUT, 0}};
        const nfds_t count = child.input >= 0 ? 2 : 1;
        if (::poll(fds, count, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            throw ScriptError(ScriptError::Kind::failed, "the script runner could not be reached");
        if (count == 2 && fds[1].revents) {
            const ssize_t n =
                ::send(child.input, input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                ::close(
                    child.input); // the end of its input; or it stopped reading, which its output says why
                child.input = -1;
            }
        }
        if (fds[0].revents) {
            char buffer[65536];
            const ssize_t n = ::read(child.output, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                if (output.size() > limits.memoryBytes + 64)
                    throw ScriptError(ScriptError::Kind::memoryLimit,
                                      "the result of main is larger than " + megabytes(limits.memoryBytes));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(child.output);
                child.output = -1;
            }
        }
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (done < 0 && errno != EINTR)
            throw ScriptError(ScriptError::Kind::failed, "the script runner was lost");
        if (ScriptClock::now() >= deadline) throwTimeLimit(limits);
        ::usleep(1000);
    }
    child.pid = -1;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL) throwTimeLimit(limits); // its CPU time ran out
        throw ScriptError(ScriptError::Kind::failed,
                          "the script engine stopped with signal " + std::to_string(signal));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ScriptError(ScriptError::Kind::failed,
                          "the script engine ended with code " + std::to_string(WEXITSTATUS(status)));
    return output;
}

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

Json evaluateScript(const QString& script, Json config, const ScriptLimits& limits) {
    ensureProxyProviders(config);
    const QByteArray source = script.toUtf8();
    std::string input = std::to_string(source.size()) + "\n";
    input.append(source.constData(), static_cast<size_t>(source.size()));
    try {
        input += config.dump();
    } catch (const Json::exception& e) {
        throw ScriptError(ScriptError::Kind::failed,
                          std::string("the configuration has no JSON form: ") + e.what());
    }
    config = Json();
    const std::string output = runChild(input, limits);
    const size_t lineEnd = output.find('\n');
    if (lineEnd == std::string::npos)
        throw ScriptError(ScriptError::Kind::failed, "the script engine gave no answer");
    const std::string_view outcome(output.data(), lineEnd);
    // Read in place: the result may be as large as the engine's memory limit.
    const std::string_view text = std::string_view(output).substr(lineEnd + 1);
    if (outcome != "ok") throw ScriptError(outcomeKind(outcome), std::string(text));
    if (nestingOf(text) > kMaxResultDepth)
        throw ScriptError(ScriptError::Kind::notAnObject,
                          "TypeError: the result of main is nested deeper than " +
                              std::to_string(kMaxResultDepth) + " levels");
    Json out = Json::parse(text.begin(), text.end(), nullptr, false);
    if (out.is_discarded() || !out.is_object())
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
