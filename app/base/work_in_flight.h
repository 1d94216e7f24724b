#pragma once

// How many waits on work that ends outside the waiting coroutine are under way: a pool job, a database
// request, a network reply. Each resumes its waiter from the event loop, so whatever tears the client down
// while the loop still turns (a failed start, a test) waits until none is left, or a wait resumes into what
// has gone. Main thread only.

namespace qv {

int workInFlight();

// Counts one wait for as long as it lives; held in the waiting coroutine's frame, across its co_await.
class WorkInFlight {
public:
    WorkInFlight();
    ~WorkInFlight();
    WorkInFlight(const WorkInFlight&) = delete;
    WorkInFlight& operator=(const WorkInFlight&) = delete;
};

} // namespace qv
