/*
 * Extends the printers and hashes to Result<T>, covering its data, type and message. The text
 * names T through resultDataTypeName, while resultHash starts from the type id of the whole
 * Result<T> and mixes in the three members in turn.
 */
#pragma once

// Text form and hash of Result<T>. Include in .cpp files.

#include "models/record_text.h"
#include "models/result.h"

#include <typeinfo>

namespace qv {

// The name a data type goes by in the text form of a result.
template <typename T> QString resultDataTypeName() {
    if constexpr (Record<T>) {
        return QString::fromUtf8(T::kTypeName.data(), static_cast<qsizetype>(T::kTypeName.size()));
    } else if constexpr (NamedEnum<T>) {
        const std::string_view n = EnumInfo<T>::kTypeName;
        return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("String");
    } else if constexpr (std::is_same_v<T, bool>) {
        // Must come before the integral test, which bool also passes and which would name it
        // "int".
        return QStringLiteral("bool");
    } else if constexpr (std::is_integral_v<T>) {
        return QStringLiteral("int");
    } else if constexpr (std::is_same_v<T, double>) {
        return QStringLiteral("double");
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        return QStringLiteral("Json");
    } else {
        // Lists, optionals and other remaining types get the compiler's own name, which differs
        // between compilers.
        return QString::fromLatin1(typeid(T).name());
    }
}

namespace text {
template <typename T> struct Printer<Result<T>> {
    static QString print(const Result<T>& r) {
        // An error made by Result::error has no data and so shows "data: null".
        return QStringLiteral("Result<") + resultDataTypeName<T>() + QStringLiteral(">(data: ") +
               toText(r.data) + QStringLiteral(", type: ") + toText(r.type) + QStringLiteral(", message: ") +
               r.message + QLatin1Char(')');
    }
};
} // namespace text

template <typename T> size_t resultHash(const Result<T>& r) {
    // hash_code may change from one run to the next, so this hash is only for use in memory.
    size_t h = typeid(Result<T>).hash_code();
    h = hashing::mix(h, hashing::hashOf(r.data));
    h = hashing::mix(h, hashing::hashOf(r.type));
    return hashing::mix(h, hashing::hashOf(r.message));
}

} // namespace qv

template <typename T> struct std::hash<qv::Result<T>> {
    size_t operator()(const qv::Result<T>& r) const { return qv::resultHash(r); }
};
