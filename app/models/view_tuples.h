/*
 * Defines aggregates of one to five default-initialised values and prints them together with their
 * type arguments. Each aggregate lists its members through fields(), and the matching Printer
 * specialisation hands the value and its type arguments to printTuple. That helper names the
 * arguments through typeNameOf, walks the members through forEachField and turns each value into
 * text through toText.
 */
#pragma once

// Several values selected from one state at once, with a text form that names their type arguments.

#include "models/view_common.h"

namespace qv {

// Several values selected from one state at once; tuples of different type arguments are different types.
template <typename A> struct VM {
    static constexpr std::string_view kTypeName = "VM";
    A a{};
    // Compares member by member. If A has no usable ==, this operator is deleted, and the error
    // shows only where two tuples are compared.
    bool operator==(const VM&) const = default;
    static constexpr auto fields() { return std::tuple{field("a", &VM::a)}; }
};

template <typename A, typename B> struct VM2 {
    static constexpr std::string_view kTypeName = "VM2";
    A a{};
    B b{};
    bool operator==(const VM2&) const = default;
    static constexpr auto fields() { return std::tuple{field("a", &VM2::a), field("b", &VM2::b)}; }
};

template <typename A, typename B, typename C> struct VM3 {
    static constexpr std::string_view kTypeName = "VM3";
    A a{};
    B b{};
    C c{};
    bool operator==(const VM3&) const = default;
    // Keep this list in the order of the template parameters: printTuple takes the type names from
    // the parameters and the values from here, and nothing checks that the two line up.
    static constexpr auto fields() {
        return std::tuple{field("a", &VM3::a), field("b", &VM3::b), field("c", &VM3::c)};
    }
};

template <typename A, typename B, typename C, typename D> struct VM4 {
    static constexpr std::string_view kTypeName = "VM4";
    A a{};
    B b{};
    C c{};
    D d{};
    bool operator==(const VM4&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("a", &VM4::a), field("b", &VM4::b), field("c", &VM4::c), field("d", &VM4::d)};
    }
};

template <typename A, typename B, typename C, typename D, typename E> struct VM5 {
    static constexpr std::string_view kTypeName = "VM5";
    A a{};
    B b{};
    C c{};
    D d{};
    E e{};
    bool operator==(const VM5&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("a", &VM5::a), field("b", &VM5::b), field("c", &VM5::c), field("d", &VM5::d),
                          field("e", &VM5::e)};
    }
};

} // namespace qv

// The text form of the value tuples names their type arguments: "VM2<Mode, int>(a: Mode.rule, b: 1)".
namespace qv::text {
// Declared ahead because printTuple calls it for each member value.
template <typename T> QString toText(const T& v);

template <typename T> QString typeNameOf() {
    auto view = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    // bool also satisfies std::is_integral_v, so it has to be tested first or it would print as
    // int.
    if constexpr (std::is_same_v<T, bool>) {
        return QStringLiteral("bool");
    } else if constexpr (std::is_integral_v<T>) {
        // Integral types of other widths share this name, so VM<qint64> prints as VM<int> although
        // the two are different types.
        return QStringLiteral("int");
    } else if constexpr (std::is_floating_point_v<T>) {
        return QStringLiteral("double");
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("String");
    } else if constexpr (NamedEnum<T>) {
        return view(EnumInfo<T>::kTypeName);
    } else if constexpr (Record<T>) {
        return view(T::kTypeName);
    } else {
        // A type that fits none of the cases above still compiles and prints under this shared
        // name.
        return QStringLiteral("Object");
    }
}

// Args cannot be deduced from r, so the caller spells them out, in the order of R's own
// parameters.
template <typename R, typename... Args> QString printTuple(const R& r) {
    // A braced list is evaluated left to right, so VM2<bool, double> gives "bool" and then
    // "double".
    const QStringList args{typeNameOf<Args>()...};
    QStringList parts;
    forEachField<R>([&](const auto& f) {
        parts.append(QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())) +
                     QStringLiteral(": ") + toText(r.*(f.member)));
    });
    const std::string_view name = R::kTypeName;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char('<') +
           args.join(QStringLiteral(", ")) + QStringLiteral(">(") + parts.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

template <typename A> struct Printer<VM<A>> {
    static QString print(const VM<A>& v) { return printTuple<VM<A>, A>(v); }
};
template <typename A, typename B> struct Printer<VM2<A, B>> {
    static QString print(const VM2<A, B>& v) { return printTuple<VM2<A, B>, A, B>(v); }
};
template <typename A, typename B, typename C> struct Printer<VM3<A, B, C>> {
    static QString print(const VM3<A, B, C>& v) { return printTuple<VM3<A, B, C>, A, B, C>(v); }
};
template <typename A, typename B, typename C, typename D> struct Printer<VM4<A, B, C, D>> {
    static QString print(const VM4<A, B, C, D>& v) { return printTuple<VM4<A, B, C, D>, A, B, C, D>(v); }
};
template <typename A, typename B, typename C, typename D, typename E> struct Printer<VM5<A, B, C, D, E>> {
    static QString print(const VM5<A, B, C, D, E>& v) {
        return printTuple<VM5<A, B, C, D, E>, A, B, C, D, E>(v);
    }
};
} // namespace qv::text
