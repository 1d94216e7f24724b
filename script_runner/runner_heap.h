#pragma once

// The engine's allocator: its own accounting against the runtime's limit, as the default one keeps it, and a
// mark when an allocation is refused. At the limit the engine may have no room left for the error that says
// so, and the script then ends with a bare exception that only this mark tells apart.

#include <quickjs.h>

namespace runner {

struct RunnerHeap {
    bool refused = false;
    const JSMallocState* state = nullptr; // the engine's count of what it holds
};

// The allocator's functions, over the RunnerHeap that is the runtime's opaque value.
extern const JSMallocFunctions kRunnerHeap;

} // namespace runner
