/*
 * Waits without a time limit for a process that need not be the caller's child, through a waitable
 * handle where the system offers one and by polling otherwise.
 */
#include "process_wait.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#endif

namespace qvguard {

#ifdef Q_OS_WIN

bool waitForProcessEnd(qint64 pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process: it has ended
    const DWORD waited = WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

#else

namespace {

bool processGone(pid_t pid) {
    // Signal 0 only tests for existence; EPERM would mean the process is there but belongs to
    // another account.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

bool waitForProcessEnd(qint64 pid) {
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) {
        if (errno == ESRCH) return true;
        if (errno != ENOSYS) return false;
        // A kernel without pidfds: look every 100 ms instead.
        while (!processGone(pid_t(pid)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        // A pidfd turns readable when its process ends; an interrupted poll is simply repeated.
        ready = ::poll(&watched, 1, -1);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
}

#endif

} // namespace qvguard
