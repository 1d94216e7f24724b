#pragma once

// Small operations on lists, sets, maps and sequences that screens and notifiers share.

#include <QHash>
#include <QList>
#include <QSet>

#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace qv {

// ---- Lists ---------------------------------------------------------------------------------------------

// Removes the first items of list in place so that at most maxLength remain; a maxLength of 0 keeps all.
template <typename T> void truncate(QList<T>& list, qsizetype maxLength) {
    if (maxLength != 0 && list.size() > maxLength) list.remove(0, list.size() - maxLength);
}

// A copy of list in which the first element that matches(element) is replaced by item; when none matches,
// item goes in front. The list itself is unchanged.
template <typename T, typename Match>
QList<T> copyAndPut(const QList<T>& list, const T& item, Match matches) {
    QList<T> out = list;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (matches(std::as_const(out)[i])) {
            out[i] = item;
            return out;
        }
    }
    out.prepend(item);
    return out;
}

// The last element, or the value built with no arguments when the list is empty (for traffic samples: up 0
// and down 0).
template <typename L> auto safeLast(const L& list) -> std::decay_t<decltype(list[0])> {
    if (list.isEmpty()) return {};
    return list[list.size() - 1];
}

// The index i with list[i] <= x < list[i + 1] in an ascending list; -1 when x is before the first element
// or the list is empty; the last index when x is at or after the last element.
inline qsizetype findInterval(std::span<const double> list, double x) {
    const qsizetype n = qsizetype(list.size());
    if (n == 0 || x < list[0]) return -1;
    if (x >= list[n - 1]) return n - 1;
    qsizetype low = 0, high = n - 1;
    while (low <= high) {
        const qsizetype mid = low + (high - low) / 2;
        if (mid == n - 1) return mid;
        if (list[mid] <= x && x < list[mid + 1]) return mid;
        if (x >= list[mid])
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}
inline qsizetype findInterval(const QList<double>& list, double x) {
    return findInterval(std::span<const double>(list.constData(), size_t(list.size())), x);
}

// ---- Sets and maps -------------------------------------------------------------------------------------

// Removes value when the set holds it, else adds it.
template <typename T> void addOrRemove(QSet<T>& set, const T& value) {
    if (!set.remove(value)) set.insert(value);
}

// The value cached under key; compute() fills it when the key is absent (or holds none, for a map of
// optional values).
template <typename K, typename V, typename F>
const V& updateCacheValue(QHash<K, V>& map, const K& key, F&& compute) {
    auto it = map.find(key);
    if (it == map.end()) return *map.insert(key, compute());
    if constexpr (requires { it->has_value(); })
        if (!it->has_value()) *it = compute();
    return *it;
}

// ---- Lazy sequences ------------------------------------------------------------------------------------
// Each view reads its source only as the result is read, and every walk of the result walks the source
// again. A view over a named list refers to it (the list must outlive the view); a view over a temporary
// keeps it.

namespace detail {
template <typename R> using RangeIter = decltype(std::begin(std::declval<const R&>()));
template <typename R> using RangeValue = std::decay_t<decltype(*std::declval<RangeIter<R>>())>;

template <typename R, bool Owned> class Source {
public:
    explicit Source(const R& r) : r_(&r) {}
    const R& get() const { return *r_; }

private:
    const R* r_;
};
template <typename R> class Source<R, true> {
public:
    explicit Source(R r) : r_(std::move(r)) {}
    const R& get() const { return r_; }

private:
    R r_;
};
template <typename A> using SourceOf = Source<std::remove_cvref_t<A>, !std::is_lvalue_reference_v<A>>;
} // namespace detail

// The source's elements with separator between each neighbouring pair.
template <typename R, bool Owned> class SeparatedView {
public:
    using Value = detail::RangeValue<R>;
    using It = detail::RangeIter<R>;
    SeparatedView(detail::Source<R, Owned> source, Value separator)
        : source_(std::move(source)), separator_(std::move(separator)) {}

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = const Value*;
        using reference = const Value&;
        iterator() = default;
        iterator(It it, It end, const Value* sep) : it_(it), end_(end), sep_(sep) {}
        const Value& operator*() const { return onSeparator_ ? *sep_ : *it_; }
        iterator& operator++() {
            if (onSeparator_) {
                onSeparator_ = false;
            } else {
                ++it_;
                onSeparator_ = it_ != end_;
            }
            return *this;
        }
        iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_ && onSeparator_ == o.onSeparator_; }

    private:
        It it_{}, end_{};
        const Value* sep_ = nullptr;
        bool onSeparator_ = false;
    };

    iterator begin() const { return {std::begin(source_.get()), std::end(source_.get()), &separator_}; }
    iterator end() const { return {std::end(source_.get()), std::end(source_.get()), &separator_}; }

private:
    detail::Source<R, Owned> source_;
    Value separator_;
};

template <typename A> auto separated(A&& source, detail::RangeValue<std::remove_cvref_t<A>> separator) {
    using S = detail::SourceOf<A>;
    return SeparatedView<std::remove_cvref_t<A>, !std::is_lvalue_reference_v<A>>(S(std::forward<A>(source)),
                                                                                 std::move(separator));
}

// Consecutive groups of n elements, each a new list; the last group holds the remainder.
template <typename R, bool Owned> class ChunksView {
public:
    using Value = detail::RangeValue<R>;
    using It = detail::RangeIter<R>;
    ChunksView(detail::Source<R, Owned> source, qsizetype n)
        : source_(std::move(source)), n_(std::max<qsizetype>(1, n)) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QList<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = const QList<Value>*;
        using reference = const QList<Value>&;
        iterator() = default;
        iterator(It it, It end, qsizetype n) : it_(it), end_(end), n_(n) { fill(); }
        const QList<Value>& operator*() const { return group_; }
        const QList<Value>* operator->() const { return &group_; }
        iterator& operator++() {
            fill();
            return *this;
        }
        bool operator==(const iterator& o) const {
            return it_ == o.it_ && group_.isEmpty() == o.group_.isEmpty();
        }

    private:
        void fill() {
            group_.clear();
            for (qsizetype i = 0; i < n_ && it_ != end_; ++i, ++it_)
                group_.append(*it_);
        }
        It it_{}, end_{};
        qsizetype n_ = 1;
        QList<Value> group_;
    };

    iterator begin() const { return {std::begin(source_.get()), std::end(source_.get()), n_}; }
    iterator end() const { return {std::end(source_.get()), std::end(source_.get()), n_}; }

private:
    detail::Source<R, Owned> source_;
    qsizetype n_;
};

template <typename A> auto chunks(A&& source, qsizetype n) {
    using S = detail::SourceOf<A>;
    return ChunksView<std::remove_cvref_t<A>, !std::is_lvalue_reference_v<A>>(S(std::forward<A>(source)), n);
}

// The first n elements of the source, then filler(i) for every missing position i up to n.
template <typename R, bool Owned, typename F> class FillView {
public:
    using Value = detail::RangeValue<R>;
    using It = detail::RangeIter<R>;
    FillView(detail::Source<R, Owned> source, qsizetype n, F filler)
        : source_(std::move(source)), n_(n), filler_(std::move(filler)) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = const Value*;
        using reference = Value;
        iterator() = default;
        iterator(It it, It end, qsizetype index, const F* filler)
            : it_(it), end_(end), index_(index), filler_(filler) {}
        Value operator*() const { return it_ != end_ ? Value(*it_) : Value((*filler_)(index_)); }
        iterator& operator++() {
            if (it_ != end_) ++it_;
            ++index_;
            return *this;
        }
        bool operator==(const iterator& o) const { return index_ == o.index_; }

    private:
        It it_{}, end_{};
        qsizetype index_ = 0;
        const F* filler_ = nullptr;
    };

    iterator begin() const { return {std::begin(source_.get()), std::end(source_.get()), 0, &filler_}; }
    iterator end() const { return {std::end(source_.get()), std::end(source_.get()), n_, &filler_}; }

private:
    detail::Source<R, Owned> source_;
    qsizetype n_;
    F filler_;
};

template <typename A, typename F> auto fill(A&& source, qsizetype n, F filler) {
    using S = detail::SourceOf<A>;
    return FillView<std::remove_cvref_t<A>, !std::is_lvalue_reference_v<A>, F>(S(std::forward<A>(source)), n,
                                                                               std::move(filler));
}

} // namespace qv
