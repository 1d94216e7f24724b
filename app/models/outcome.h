#pragma once

// What an operation that reports its failure instead of raising it came to: its value, or a failure with the
// kind of what went wrong and the words to show. A refusal the caller recovers from (a question the other
// side asks, an older order in the way) is no failure: it is a kind inside the value.

#include "models/error.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace qv {

struct Failure {
    ErrorKind kind = ErrorKind::internal;
    // The words to show: the other side's own where it gave some, else the client's; empty where the kind
    // says it all (errorKindText).
    QString text;
    bool operator==(const Failure&) const = default;
};

// The failure of the exception being handled (call it inside a catch): an AppError's kind and message, any
// other exception an internal failure with its message.
Failure currentFailure();

// The words of a failure that has none of its own, by its kind; for want of a session the only words.
QString errorKindText(ErrorKind kind);

template <typename T> class Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    // The value of an outcome that is ok(), the failure of one that is not. The value of a temporary is moved
    // out of it, so that it outlives the outcome (a range-for over a call's value).
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T value() && { return std::get<0>(std::move(state_)); }
    const Failure& failure() const { return std::get<1>(state_); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    bool operator==(const Outcome&) const = default;

private:
    std::variant<T, Failure> state_;
};

// An operation with nothing to hand back but whether it worked.
template <> class Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    const Failure& failure() const { return *failure_; }

    bool operator==(const Outcome&) const = default;

private:
    std::optional<Failure> failure_;
};

} // namespace qv
