#pragma once

// Name tables of the enumerations. Every enumeration is an `enum class` with contiguous ordinals from 0 and
// one specialisation of EnumInfo giving its type name and, per value in ordinal order, the value's name and
// its stored name (the text written to JSON, to the core and to the database). Reading a stored name that
// fails with FormatError is beside the records (models/record_json.h).

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace qv {

struct EnumName {
    std::string_view name;
    std::string_view stored;
};

template <typename E> struct EnumInfo; // specialised per enumeration: kTypeName, kNames

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires {
    { EnumInfo<E>::kTypeName } -> std::convertible_to<std::string_view>;
    EnumInfo<E>::kNames;
};

template <NamedEnum E> constexpr size_t enumCount() {
    return EnumInfo<E>::kNames.size();
}

template <NamedEnum E> constexpr int ordinal(E e) {
    return static_cast<int>(e);
}

// Every value in ordinal order.
template <NamedEnum E> constexpr std::array<E, enumCount<E>()> enumValues() {
    std::array<E, enumCount<E>()> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<E>(i);
    return out;
}

template <NamedEnum E> constexpr std::optional<E> enumFromOrdinal(int i) {
    if (i < 0 || static_cast<size_t>(i) >= enumCount<E>()) return std::nullopt;
    return static_cast<E>(i);
}

template <NamedEnum E> constexpr std::string_view enumName(E e) {
    return EnumInfo<E>::kNames[static_cast<size_t>(e)].name;
}

template <NamedEnum E> constexpr std::string_view storedNameView(E e) {
    return EnumInfo<E>::kNames[static_cast<size_t>(e)].stored;
}

template <NamedEnum E> QString storedName(E e) {
    const auto s = storedNameView(e);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "Mode.rule": the text form of a value.
template <NamedEnum E> QString enumText(E e) {
    const auto t = std::string_view(EnumInfo<E>::kTypeName);
    const auto n = enumName(e);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())) + QLatin1Char('.') +
           QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
}

template <NamedEnum E> QStringList storedNames() {
    QStringList out;
    for (E e : enumValues<E>())
        out.append(storedName(e));
    return out;
}

// The value whose stored name is exactly `text` (case-sensitive), or none.
template <NamedEnum E> std::optional<E> enumFromStored(std::string_view text) {
    for (size_t i = 0; i < enumCount<E>(); ++i)
        if (EnumInfo<E>::kNames[i].stored == text) return static_cast<E>(i);
    return std::nullopt;
}

template <NamedEnum E> std::optional<E> enumFromStored(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return enumFromStored<E>(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// The value named `name` (the value's name, not its stored name), or none.
template <NamedEnum E> std::optional<E> enumFromName(std::string_view name) {
    for (size_t i = 0; i < enumCount<E>(); ++i)
        if (EnumInfo<E>::kNames[i].name == name) return static_cast<E>(i);
    return std::nullopt;
}

// The reader's message for a text that is no stored name.
QString unsupportedEnumMessage(const QString& text, const QStringList& stored);
// The reader's message for a required enumeration that is missing.
QString missingEnumMessage(const QStringList& stored);

} // namespace qv

// Defines EnumInfo<E> from a type name and a list of {name, stored} pairs in ordinal order.
#define QV_ENUM_INFO(E, TYPE_NAME, ...)                                                                      \
    template <> struct EnumInfo<E> {                                                                         \
        static constexpr std::string_view kTypeName = TYPE_NAME;                                             \
        static constexpr std::array kNames = std::to_array<EnumName>({__VA_ARGS__});                         \
    }
