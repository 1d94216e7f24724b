#pragma once

// JSON decoding that keeps long texts off the user-interface thread. It brings in the full JSON reader:
// include it in .cpp files.

#include "base/compute_worker.h"
#include "models/record_json.h"

#include <QCoroTask>
#include <QString>

#include <string>
#include <string_view>
#include <utility>

namespace qv {

// Texts of this many characters or more are decoded in a short-lived background worker.
inline constexpr qsizetype kBackgroundJsonChars = 51'200;

inline bool decodesInBackground(const QString& text) {
    return text.size() >= kBackgroundJsonChars;
}

// Decodes text as JSON and hands the value to convert, in a background worker when the text is long (so that
// building records from a large value does not hold the user-interface thread either) and at once otherwise.
// Fails with FormatError on text that is not JSON, or with what convert throws.
template <typename Convert>
auto decodeJsonText(QString text, Convert convert) -> QCoro::Task<std::invoke_result_t<Convert&, Json&&>> {
    using T = std::invoke_result_t<Convert&, Json&&>;
    if (!decodesInBackground(text)) co_return convert(json::parse(text.toUtf8()));
    QCoro::Task<T> work = runInWorker([text = std::move(text), convert = std::move(convert)]() mutable {
        return convert(json::parse(text.toUtf8()));
    });
    co_return co_await work;
}

// The number of UTF-16 characters that a UTF-8 text decodes to, counted without decoding it.
inline qsizetype utf16Length(std::string_view utf8) {
    qsizetype n = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++n; // every byte that starts a character
        if (b >= 0xF0) ++n;          // four-byte characters are surrogate pairs
    }
    return n;
}

// decodesInBackground for a UTF-8 text. A UTF-8 character of n bytes is at least n/3 UTF-16 characters, so
// only texts between the limit and three times it need counting.
inline bool decodesInBackground(std::string_view utf8) {
    const auto bytes = qsizetype(utf8.size());
    if (bytes < kBackgroundJsonChars) return false;
    if (bytes >= 3 * kBackgroundJsonChars) return true;
    return utf16Length(utf8) >= kBackgroundJsonChars;
}

// decodeJsonText for a UTF-8 text, which a long one reaches the worker as it is.
template <typename Convert>
auto decodeJsonText(std::string utf8, Convert convert)
    -> QCoro::Task<std::invoke_result_t<Convert&, Json&&>> {
    using T = std::invoke_result_t<Convert&, Json&&>;
    if (!decodesInBackground(std::string_view(utf8))) co_return convert(json::parse(utf8));
    QCoro::Task<T> work = runInWorker([utf8 = std::move(utf8), convert = std::move(convert)]() mutable {
        return convert(json::parse(utf8));
    });
    co_return co_await work;
}

// The JSON value of a text (commonToJSON of the text helpers).
inline QCoro::Task<Json> commonToJSON(QString text) {
    return decodeJsonText(std::move(text), [](Json&& j) { return std::move(j); });
}

} // namespace qv
