/*
 * Answers start and stop requests for a single child process and guards it with a session id. A
 * start checks the request's texts, takes coreMutex_, then opens, hashes and launches one and the
 * same descriptor, and replies "ok:" with a fresh id. A stop must present that id. Both end the
 * old process through stopCoreLocked, which also clears the id, so the two slots change together
 * under coreMutex_.
 */
#include "service/hub/core_control.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace helper {

CoreLaunchConfig coreConfigBesideExecutable(std::string expectedDigest) {
    CoreLaunchConfig config;
    config.expectedDigest = std::move(expectedDigest);
    std::error_code ec;
    // The error_code form reports failure by value instead of throwing. A link text of
    // /opt/x/helper gives /opt/x joined with kCoreFileName below.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        config.resolveError = osErrorText(ec.value());
    } else if (!self.has_parent_path() || self.parent_path() == self) {
        config.resolveError = "helper executable has no parent dir";
    } else {
        config.expectedCorePath = (self.parent_path() / kCoreFileName).string();
    }
    return config;
}

namespace {

// Closes the pinned descriptor on each way out of handleStart. Keep one guard per descriptor,
// since a copy would close the number a second time.
struct FdGuard {
    int fd;
    ~FdGuard() { ::close(fd); }
};

} // namespace

CoreControl::CoreControl(CoreLaunchConfig config, std::shared_ptr<LogBuffer> logs)
    : config_(std::move(config)), logs_(std::move(logs)) {}

FileDigest hashCoreFile(int fd) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::array<char, 4096> piece;
    // pread takes its own offset, so the hash starts at byte 0 and the descriptor's position is
    // left unmoved for the launch.
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, piece.data(), piece.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, "helper cannot hash core: " + osErrorText(errno)};
        if (n == 0) break;
        hash.addData(QByteArrayView(piece.data(), n));
        offset += n;
    }
    return {hash.result().toHex().toStdString(), {}};
}

std::string makeSessionId() {
    // Four 32-bit words are 16 bytes, which give 32 hexadecimal digits.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex().toStdString();
}

std::string CoreControl::handleStart(const StartParams& params) {
    if (!config_.resolveError.empty()) return "helper cannot resolve core path: " + config_.resolveError;
    const std::string& expected = config_.expectedCorePath;
    if (!sameCorePath(params.path, expected, config_.pathStyle))
        return "refused: core path must be " + toValidUtf8(expected);
    if (!isWellFormedCoreAddress(params.arg)) return "refused: malformed core address";
    // The file is opened once, under the slot's lock: the descriptor that was checked and hashed is the one
    // that is started, and concurrent starts cannot interleave and leave an unrecorded core running.
    std::unique_lock coreLock(coreMutex_, std::defer_lock);
    if (!coreLock.try_lock_for(config_.startWait)) return std::string(kStartBusy);
    const PinnedCore pinned = openPinnedCore(expected);
    if (pinned.fd < 0) return pinned.error;
    const FdGuard closeLater{pinned.fd};
    const FileDigest digest = hashCoreFile(pinned.fd);
    if (!digest.error.empty()) return digest.error;
    // The comparison is byte for byte, so an expected digest in upper-case digits would not match.
    if (digest.hex != config_.expectedDigest)
        return "refused: core signature mismatch (got " + digest.hex.substr(0, 16) + ")";

    // The old core is stopped after the last check, so a refused start leaves it running with its
    // session intact. If the launch then fails, neither core nor session remains.
    stopCoreLocked();
    SpawnOutcome spawned = spawnCore(pinned.fd, expected, params.arg);
    if (!spawned.error.empty()) {
        logs_->push(spawned.error);
        return spawned.error;
    }
    core_ = spawned.process;
    const std::string id = makeSessionId();
    {
        std::lock_guard sessionLock(sessionMutex_);
        session_ = id;
    }
    // The slot gives up the descriptor here, so stopCoreLocked does not close it under the reading
    // thread. That thread is detached and holds its own reference to the log buffer, which may
    // therefore outlive this object.
    const int fd = std::exchange(core_->stderrFd, -1);
    std::thread([fd, logs = logs_] { pumpCoreStderr(fd, logs); }).detach();
    return "ok:" + id;
}

std::string CoreControl::handleStop(const StopParams& params) {
    // Held across the comparison and the stop, so a start that lands in between cannot have its new core
    // stopped by the old session's id.
    std::lock_guard coreLock(coreMutex_);
    std::optional<std::string> stored;
    {
        std::lock_guard lock(sessionMutex_);
        stored = session_;
    }
    // With no session there is nothing to stop, and the empty reply means success.
    if (!stored) return {};
    // Every byte is compared whatever the first difference, so the reply time tells nothing about the id.
    bool same = stored->size() == params.session_id.size();
    unsigned char diff = 0;
    // The loop runs for equal lengths alone, which keeps the index inside both texts.
    for (size_t i = 0; same && i < stored->size(); ++i)
        diff |= static_cast<unsigned char>((*stored)[i] ^ params.session_id[i]);
    if (!same || diff != 0) return "refused: session mismatch";
    stopCoreLocked();
    return {};
}

void CoreControl::stopCore() {
    std::lock_guard coreLock(coreMutex_);
    stopCoreLocked();
}

// The caller holds coreMutex_, which is not recursive. The wait inside can last stopGrace, so
// startWait should stay longer than that for queued starts to get through.
void CoreControl::stopCoreLocked() {
    if (auto process = std::exchange(core_, std::nullopt)) {
        terminateCore(*process, config_.stopGrace);
        if (process->stderrFd >= 0) ::close(process->stderrFd);
    }
    std::lock_guard sessionLock(sessionMutex_);
    session_.reset();
}

long CoreControl::corePid() const {
    std::lock_guard lock(coreMutex_);
    return core_ ? core_->pid : -1;
}

} // namespace helper
