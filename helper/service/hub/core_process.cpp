#include "service/hub/core_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace helper {

std::string osErrorText(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

SpawnOutcome spawnCore(const std::string& program, const std::string& arg) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {{}, osErrorText(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // Sockets of the HTTP server and pipes of other cores must not leak into the core.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The service blocks its stop signals for its control thread and ignores SIGPIPE; the core starts clean.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string programCopy = program;
    std::string argCopy = arg;
    char* argv[] = {programCopy.data(), argCopy.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return {{}, osErrorText(rc)};
    }
    return {{pid, fds[0]}, {}};
}

namespace {

bool reaped(pid_t pid) {
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == -1 && errno == EINTR) continue;
        return r == pid || (r == -1 && errno == ECHILD);
    }
}

} // namespace

void terminateCore(const CoreProcess& process, std::chrono::milliseconds grace) {
    const auto pid = static_cast<pid_t>(process.pid);
    if (pid <= 0) return;
    ::kill(
        pid,
        SIGTERM); // an already ended core is a zombie until reaped below, so this cannot hit another process
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!reaped(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool coreIsAlive(long pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A zombie still answers kill(0); its state letter in /proc tells it apart.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

} // namespace helper
