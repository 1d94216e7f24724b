#pragma once

// The value-record conventions shared by every record of the model:
//  - a record is a plain struct with default member values and `bool operator==(const X&) const = default;`
//  - it names itself with `static constexpr std::string_view kTypeName` and lists its fields once with
//    `static constexpr auto fields() { return std::tuple{qv::field("name", &X::name), ...}; }`
//  - that one table drives the JSON form (models/record_json.h), the text form and the hash (record_text.h)
//  - copy-with-changes is a copy and an assignment: `auto next = old; next.tun.enable = true;`; a field that
//  may
//    be absent is a std::optional, so "not given" (left alone) and "cleared" (= std::nullopt) stay apart.
//
// Collections are Qt's implicitly shared containers, so copying a record shares its lists and maps, and
// reading one never copies it.

#include "models/error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qv {

// A reading failure of a record, an enumeration or a value; the message is the user-visible reason.
class FormatError : public AppError {
public:
    explicit FormatError(const std::string& message) : AppError(ErrorKind::format, message) {}
    explicit FormatError(const char* message) : AppError(ErrorKind::format, message) {}
    explicit FormatError(const QString& message) : AppError(ErrorKind::format, message) {}
    QString message() const { return QString::fromStdString(what()); }
};

// ---- Fields ----------------------------------------------------------------------------------------------

enum FieldFlag : unsigned {
    kFieldNone = 0,
    kFieldRequired = 1u << 0, // a missing or null key fails the reader
    kFieldLenient =
        1u << 1, // a value that fails to read gives the field's default instead of failing the record
    // A nested record that reads safely: a value that is not an object still fails the record, but an object
    // that its reader rejects gives the field's default (the safe readers of nested option records).
    kFieldSafe = 1u << 2,
    // A secret kept only in memory: the JSON writer writes the empty value of its type, the text form a mask.
    kFieldSecret = 1u << 3,
};

template <typename R, typename M> struct Field {
    using Record = R;
    using Member = M;
    std::string_view name; // the member's name, used by the text form
    std::string_view key;  // the JSON key
    M R::*member;
    unsigned flags = kFieldNone;

    constexpr Field required() const { return {name, key, member, flags | kFieldRequired}; }
    constexpr Field lenient() const { return {name, key, member, flags | kFieldLenient}; }
    constexpr Field safe() const { return {name, key, member, flags | kFieldSafe}; }
    constexpr Field secret() const { return {name, key, member, flags | kFieldSecret}; }
};

template <typename R, typename M> constexpr Field<R, M> field(std::string_view name, M R::*member) {
    return {name, name, member, kFieldNone};
}

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view name, std::string_view key, M R::*member) {
    return {name, key, member, kFieldNone};
}

template <typename T>
concept Record = requires {
    { T::kTypeName } -> std::convertible_to<std::string_view>;
    T::fields();
};

// Calls fn(field) for every field of R in declaration order.
template <Record R, typename Fn> constexpr void forEachField(Fn&& fn) {
    std::apply([&](const auto&... f) { (fn(f), ...); }, R::fields());
}

// ---- Insertion-ordered collections ---------------------------------------------------------------------

// A map that iterates in insertion order; equality and hashing ignore the order. Replacing a value keeps
// the key's place.
template <typename K, typename V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries)
            insert(e.first, e.second);
    }

    void insert(const K& key, const V& value) {
        auto it = index_.constFind(key);
        if (it != index_.constEnd()) {
            entries_[*it].second = value;
            return;
        }
        index_.insert(key, entries_.size());
        entries_.append({key, value});
    }
    bool remove(const K& key) {
        auto it = index_.constFind(key);
        if (it == index_.constEnd()) return false;
        const qsizetype at = *it;
        entries_.removeAt(at);
        index_.remove(key);
        for (auto& i : index_)
            if (i > at) --i;
        return true;
    }
    bool contains(const K& key) const { return index_.contains(key); }
    const V* find(const K& key) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &entries_[*it].second;
    }
    V value(const K& key, const V& fallback = V()) const {
        const V* v = find(key);
        return v ? *v : fallback;
    }
    QList<K> keys() const {
        QList<K> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_)
            out.append(e.first);
        return out;
    }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }
    const QList<Entry>& entries() const { return entries_; }
    void reserve(qsizetype n) {
        entries_.reserve(n);
        index_.reserve(n);
    }

    bool operator==(const OrderedMap& other) const {
        if (entries_.constData() == other.entries_.constData() && size() == other.size()) return true;
        if (size() != other.size()) return false;
        for (const auto& e : entries_) {
            const V* v = other.find(e.first);
            if (!v || !(*v == e.second)) return false;
        }
        return true;
    }

private:
    QList<Entry> entries_;
    QHash<K, qsizetype> index_;
};

// A set that iterates in insertion order; later duplicates collapse into the first. Equality ignores order.
template <typename T> class OrderedSet {
public:
    using const_iterator = typename QList<T>::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> items) {
        for (const auto& i : items)
            insert(i);
    }
    explicit OrderedSet(const QList<T>& items) {
        for (const auto& i : items)
            insert(i);
    }

    bool insert(const T& item) {
        if (members_.contains(item)) return false;
        members_.insert(item);
        items_.append(item);
        return true;
    }
    bool remove(const T& item) {
        if (!members_.remove(item)) return false;
        items_.removeOne(item);
        return true;
    }
    bool contains(const T& item) const { return members_.contains(item); }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const_iterator begin() const { return items_.cbegin(); }
    const_iterator end() const { return items_.cend(); }
    const QList<T>& values() const { return items_; }
    void reserve(qsizetype n) {
        items_.reserve(n);
        members_.reserve(n);
    }

    bool operator==(const OrderedSet& other) const {
        if (size() != other.size()) return false;
        for (const auto& i : items_)
            if (!other.contains(i)) return false;
        return true;
    }

private:
    QList<T> items_;
    QSet<T> members_;
};

// ---- Time ----------------------------------------------------------------------------------------------

// A point in time with microsecond precision (QDateTime keeps only milliseconds).
struct DateTime {
    // 100,000,000 days either side of the epoch (about year -271821 to 275760): the range a date is read in,
    // so that its microseconds fit in 64 bits.
    static constexpr qint64 kMaxMicros = 8'640'000'000'000'000'000;

    qint64 micros = 0; // since the Unix epoch
    bool utc = false;  // written with a "Z" and shown in UTC; otherwise in the local zone

    static DateTime fromMicros(qint64 us, bool isUtc = false) { return {us, isUtc}; }
    static DateTime fromMillis(qint64 ms, bool isUtc = false) { return {ms * 1000, isUtc}; }
    static DateTime now();
    qint64 millis() const { return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000); }

    // "2024-01-02T03:04:05.123" (".123456" when the microseconds are not zero), with "Z" when in UTC.
    QString toIso() const;
    // Reads the ISO-8601 forms written above and the usual variants (offsets, "T" or blank, 0-6 fraction
    // digits); fails with FormatError on anything else, a date outside kMaxMicros included.
    static DateTime parseIso(const QString& text);

    bool operator==(const DateTime& o) const { return micros == o.micros && utc == o.utc; }
    auto operator<=>(const DateTime& o) const { return micros <=> o.micros; }
};

// A duration, written to JSON as a count of microseconds.
using Duration = std::chrono::microseconds;

// ---- Generic results -------------------------------------------------------------------------------------

// Hash of a record from its field table; consistent with the record's equality. Defined in record_text.h.
template <Record R> size_t recordHash(const R& r);

} // namespace qv
