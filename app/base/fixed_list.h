#pragma once

// FixedList: a bounded list that keeps the newest entries (logs, requests, traffic samples). It is a value:
// copies share their items, and add() on a copy never shows in the original. Appending is O(1) (amortised)
// and does not copy the list: versions of one list share an append-only buffer, and a version that is the
// newest one of its buffer appends in place; only appending to an older version (a branch) or outgrowing the
// buffer copies the kept items into a new buffer.
//
// Equality is identity: two lists are equal when one is an unchanged copy of the other. A new list with the
// same items is a different list (the state container tells watchers of it).
//
// A list value may be read on any thread; appending to copies of one list from two threads is safe.

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <stdexcept>

namespace qv {

template <typename T> class FixedList {
public:
    // A bound of 0 keeps every item.
    explicit FixedList(qsizetype maxLength = 0)
        : max_(std::max<qsizetype>(0, maxLength)), stamp_(nextStamp()) {}
    // Starts with the last maxLength of items.
    FixedList(qsizetype maxLength, const QList<T>& items) : FixedList(maxLength) {
        const qsizetype skip = max_ && items.size() > max_ ? items.size() - max_ : 0;
        const qsizetype n = items.size() - skip;
        if (n == 0) return;
        buf_ = std::make_shared<Buffer>(capacityFor(n));
        for (qsizetype i = 0; i < n; ++i)
            buf_->construct(i, items.at(skip + i));
        buf_->used.store(n, std::memory_order_release);
        end_ = n;
    }

    qsizetype maxLength() const { return max_; }
    qsizetype size() const { return end_ - begin_; }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return end_ == begin_; }

    // Appends item, dropping the oldest items beyond the bound.
    void add(T item) {
        if (buf_ && end_ < buf_->capacity) {
            qsizetype expected = end_;
            if (buf_->used.compare_exchange_strong(expected, end_ + 1, std::memory_order_acq_rel)) {
                try {
                    buf_->construct(end_, std::move(item));
                } catch (...) {
                    buf_->used.store(end_, std::memory_order_release);
                    throw;
                }
                ++end_;
                trim();
                stamp_ = nextStamp();
                return;
            }
        }
        regrow(std::move(item));
    }
    // Empties this list (its copies keep their items).
    void clear() {
        buf_.reset();
        begin_ = end_ = 0;
        stamp_ = nextStamp();
    }

    // The item at index, 0 being the oldest.
    const T& operator[](qsizetype index) const { return buf_->data[begin_ + index]; }
    const T& at(qsizetype index) const {
        if (index < 0 || index >= size()) throw std::out_of_range("FixedList index out of range");
        return (*this)[index];
    }
    const T& first() const { return at(0); }
    const T& last() const { return at(size() - 1); }

    // The items, oldest first, without copying; valid while this value lives.
    std::span<const T> items() const {
        return buf_ ? std::span<const T>(buf_->data + begin_, size()) : std::span<const T>();
    }
    const T* begin() const { return items().data(); }
    const T* end() const { return items().data() + size(); }
    // A copy of the items, oldest first; later changes of the list do not show in it.
    QList<T> list() const {
        auto span = items();
        return QList<T>(span.begin(), span.end());
    }

    // A new list with the same bound and the same items (sharing them until one of the two changes).
    FixedList copyWith() const { return *this; }

    // Whether o is this list or an unchanged copy of it. Every list made, appended to or cleared is a new
    // list, also when it is empty.
    bool isSharedWith(const FixedList& o) const { return stamp_ == o.stamp_; }
    bool operator==(const FixedList& o) const { return isSharedWith(o); }

private:
    struct Buffer {
        explicit Buffer(qsizetype cap) : capacity(cap), data(std::allocator<T>().allocate(size_t(cap))) {}
        ~Buffer() {
            std::destroy_n(data, size_t(used.load(std::memory_order_acquire)));
            std::allocator<T>().deallocate(data, size_t(capacity));
        }
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        template <typename U> void construct(qsizetype at, U&& value) {
            std::construct_at(data + at, std::forward<U>(value));
        }
        const qsizetype capacity;
        T* const data;
        // Slots [0, used) hold items. A version appends in place only when its end is `used` (no other
        // version has appended past it), claiming the slot with a compare-and-swap.
        std::atomic<qsizetype> used{0};
    };

    // Room for twice the bound, so that a full list is copied once per bound's worth of appends.
    qsizetype capacityFor(qsizetype items) const {
        return max_ ? std::max<qsizetype>(2 * max_, 8) : std::max<qsizetype>(2 * items, 8);
    }
    void trim() {
        if (max_ && end_ - begin_ > max_) begin_ = end_ - max_;
    }
    void regrow(T item) {
        const qsizetype keep = max_ ? std::min(size(), max_ - 1) : size();
        auto next = std::make_shared<Buffer>(capacityFor(keep + 1));
        const qsizetype from = end_ - keep;
        qsizetype n = 0;
        try {
            for (; n < keep; ++n)
                next->construct(n, buf_->data[from + n]);
            next->construct(n, std::move(item));
            ++n;
        } catch (...) {
            next->used.store(n);
            throw;
        }
        next->used.store(n, std::memory_order_release);
        buf_ = std::move(next);
        begin_ = 0;
        end_ = n;
        stamp_ = nextStamp();
    }
    static quint64 nextStamp() {
        static std::atomic<quint64> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::shared_ptr<Buffer> buf_;
    qsizetype begin_ = 0;
    qsizetype end_ = 0;
    qsizetype max_ = 0;
    quint64 stamp_ = 0; // the identity of this version of the list
};

} // namespace qv
