#pragma once

// The outcome of an operation that reports failure instead of raising it.

#include "enum/enum.h"

#include <QString>

#include <optional>

namespace qv {

template <typename T> struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    static Result success(std::optional<T> value) { return {std::move(value), ResultType::success, {}}; }
    static Result error(QString text) { return {std::nullopt, ResultType::error, std::move(text)}; }

    bool isSuccess() const { return type == ResultType::success; }
    bool isError() const { return type == ResultType::error; }

    // Results of different data types are different types and never compare.
    bool operator==(const Result&) const = default;
};

} // namespace qv
