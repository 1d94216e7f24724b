#pragma once

// Short-lived background work awaited from a coroutine: the function runs on a pool thread on its own copies
// of its inputs, and its result (or the exception it threw) is handed back to the awaiting coroutine.

#include "base/work_in_flight.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

namespace worker_detail {

// QFuture passes on only QException; every other exception travels as an exception_ptr.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<T> awaitOutcome(QFuture<Outcome<T>> future) {
    const WorkInFlight waiting;
    Outcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace worker_detail

// Starts fn on the pool at once; the task completes with its result or rethrows what it threw. (Not itself a
// coroutine, so the function object never lives in a coroutine frame as a temporary.)
template <typename Fn>
auto runInWorker(Fn fn, QThreadPool* pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Fn&>> {
    using T = std::invoke_result_t<Fn&>;
    return worker_detail::awaitOutcome<T>(QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
        worker_detail::Outcome<T> o;
        try {
            o.value.emplace(fn());
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    }));
}

} // namespace qv
