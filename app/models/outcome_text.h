#pragma once

// Text form and hash of Outcome<T>. Include in .cpp files.
//
// The text form names an outcome by its stored type name, as the records are named by theirs: "Result<", the
// value's type, ">(data: ", the value (null for a failure), ", type: ", its ResultType, ", message: ", the
// failure's words and ")". An optional value reads as the type it holds; the failure's kind is not shown.

#include "enum/enum.h"
#include "models/outcome.h"
#include "models/record_text.h"

#include <typeinfo>

namespace qv {

namespace detail {
template <typename T> struct OutcomeData { using type = T; };
template <typename T> struct OutcomeData<std::optional<T>> { using type = T; };

// The value as the text form and the hash see it: none for a failure as for an empty optional.
template <typename T> std::optional<typename OutcomeData<T>::type> outcomeData(const Outcome<T>& o) {
    if (!o.ok()) return std::nullopt;
    return o.value();
}
template <typename T> ResultType outcomeType(const Outcome<T>& o) {
    return o.ok() ? ResultType::success : ResultType::error;
}
template <typename T> QString outcomeMessage(const Outcome<T>& o) {
    return o.ok() ? QString() : o.failure().text;
}
} // namespace detail

// The name a value type goes by in the text form of an outcome.
template <typename T> QString outcomeDataTypeName() {
    if constexpr (Record<T>) {
        return QString::fromUtf8(T::kTypeName.data(), static_cast<qsizetype>(T::kTypeName.size()));
    } else if constexpr (NamedEnum<T>) {
        const std::string_view n = EnumInfo<T>::kTypeName;
        return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("String");
    } else if constexpr (std::is_same_v<T, bool>) {
        return QStringLiteral("bool");
    } else if constexpr (std::is_integral_v<T>) {
        return QStringLiteral("int");
    } else if constexpr (std::is_same_v<T, double>) {
        return QStringLiteral("double");
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        return QStringLiteral("Json");
    } else {
        return QString::fromLatin1(typeid(T).name());
    }
}

namespace text {
template <typename T> struct Printer<Outcome<T>> {
    static QString print(const Outcome<T>& o) {
        return QStringLiteral("Result<") + outcomeDataTypeName<typename detail::OutcomeData<T>::type>() +
               QStringLiteral(">(data: ") + toText(detail::outcomeData(o)) + QStringLiteral(", type: ") +
               toText(detail::outcomeType(o)) + QStringLiteral(", message: ") + detail::outcomeMessage(o) +
               QLatin1Char(')');
    }
};
} // namespace text

template <typename T> size_t outcomeHash(const Outcome<T>& o) {
    size_t h = typeid(Outcome<T>).hash_code();
    h = hashing::mix(h, hashing::hashOf(detail::outcomeData(o)));
    h = hashing::mix(h, hashing::hashOf(detail::outcomeType(o)));
    return hashing::mix(h, hashing::hashOf(detail::outcomeMessage(o)));
}

} // namespace qv

template <typename T> struct std::hash<qv::Outcome<T>> {
    size_t operator()(const qv::Outcome<T>& o) const { return qv::outcomeHash(o); }
};
