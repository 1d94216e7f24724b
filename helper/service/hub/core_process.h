#pragma once

#include <chrono>
#include <string>

namespace helper {

// A started core: its process id and the reading end of its error-output pipe (-1 once taken).
struct CoreProcess {
    long pid = -1;
    int stderrFd = -1;
};

struct SpawnOutcome {
    CoreProcess process;
    std::string error; // empty on success
};

// "<system message> (os error N)", the form in which operating-system failures are answered.
std::string osErrorText(int code);

// The core file, opened once: the descriptor that is checked, hashed and started, so that a file swapped in
// at the path afterwards is never run.
struct PinnedCore {
    int fd = -1;       // owned by the caller when set
    std::string error; // the reply text when the file cannot be used
};

// Opens the file at path without following a link in its place and checks it and its directory: a regular
// file and a directory of the service's account or root that nobody else may write.
PinnedCore openPinnedCore(const std::string& path);

// Starts the opened core file with program as its name and arg as its only argument; standard error goes to a
// new pipe, standard input and output, the environment and the working directory are the service's. No other
// descriptor of the service is inherited (a script core gets its own file as descriptor 3, which its
// interpreter reads).
SpawnOutcome spawnCore(int coreFd, const std::string& program, const std::string& arg);

// Asks the process to end, waits at most grace, then kills it, and reaps it. Failures are ignored.
void terminateCore(const CoreProcess& process, std::chrono::milliseconds grace);

// Whether the process exists and has not ended (a process that ended but was not reaped counts as ended).
bool coreIsAlive(long pid);

} // namespace helper
