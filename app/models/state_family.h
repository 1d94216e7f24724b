#pragma once

// Families of state sources: one source per parameter value. Two members made with equal parameters are the
// same source and share one value; a member's text form is the family's name and the parameter in
// parentheses ("isUpdatingProvider(profile_1)").

#include "base/snowflake.h"
#include "base/state.h"
#include "enum/enum_traits.h"
#include "models/record_text.h"

namespace qv {

// ---- Families ------------------------------------------------------------------------------------------

// The text of a family parameter in a member's name.
inline QString stateParamText(const QString& v) {
    return v;
}
template <typename T>
requires std::is_arithmetic_v<T> QString stateParamText(T v) {
    if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(v);
}
template <NamedEnum E> QString stateParamText(E v) {
    return enumText(v);
}
template <typename T> QString stateParamText(const std::optional<T>& v) {
    return v ? stateParamText(*v) : QStringLiteral("null");
}
// A list of names (the references an editor checks): "[a, b]".
inline QString stateParamText(const QList<QString>& v) {
    return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']');
}
// A record id parameter.
template <typename Tag> QString stateParamText(Id<Tag> id) {
    return id.toString();
}
// A record parameter (the colour-scheme request, a group member) in its text form.
template <Record R> QString stateParamText(const R& v) {
    return text::toText(v);
}
// A pair parameter ((name, url) of a delay): "(a, b)".
template <typename A, typename B> QString stateParamText(const std::pair<A, B>& v) {
    return QLatin1Char('(') + stateParamText(v.first) + QStringLiteral(", ") + stateParamText(v.second) +
           QLatin1Char(')');
}

template <typename P> struct StateParamHash {
    size_t operator()(const P& p) const {
        if constexpr (std::is_enum_v<P>)
            return std::hash<std::underlying_type_t<P>>()(static_cast<std::underlying_type_t<P>>(p));
        else if constexpr (Record<P>)
            return recordHash(p); // consistent with the record's equality
        else if constexpr (std::is_arithmetic_v<P>)
            return std::hash<P>()(p);
        else
            return qHash(p);
    }
};
template <typename T> struct StateParamHash<std::optional<T>> {
    size_t operator()(const std::optional<T>& p) const { return p ? StateParamHash<T>()(*p) + 1 : 0; }
};
template <typename A, typename B> struct StateParamHash<std::pair<A, B>> {
    size_t operator()(const std::pair<A, B>& p) const {
        return hashing::mix(StateParamHash<A>()(p.first), StateParamHash<B>()(p.second));
    }
};

namespace detail {
template <typename P, typename Base> class FamilyMember : public Base {
public:
    template <typename... A>
    FamilyMember(P param, QString familyName, A&&... a)
        : Base(std::move(familyName), std::forward<A>(a)...), param_(std::move(param)) {}
    const P& param() const { return param_; }
    QString toString() const override {
        return this->name() + QLatin1Char('(') + stateParamText(param_) + QLatin1Char(')');
    }

private:
    P param_;
};
} // namespace detail

// One notifier source per parameter value; N is constructed with the parameter. Members live as long as
// the family; their values live in the container and are released with the family's lifetime rule.
template <typename P, typename N> class NotifierFamily {
public:
    NotifierFamily(QString name, Lifetime lifetime) : name_(std::move(name)), lifetime_(lifetime) {}
    NotifierFamily(const NotifierFamily&) = delete;
    NotifierFamily& operator=(const NotifierFamily&) = delete;

    const QString& name() const { return name_; }
    QString toString() const { return name_; }
    const NotifierProvider<N>& operator()(const P& param) const;

private:
    QString name_;
    Lifetime lifetime_;
    mutable std::unordered_map<P, std::unique_ptr<NotifierProvider<N>>, StateParamHash<P>> members_;
};

// One computed source per parameter value.
template <typename P, typename T> class ComputedFamily {
public:
    using Compute = std::function<T(StateRef&, const P&)>;
    ComputedFamily(QString name, Compute compute, Lifetime lifetime = Lifetime::whileWatched)
        : name_(std::move(name)), compute_(std::move(compute)), lifetime_(lifetime) {}
    ComputedFamily(const ComputedFamily&) = delete;
    ComputedFamily& operator=(const ComputedFamily&) = delete;

    const QString& name() const { return name_; }
    QString toString() const { return name_; }
    const Computed<T>& operator()(const P& param) const;

private:
    QString name_;
    Compute compute_;
    Lifetime lifetime_;
    mutable std::unordered_map<P, std::unique_ptr<Computed<T>>, StateParamHash<P>> members_;
};

// One asynchronous computed source per parameter value; the computation gets its own copy of the parameter.
template <typename P, typename T> class AsyncComputedFamily {
public:
    using Compute = std::function<QCoro::Task<T>(StateRef&, P)>;
    AsyncComputedFamily(QString name, Compute compute, Lifetime lifetime = Lifetime::whileWatched)
        : name_(std::move(name)), compute_(std::move(compute)), lifetime_(lifetime) {}
    AsyncComputedFamily(const AsyncComputedFamily&) = delete;
    AsyncComputedFamily& operator=(const AsyncComputedFamily&) = delete;

    const QString& name() const { return name_; }
    QString toString() const { return name_; }
    const AsyncComputed<T>& operator()(const P& param) const {
        auto it = members_.find(param);
        if (it != members_.end()) return *it->second;
        auto compute = [fn = compute_, param](StateRef& ref) { return fn(ref, param); };
        auto member =
            std::make_unique<detail::FamilyMember<P, AsyncComputed<T>>>(param, name_, compute, lifetime_);
        auto& out = *member;
        members_.emplace(param, std::move(member));
        return out;
    }

private:
    QString name_;
    Compute compute_;
    Lifetime lifetime_;
    mutable std::unordered_map<P, std::unique_ptr<AsyncComputed<T>>, StateParamHash<P>> members_;
};

template <typename P, typename N>
const NotifierProvider<N>& NotifierFamily<P, N>::operator()(const P& param) const {
    auto it = members_.find(param);
    if (it != members_.end()) return *it->second;
    class Member final : public detail::FamilyMember<P, NotifierProvider<N>> {
    public:
        using detail::FamilyMember<P, NotifierProvider<N>>::FamilyMember;
        std::unique_ptr<N> makeNotifier() const override { return std::make_unique<N>(this->param()); }
    };
    auto member = std::make_unique<Member>(param, name_, lifetime_);
    auto& out = *member;
    members_.emplace(param, std::move(member));
    return out;
}

template <typename P, typename T> const Computed<T>& ComputedFamily<P, T>::operator()(const P& param) const {
    auto it = members_.find(param);
    if (it != members_.end()) return *it->second;
    auto compute = [fn = compute_, param](StateRef& ref) { return fn(ref, param); };
    auto member = std::make_unique<detail::FamilyMember<P, Computed<T>>>(param, name_, compute, lifetime_);
    auto& out = *member;
    members_.emplace(param, std::move(member));
    return out;
}

} // namespace qv
