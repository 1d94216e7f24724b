#pragma once

#include <QCoroTask>
#include <QString>
#include <coroutine>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

// The guard against a second running client: an exclusive lock on the lock file of the home directory, held
// from acquire() until the process ends.
class SingleInstanceLock {
public:
    enum class Outcome {
        acquired,      // this process holds the lock
        heldElsewhere, // another live process holds it: another instance is running
        failed,        // the lock could not be tried (file cannot be created or opened, locks unsupported)
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString error; // the reason, for `failed`
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock on the lock file of the home directory (which must exist), without waiting.
    // Asking again once held answers `acquired`.
    Result acquire();
    Result acquire(const QString& lockFilePath);
    bool isHeld() const { return handle_ != kNoHandle; }

private:
    static constexpr qintptr kNoHandle = -1;
    qintptr handle_ = kNoHandle;
};

SingleInstanceLock& singleInstanceLock();

// Runs asynchronous operations of one thread strictly one after the other, in the order run() was called.
// A failing operation passes its exception to its own caller and does not hold up those behind it. Not a
// thread lock.
class AsyncLock {
    struct Gate;

public:
    AsyncLock();

    // fn returns a QCoro::Task<T>; it runs once every operation handed to run() before it has finished.
    template <typename Fn> auto run(Fn fn) -> QCoro::Task<typename std::invoke_result_t<Fn&>::value_type> {
        // Queue behind the current holder before anything is awaited, so the next caller queues behind us.
        auto mine = std::make_shared<Gate>();
        auto before = std::exchange(last_, mine);
        return runAfter(std::move(before), std::move(mine), std::move(fn));
    }

private:
    // A completion signal that opens once and resumes whoever waits on it.
    struct Gate {
        bool open = false;
        std::vector<std::coroutine_handle<>> waiters;
        void release();
    };
    struct GateAwaiter {
        std::shared_ptr<Gate> gate;
        std::coroutine_handle<> waiting;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> h) {
            waiting = h;
            gate->waiters.push_back(h);
        }
        void await_resume() noexcept { waiting = {}; }
        ~GateAwaiter();
    };
    // Opens the gate when the operation ends in any way: success, failure or the caller dropping the task.
    struct Releaser {
        std::shared_ptr<Gate> gate;
        ~Releaser() { gate->release(); }
    };

    template <typename Fn>
    static auto runAfter(std::shared_ptr<Gate> before, std::shared_ptr<Gate> mine, Fn fn)
        -> QCoro::Task<typename std::invoke_result_t<Fn&>::value_type> {
        Releaser releaser{std::move(mine)};
        // A named awaiter: GCC 12 destroys braced temporaries of a co_await expression twice.
        GateAwaiter waitBefore{std::move(before), {}};
        co_await waitBefore;
        co_return co_await fn();
    }

    std::shared_ptr<Gate> last_;
};

} // namespace qv
