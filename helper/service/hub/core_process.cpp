#include "service/hub/core_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace helper {

std::string osErrorText(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

namespace {

bool isProtected(const struct stat& st) {
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The child's side of spawnCore: only calls that are safe between fork and exec.
[[noreturn]] void execCore(int coreFd, int errWrite, int statusWrite, char* const argv[]) {
    // Moved out of the way first, so that placing them at 2, 3 and 4 cannot overwrite one another.
    const int err = ::fcntl(errWrite, F_DUPFD_CLOEXEC, 10);
    const int core = ::fcntl(coreFd, F_DUPFD_CLOEXEC, 10);
    const int status = ::fcntl(statusWrite, F_DUPFD_CLOEXEC, 10);
    if (err < 0 || core < 0 || status < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::dup2(core, 3) < 0 ||
        ::dup2(status, 4) < 0) {
        const int e = errno;
        (void)!::write(statusWrite, &e, sizeof e);
        ::_exit(127);
    }
    ::fcntl(4, F_SETFD, FD_CLOEXEC);
    ::close_range(5, ~0U, 0);
    // The service ignores SIGPIPE and blocks its stop signals; the core starts clean.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A program closes its own descriptor on exec; a script needs it open for its interpreter.
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::execveat(3, "", argv, environ, AT_EMPTY_PATH);
    if (errno == ENOENT) {
        ::fcntl(3, F_SETFD, 0);
        ::execveat(3, "", argv, environ, AT_EMPTY_PATH);
    }
    const int e = errno;
    (void)!::write(4, &e, sizeof e);
    ::_exit(127);
}

} // namespace

PinnedCore openPinnedCore(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return {-1, "helper cannot open core: " + osErrorText(errno)};
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || !isProtected(st)) {
        ::close(dirFd);
        return {-1, "refused: core directory may be changed by another account"};
    }
    // The name is looked up in the directory that was checked, and a link in its place is not followed.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) return {-1, "helper cannot open core: " + osErrorText(openError)};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {-1, "refused: core is not a regular file"};
    }
    if (!isProtected(st)) {
        ::close(fd);
        return {-1, "refused: core may be changed by another account"};
    }
    return {fd, {}};
}

SpawnOutcome spawnCore(int coreFd, const std::string& program, const std::string& arg) {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return {{}, osErrorText(errno)};
    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return {{}, osErrorText(e)};
    }
    std::string programCopy = program;
    std::string argCopy = arg;
    char* argv[] = {programCopy.data(), argCopy.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) execCore(coreFd, errPipe[1], statusPipe[1], argv);
    const int forkError = errno;
    ::close(errPipe[1]);
    ::close(statusPipe[1]);
    if (pid < 0) {
        ::close(errPipe[0]);
        ::close(statusPipe[0]);
        return {{}, osErrorText(forkError)};
    }
    // The status pipe closes on a successful exec; otherwise the child reports why it failed.
    int childError = 0;
    ssize_t n;
    while ((n = ::read(statusPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(statusPipe[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
        ::close(errPipe[0]);
        return {{}, osErrorText(childError)};
    }
    return {{pid, errPipe[0]}, {}};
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
