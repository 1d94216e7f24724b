#include "service/windows/service_control.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace helper {

unsigned controlAnswer(unsigned code) {
    return code == kControlInterrogate ? kNoError : kCallNotImplemented;
}

namespace {

[[noreturn]] void endProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Request threads and core pumps may still run; nothing of theirs is waited for or torn down.
    std::_Exit(status);
}

// The stop control: the core is stopped and waited for, then the process ends at once.
[[noreturn]] void controlStop(const ServiceHooks& hooks) {
    if (hooks.stopCore) hooks.stopCore();
    endProcess(0);
}

} // namespace

int runServiceDispatcher(const ServiceHooks& hooks) {
    // Blocked here before any thread starts, so that every thread inherits the mask and only sigwait below
    // sees the stop signals. Writes to a vanished HTTP peer must not end the service either.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    if (const int rc = pthread_sigmask(SIG_BLOCK, &stops, nullptr); rc != 0) {
        std::fprintf(stderr, "Error: %s\n", std::strerror(rc));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    try {
        std::thread([&hooks] {
            hooks.runService();
            endProcess(1);
        }).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }

    for (;;) {
        int sig = 0;
        if (sigwait(&stops, &sig) != 0) continue;
        if (sig == SIGTERM || sig == SIGINT) controlStop(hooks);
    }
}

} // namespace helper
