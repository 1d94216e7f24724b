#pragma once

// The one JSON reader and writer of records, driven by each record's field table. Include it in .cpp files
// only; headers declare `toJson`/`fromJson` with <nlohmann/json_fwd.hpp>.

#include "enum/enum_traits.h"
#include "models/record.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace qv {

using Json = nlohmann::ordered_json;

// Reads a stored name or fails with the reader's message.
template <NamedEnum E> E parseEnum(const QString& text) {
    if (auto e = enumFromStored<E>(text)) return *e;
    throw FormatError(unsupportedEnumMessage(text, storedNames<E>()));
}

namespace json {

inline QString toQString(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string toStd(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

const char* typeName(const Json& j);

// The object's member `key`, or null when it is missing or null.
inline const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void throwType(std::string_view key, const char* expected, const Json& got);

template <typename T> struct Codec;

// Reads a JSON value into T, naming `key` in type errors.
template <typename T> T read(const Json& j, std::string_view key = {}) {
    return Codec<T>::read(j, key);
}
template <typename T> Json write(const T& v) {
    return Codec<T>::write(v);
}

template <> struct Codec<bool> {
    static Json write(bool v) { return v; }
    static bool read(const Json& j, std::string_view key) {
        if (!j.is_boolean()) throwType(key, "a boolean", j);
        return j.get<bool>();
    }
};

[[noreturn]] void throwOutOfRange(std::string_view key, const Json& j);

// Integers take any JSON number, truncating reals toward zero; a value outside the field's range fails the
// reader rather than wrapping.
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
    static Json write(T v) { return v; }
    static T read(const Json& j, std::string_view key) {
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) outOfRange(key, j);
            return static_cast<T>(u);
        }
        if (j.is_number_integer()) {
            const auto i = j.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0) outOfRange(key, j);
                if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    outOfRange(key, j);
            } else {
                if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    outOfRange(key, j);
            }
            return static_cast<T>(i);
        }
        if (j.is_number_float()) {
            const double d = std::trunc(j.get<double>());
            // The upper bound is exclusive: max()+1 is a power of two and exact as a double.
            if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
                outOfRange(key, j);
            return static_cast<T>(d);
        }
        throwType(key, "a number", j);
    }
    // Defined here: an out-of-class member of a constrained partial specialisation is not portable.
    [[noreturn]] static void outOfRange(std::string_view key, const Json& j) { throwOutOfRange(key, j); }
};

template <> struct Codec<double> {
    static Json write(double v) { return v; }
    static double read(const Json& j, std::string_view key) {
        if (!j.is_number()) throwType(key, "a number", j);
        return j.get<double>();
    }
};

template <> struct Codec<QString> {
    static Json write(const QString& v) { return toStd(v); }
    static QString read(const Json& j, std::string_view key) {
        if (!j.is_string()) throwType(key, "a text", j);
        return toQString(j.get_ref<const std::string&>());
    }
};

template <> struct Codec<Json> {
    static Json write(const Json& v) { return v; }
    static Json read(const Json& j, std::string_view) { return j; }
};

template <NamedEnum E> struct Codec<E> {
    static Json write(E v) { return std::string(storedNameView(v)); }
    static E read(const Json& j, std::string_view key) {
        if (!j.is_string()) throwType(key, "a text", j);
        const auto& s = j.get_ref<const std::string&>();
        if (auto e = enumFromStored<E>(std::string_view(s))) return *e;
        throw FormatError(unsupportedEnumMessage(toQString(s), storedNames<E>()));
    }
};

template <> struct Codec<DateTime> {
    static Json write(const DateTime& v) { return toStd(v.toIso()); }
    static DateTime read(const Json& j, std::string_view key) {
        if (!j.is_string()) throwType(key, "a date-time text", j);
        return DateTime::parseIso(toQString(j.get_ref<const std::string&>()));
    }
};

template <> struct Codec<Duration> {
    static Json write(const Duration& v) { return static_cast<std::int64_t>(v.count()); }
    static Duration read(const Json& j, std::string_view key) {
        return Duration(Codec<std::int64_t>::read(j, key));
    }
};

template <typename T> struct Codec<std::optional<T>> {
    static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
    static std::optional<T> read(const Json& j, std::string_view key) {
        if (j.is_null()) return std::nullopt;
        return Codec<T>::read(j, key);
    }
};

template <typename T> struct Codec<QList<T>> {
    static Json write(const QList<T>& v) {
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(Codec<T>::write(e));
        return out;
    }
    static QList<T> read(const Json& j, std::string_view key) {
        if (!j.is_array()) throwType(key, "a list", j);
        QList<T> out;
        out.reserve(static_cast<qsizetype>(j.size()));
        for (const auto& e : j)
            out.append(Codec<T>::read(e, key));
        return out;
    }
};

template <typename T> struct Codec<OrderedSet<T>> {
    static Json write(const OrderedSet<T>& v) {
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(Codec<T>::write(e));
        return out;
    }
    static OrderedSet<T> read(const Json& j, std::string_view key) {
        if (!j.is_array()) throwType(key, "a list", j);
        OrderedSet<T> out;
        for (const auto& e : j)
            out.insert(Codec<T>::read(e, key));
        return out;
    }
};

template <typename V> struct Codec<OrderedMap<QString, V>> {
    static Json write(const OrderedMap<QString, V>& v) {
        Json out = Json::object();
        for (const auto& [k, val] : v)
            out[toStd(k)] = Codec<V>::write(val);
        return out;
    }
    static OrderedMap<QString, V> read(const Json& j, std::string_view key) {
        if (!j.is_object()) throwType(key, "an object", j);
        OrderedMap<QString, V> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.insert(toQString(it.key()), Codec<V>::read(it.value(), key));
        return out;
    }
};

// ---- Records ---------------------------------------------------------------------------------------------

template <Record R> Json writeRecord(const R& r) {
    Json out = Json::object();
    forEachField<R>([&](const auto& f) {
        using M = typename std::decay_t<decltype(f)>::Member;
        out[std::string(f.key)] =
            (f.flags & kFieldSecret) ? Codec<M>::write(M{}) : Codec<M>::write(r.*(f.member));
    });
    return out;
}

[[noreturn]] void throwRequired(std::string_view key);

// Reads one field of `r` from `obj`; a missing key or null keeps the default. Exposed for records whose
// reader adds rules of its own around the generic walk.
template <typename R, typename F> void readField(R& r, const Json& obj, const F& f) {
    using M = typename F::Member;
    auto it = obj.find(f.key);
    if (it == obj.end() || it->is_null()) {
        if (f.flags & kFieldRequired) {
            if constexpr (NamedEnum<M>) throw FormatError(missingEnumMessage(storedNames<M>()));
            throwRequired(f.key);
        }
        return;
    }
    if (f.flags & kFieldSafe) {
        if constexpr (Record<M>) {
            if (!it->is_object()) throwType(f.key, "an object", *it);
        }
        try {
            r.*(f.member) = Codec<M>::read(*it, f.key);
        } catch (const std::exception&) {
            // keeps the default
        }
    } else if (f.flags & kFieldLenient) {
        try {
            r.*(f.member) = Codec<M>::read(*it, f.key);
        } catch (const FormatError&) {
            // keeps the default
        }
    } else {
        r.*(f.member) = Codec<M>::read(*it, f.key);
    }
}

template <Record R> R readRecord(const Json& j, R r = R{}) {
    if (!j.is_object()) throwType(R::kTypeName, "an object", j);
    forEachField<R>([&](const auto& f) { readField(r, j, f); });
    return r;
}

// The record read from j, or `fallback` when j is absent or the reader rejects it for any reason.
template <Record R> R safeReadRecord(const Json* j, const R& fallback) {
    if (!j) return fallback;
    try {
        return readRecord<R>(*j);
    } catch (const std::exception&) {
        return fallback;
    }
}

// A record reads and writes through its field table, unless it defines its own `static R readJson(const
// Json&)` or `Json writeJson() const` (for readers with per-key fall-backs or derived rules).
template <Record R> struct Codec<R> {
    static Json write(const R& v) {
        if constexpr (requires { v.writeJson(); })
            return v.writeJson();
        else
            return writeRecord(v);
    }
    static R read(const Json& j, std::string_view) {
        if constexpr (requires { R::readJson(j); })
            return R::readJson(j);
        else
            return readRecord<R>(j);
    }
};

// Parses JSON text; fails with FormatError on malformed text.
Json parse(const QByteArray& text);
Json parse(const std::string& text);
// Compact JSON text (UTF-8, no escaping of non-ASCII).
std::string dump(const Json& j);

} // namespace json
} // namespace qv
