/*
 * Holds two unrelated locks: one on a file, which keeps a second process out, and one that queues
 * coroutines within a thread. The file lock never waits; it reports whether it was taken, is held
 * elsewhere or could not be tried, and it lives as long as the open handle. The coroutine queue is
 * a chain of gates, where each operation waits for the gate of the one before it and opens its own
 * when it ends.
 */
#include "storage/lock.h"

#include "storage/path.h"

#include <QFile>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qv {

namespace {

#ifndef Q_OS_WIN
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}
#else
QString systemError(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The system's text ends in a line break, hence the trim. A code without a text is shown as
    // its number.
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return message;
}
#endif

} // namespace

SingleInstanceLock::~SingleInstanceLock() {
    // The lock lasts until the process ends; closing here only matters for locks that are not the global one.
    if (handle_ == kNoHandle) return;
#ifdef Q_OS_WIN
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
}

SingleInstanceLock::Result SingleInstanceLock::acquire() {
    return acquire(appPath().lockFilePath());
}

SingleInstanceLock::Result SingleInstanceLock::acquire(const QString& lockFilePath) {
    // Once held, the path is not looked at again, even if it differs from the first.
    if (isHeld()) return {Outcome::acquired, {}};
#ifdef Q_OS_WIN
    // Sharing is wide open so that a second instance gets past this call and learns from the lock
    // attempt that the file is held.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(lockFilePath.utf16()), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {Outcome::failed, lockFilePath + QStringLiteral(": ") + systemError(GetLastError())};
    // A zero offset with the largest length covers the whole file.
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        // Read before CloseHandle, which may overwrite it.
        const DWORD code = GetLastError();
        CloseHandle(h);
        if (code == ERROR_LOCK_VIOLATION) return {Outcome::heldElsewhere, {}};
        return {Outcome::failed, lockFilePath + QStringLiteral(": ") + systemError(code)};
    }
    SetEndOfFile(h);
    handle_ = reinterpret_cast<qintptr>(h);
#else
    const QByteArray native = QFile::encodeName(lockFilePath);
    // O_TRUNC is left out because it would empty the file before the lock is ours. O_CLOEXEC keeps
    // started programs from inheriting the descriptor, which would hold the lock after this
    // process ends.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {Outcome::failed, lockFilePath + QStringLiteral(": ") + systemError(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since close() may change errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return {Outcome::heldElsewhere, {}};
        return {Outcome::failed, lockFilePath + QStringLiteral(": ") + systemError(code)};
    }
    // Emptied only once it is ours, so a running instance's file is never touched.
    // The content is not used; a file that cannot be emptied is still a held lock.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    handle_ = fd;
#endif
    return {Outcome::acquired, {}};
}

SingleInstanceLock& singleInstanceLock() {
    static SingleInstanceLock lock;
    return lock;
}

// ---- AsyncLock -------------------------------------------------------------------------------------------

AsyncLock::AsyncLock() : last_(std::make_shared<Gate>()) {
    // The first operation has nobody ahead of it and must find an open gate.
    last_->open = true;
}

void AsyncLock::Gate::release() {
    if (open) return;
    open = true;
    // The gate is already open and its list detached before anyone resumes, since resumed code
    // runs right here and may reach this gate again.
    auto resume = std::exchange(waiters, {});
    for (auto h : resume)
        h.resume();
}

AsyncLock::GateAwaiter::~GateAwaiter() {
    // A waiting operation whose task was dropped leaves the queue without being resumed later.
    if (waiting && gate) {
        // await_resume() clears the handle, so only an awaiter still suspended gets here.
        auto& w = gate->waiters;
        w.erase(std::remove(w.begin(), w.end(), waiting), w.end());
    }
}

} // namespace qv
