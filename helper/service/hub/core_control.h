#pragma once

#include "service/hub/core_path.h"
#include "service/hub/core_process.h"
#include "service/hub/log_buffer.h"
#include "service/hub/request_body.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

#ifdef _WIN32
inline constexpr std::string_view kCoreFileName = "QuorvelCore.exe";
#else
inline constexpr std::string_view kCoreFileName = "QuorvelCore";
#endif

struct CoreLaunchConfig {
    // The one core this service may start, or the reason why its own location could not be resolved.
    std::string expectedCorePath;
    std::string resolveError;
    std::string expectedDigest; // 64 lower-case hexadecimal characters
    PathStyle pathStyle = kNativePathStyle;
    // How long a stopped core may take to end on its own before it is killed.
    std::chrono::milliseconds stopGrace{2000};
    // How long a start waits for the start or stop in progress before it is answered busy: callers that
    // start at once are served in turn, each within this wait and one stop and launch of its own.
    std::chrono::milliseconds startWait{3000};
};

// The answer to a start that found another start or stop in progress for longer than startWait.
inline constexpr std::string_view kStartBusy = "helper cannot start core now: another start is in progress";

// The expected core path beside the running executable, or the resolution error in config.resolveError.
CoreLaunchConfig coreConfigBesideExecutable(std::string expectedDigest);

// The guarded start and stop of the one core: path, address and digest checks, the session id, and the slots
// CORE and SESSION (always taken in that order).
class CoreControl {
public:
    CoreControl(CoreLaunchConfig config, std::shared_ptr<LogBuffer> logs);
    CoreControl(const CoreControl&) = delete;
    CoreControl& operator=(const CoreControl&) = delete;

    std::string handleStart(const StartParams& params);
    std::string handleStop(const StopParams& params);
    // Terminates and reaps a running core and drops the session id; never fails.
    void stopCore();

    const CoreLaunchConfig& config() const { return config_; }
    // The process id of the core in the slot, or -1.
    long corePid() const;

private:
    void stopCoreLocked();

    CoreLaunchConfig config_;
    std::shared_ptr<LogBuffer> logs_;
    mutable std::timed_mutex coreMutex_;
    std::optional<CoreProcess> core_;
    std::mutex sessionMutex_;
    std::optional<std::string> session_;
};

// 32 lower-case hexadecimal characters from the system's secure random source.
std::string makeSessionId();

// The SHA-256 of the open file, read from its start, in lower-case hexadecimal, or the failure as the start
// route answers it.
struct FileDigest {
    std::string hex;
    std::string error;
};
FileDigest hashCoreFile(int fd);

} // namespace helper
