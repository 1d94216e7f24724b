#pragma once

#include <functional>

namespace helper {

inline constexpr const char* kServiceName = "ZentorraHelperService";

// Service control codes as the service control manager numbers them, and the handler's answers.
enum ControlCode : unsigned {
    kControlStop = 1,
    kControlPause = 2,
    kControlContinue = 3,
    kControlInterrogate = 4,
    kControlShutdown = 5,
};
inline constexpr unsigned kNoError = 0;
inline constexpr unsigned kCallNotImplemented = 120;

// The answer of the control handler to every control except stop, which does not return.
unsigned controlAnswer(unsigned code);

struct ServiceHooks {
    // Serves until the process ends; returns only when serving is impossible (the process then ends with 1).
    std::function<void()> runService;
    // Stops the core; the process ends with status 0 right after it.
    std::function<void()> stopCore;
};

// The program entry's dispatcher. Here the service runs as a background process: the stop control is SIGTERM
// (and SIGINT), handled on the main thread while the service body runs on a thread of its own. Returns the
// process exit status when the dispatcher cannot be started; otherwise the process ends inside.
int runServiceDispatcher(const ServiceHooks& hooks);

} // namespace helper
