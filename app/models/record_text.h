/*
 * Turns a value into text through the Printer specialization its type selects, and into a hash
 * through the overloads of hashOf. Both recurse: optionals and containers hand their elements back
 * to toText or hashOf, and a record visits its field table with forEachField, so nested values
 * take the same path. A field marked secret is masked in the text but still counts in the hash.
 */
#pragma once

// The text form and the hash of records and their values, driven by the field tables. Include in .cpp files.

#include "enum/enum_traits.h"
#include "models/record.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>

namespace qv {

namespace text {

// Shortest decimal text that reads back to the same double, always with a decimal part ("1.0", "1040.0").
QString formatReal(double v);

// Declared ahead of the printers because those for optionals, containers and records call it on
// their parts, while its body needs Printer.
template <typename T> QString toText(const T& v);

// Left undefined, so a type with no specialization fails to compile instead of printing something
// arbitrary.
template <typename T> struct Printer;

template <> struct Printer<bool> {
    static QString print(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
};
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Printer<T> {
    static QString print(T v) { return QString::number(v); }
};
template <> struct Printer<double> {
    static QString print(double v) { return formatReal(v); }
};
template <> struct Printer<QString> {
    // Strings go in bare, without quotes or escapes: a list holding the single string "a, b"
    // prints as [a, b], just like a list of "a" and "b".
    static QString print(const QString& v) { return v; }
};
template <> struct Printer<DateTime> {
    static QString print(const DateTime& v) { return v.toIso(); }
};
template <> struct Printer<Duration> {
    static QString print(const Duration& v) { return QString::number(v.count()); }
};
template <> struct Printer<nlohmann::ordered_json> {
    // dump() gives compact one-line JSON with keys in insertion order, and throws if a string in
    // it is not valid UTF-8.
    static QString print(const nlohmann::ordered_json& v) { return QString::fromStdString(v.dump()); }
};
template <NamedEnum E> struct Printer<E> {
    static QString print(E v) { return enumText(v); }
};
template <typename T> struct Printer<std::optional<T>> {
    static QString print(const std::optional<T>& v) { return v ? toText(*v) : QStringLiteral("null"); }
};
template <typename T> struct Printer<QList<T>> {
    static QString print(const QList<T>& v) {
        QStringList parts;
        for (const auto& e : v)
            parts.append(toText(e));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
};
template <typename T> struct Printer<OrderedSet<T>> {
    static QString print(const OrderedSet<T>& v) {
        QStringList parts;
        for (const auto& e : v)
            parts.append(toText(e));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
};
template <typename K, typename V> struct Printer<OrderedMap<K, V>> {
    static QString print(const OrderedMap<K, V>& v) {
        QStringList parts;
        for (const auto& [k, val] : v)
            parts.append(toText(k) + QStringLiteral(": ") + toText(val));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
};
template <Record R> struct Printer<R> {
    static QString print(const R& r) {
        QStringList parts;
        forEachField<R>([&](const auto& f) {
            // The mask has a fixed length and replaces even an empty value, so the text shows
            // neither the size of a secret nor whether it is set.
            parts.append(QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())) +
                         QStringLiteral(": ") +
                         ((f.flags & kFieldSecret) ? QStringLiteral("******") : toText(r.*(f.member))));
        });
        const std::string_view name = R::kTypeName;
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char('(') +
               parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
};

template <typename T> QString toText(const T& v) {
    return Printer<T>::print(v);
}

} // namespace text

namespace hashing {

// Depends on argument order, so sequences can be chained through the seed. The constant makes even
// a zero hash change a zero seed.
inline size_t mix(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// All overloads are declared before any body so that nested containers find each other; otherwise
// a list of maps would fall to the generic overload and end at std::hash.
template <typename T> size_t hashOf(const T& v);
template <typename T> size_t hashOf(const std::optional<T>& v);
template <typename T> size_t hashOf(const QList<T>& v);
template <typename T> size_t hashOf(const OrderedSet<T>& v);
template <typename K, typename V> size_t hashOf(const OrderedMap<K, V>& v);

template <typename T> size_t hashOf(const T& v) {
    if constexpr (std::is_same_v<T, double>) {
        // 0.0 and -0.0 are equal, so they must hash alike.
        return v == 0.0 ? 0 : std::hash<double>{}(v);
    } else if constexpr (NamedEnum<T>) {
        return std::hash<int>{}(static_cast<int>(v));
    } else if constexpr (std::is_same_v<T, QString>) {
        return qHash(v);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return mix(std::hash<qint64>{}(v.micros), v.utc);
    } else if constexpr (std::is_same_v<T, Duration>) {
        return std::hash<qint64>{}(v.count());
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        return std::hash<std::string>{}(v.dump());
    } else if constexpr (Record<T>) {
        return recordHash(v);
    } else {
        return std::hash<T>{}(v);
    }
}

template <typename T> size_t hashOf(const std::optional<T>& v) {
    // A present value whose hash is 0 gives mix(1, 0), 0x9e3779b97f4a7c54 with a 64-bit size_t, so
    // it stays distinct from an empty optional.
    return v ? mix(1, hashOf(*v)) : 0;
}
template <typename T> size_t hashOf(const QList<T>& v) {
    size_t h = 0x51;
    for (const auto& e : v)
        h = mix(h, hashOf(e));
    return h;
}
// Sets and maps hash without regard to order, as they compare.
template <typename T> size_t hashOf(const OrderedSet<T>& v) {
    size_t h = 0x53;
    // Addition commutes where mix does not, so {a, b} and {b, a} reach the same sum; unsigned
    // overflow just wraps.
    for (const auto& e : v)
        h += hashOf(e) * 0x100000001b3ULL;
    return h;
}
template <typename K, typename V> size_t hashOf(const OrderedMap<K, V>& v) {
    size_t h = 0x4d;
    // Mixing ties each key to its value before the sum, so swapping the values of two keys changes
    // what is added.
    for (const auto& [k, val] : v)
        h += mix(hashOf(k), hashOf(val)) * 0x100000001b3ULL;
    return h;
}

} // namespace hashing

template <Record R> size_t recordHash(const R& r) {
    // Starting from the type name sets apart records of different types whose fields hold the same
    // values.
    size_t h = std::hash<std::string_view>{}(R::kTypeName);
    forEachField<R>([&](const auto& f) { h = hashing::mix(h, hashing::hashOf(r.*(f.member))); });
    return h;
}

} // namespace qv
