#pragma once

// Repeats an asynchronous task while a test on its result asks for another try.

#include "base/clock.h"

#include <QCoroTask>

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qv {

// Runs task() and awaits its result; while again(result) is true and fewer than maxAttempts runs were made,
// waits delayMs and runs it again. Returns the last result (also when the test still asked for a try).
// An error of the task or of the test ends it at once; a maxAttempts of 0 or less fails with "retry error".
template <typename Test, typename TaskFn>
auto retry(Test again, TaskFn task, int maxAttempts = 3, qint64 delayMs = 200)
    -> QCoro::Task<typename std::invoke_result_t<TaskFn&>::value_type> {
    using T = typename std::invoke_result_t<TaskFn&>::value_type;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        T result = co_await task();
        if (!again(std::as_const(result)) || attempt == maxAttempts) co_return result;
        co_await sleepFor(delayMs);
    }
    throw std::logic_error("retry error");
}

} // namespace qv
