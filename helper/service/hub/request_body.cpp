/*
 * Decodes a small JSON body into strings held in a fixed member order, then wraps them in typed
 * parameter structs. The JSON library's event parser drives a reader that tracks nesting depth,
 * stores strings found directly in the record and stops at the first fault. The input iterator and
 * the reader share one byte counter, which lets the reader's own faults name a position. The typed
 * decoders rely on the result having one entry per requested name, in the order they passed them.
 */
#include "service/hub/request_body.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace helper {
namespace {

// Counts the bytes that the JSON lexer has consumed, so that record-level faults can name a line and column.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    // A pointer, so that all copies the library makes of the iterator advance one count. It is
    // null for the end iterator, which only marks the stop.
    size_t* consumed = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (consumed) ++*consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        // Goes through the prefix form, so a postfix step is counted once as well.
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

std::string where(std::string_view body, size_t offset) {
    offset = std::min(offset, body.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (body[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - lineStart);
}

// Each callback returns false to stop the parse. depth_ is 0 before the outer value, 1 directly
// inside the record and higher inside a value that is being skipped. The body, names and counter
// are held by view or reference, so they must outlive the reader.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    RecordReader(std::string_view body, std::string_view recordName,
                 const std::vector<std::string_view>& members, const size_t& consumed)
        : body_(body), record_(recordName), members_(members), consumed_(consumed), values_(members.size()),
          seen_(members.size(), false) {}

    bool null() override { return scalar("null"); }
    bool boolean(bool v) override { return scalar(std::string("boolean `") + (v ? "true" : "false") + "`"); }
    bool number_integer(number_integer_t v) override { return scalar("integer `" + std::to_string(v) + "`"); }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar("integer `" + std::to_string(v) + "`");
    }
    bool number_float(number_float_t, const string_t& raw) override {
        return scalar("floating point `" + raw + "`");
    }
    bool binary(binary_t&) override { return scalar("bytes"); }
    bool string(string_t& v) override {
        // dump() puts the quotes and escapes back for the message; it would throw on invalid
        // UTF-8, but the lexer has already rejected that.
        if (depth_ == 0)
            return fail("invalid type: string " + nlohmann::json(v).dump() + ", expected " + expected());
        if (depth_ > 1) return true;
        const int slot = currentSlot();
        if (slot == kTooMany) return fail(tooManyMessage());
        // An unknown key gives a negative slot, and its string is dropped.
        if (slot >= 0) {
            values_[slot] = std::move(v);
            seen_[slot] = true;
        }
        return true;
    }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        // Keys inside a skipped value don't count: in {"x":{"path":"a"}} the inner "path" fills
        // nothing.
        if (depth_ != 1) return true;
        pending_ = kUnknown;
        for (size_t i = 0; i < members_.size(); ++i) {
            if (members_[i] == k) {
                // A listed member either stores a string and sets seen_ or ends the parse, so a
                // repeated name is caught here before its second value is read. Unknown keys may
                // repeat.
                if (seen_[i]) return fail("duplicate field `" + k + "`");
                pending_ = static_cast<int>(i);
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The library's text carries an id in brackets before the description; the description is what
        // counts.
        std::string text = ex.what();
        // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...". The
        // library's syntax errors carry their own position, so where() is not added.
        if (const auto close = text.find("] ");
            text.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            text = text.substr(close + 2);
        error_ = text;
        return false;
    }

    const std::optional<std::string>& error() const { return error_; }
    std::vector<std::string> takeValues() { return std::move(values_); }

private:
    static constexpr int kUnknown = -1;
    static constexpr int kTooMany = -2;

    std::string expected() const { return "struct " + std::string(record_); }
    std::string tooManyMessage() const {
        return "invalid length " + std::to_string(elements_) + ", expected " + expected() + " with " +
               std::to_string(members_.size()) + (members_.size() == 1 ? " element" : " elements");
    }

    bool fail(const std::string& message) {
        // The position is how far the lexer has read when the callback runs, so it lies at or just
        // past the offending token, not at its start.
        error_ = message + where(body_, consumed_);
        return false;
    }

    // The member slot that the value at depth 1 fills: a listed member, an unknown key, or one element too
    // many.
    int currentSlot() {
        if (isObject_) return pending_;
        // Counts the element as a side effect, so each value at depth 1 must call this exactly
        // once. With two members, a third element gets index 2 and is refused as "invalid length
        // 3".
        const size_t index = elements_++;
        return index < members_.size() ? static_cast<int>(index) : kTooMany;
    }

    bool scalar(const std::string& what) {
        if (depth_ == 0) return fail("invalid type: " + what + ", expected " + expected());
        if (depth_ > 1) return true;
        const int slot = currentSlot();
        if (slot == kTooMany) return fail(tooManyMessage());
        // Listed members take strings only; null and numbers are not converted. The same scalar
        // under an unknown key is skipped.
        if (slot >= 0) return fail("invalid type: " + what + ", expected a string");
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0) {
            // The outermost bracket decides whether values are matched by key or by position.
            isObject_ = object;
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            const int slot = currentSlot();
            if (slot == kTooMany) return fail(tooManyMessage());
            if (slot >= 0)
                return fail(std::string("invalid type: ") + (object ? "map" : "sequence") +
                            ", expected a string");
        }
        // Reached at depth 1 only for an unknown key's value, since every array element has a slot
        // or is one too many. The matching close() brings the depth back.
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        // Only the end of the outer value triggers the completeness check below.
        if (depth_ != 0) return true;
        if (isObject_) {
            for (size_t i = 0; i < members_.size(); ++i) {
                // Reports the first absent member in list order, whatever order the body used.
                if (!seen_[i]) return fail("missing field `" + std::string(members_[i]) + "`");
            }
        } else if (elements_ < members_.size()) {
            return fail("invalid length " + std::to_string(elements_) + ", expected " + expected() +
                        " with " + std::to_string(members_.size()) +
                        (members_.size() == 1 ? " element" : " elements"));
        }
        return true;
    }

    std::string_view body_;
    std::string_view record_;
    const std::vector<std::string_view>& members_;
    const size_t& consumed_;
    // Sized to the member list up front, so a slot is always a valid index and the result has one
    // entry per member.
    std::vector<std::string> values_;
    std::vector<bool> seen_;
    std::optional<std::string> error_;
    int depth_ = 0;
    bool isObject_ = true;
    // The slot chosen by the last key at depth 1, used by the value that follows it.
    int pending_ = kUnknown;
    size_t elements_ = 0;
};

} // namespace

std::variant<std::vector<std::string>, DecodeError>
decodeStringRecord(std::string_view body, std::string_view recordName,
                   const std::vector<std::string_view>& members) {
    // The library would skip a byte-order mark; it is not white space, so the body is malformed.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") return DecodeError{"expected value at line 1 column 1"};
    size_t consumed = 0;
    RecordReader reader(body, recordName, members, consumed);
    CountingIterator first{body.data(), &consumed};
    CountingIterator last{body.data() + body.size(), nullptr};
    const bool ok =
        nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true);
    if (!ok || reader.error()) return DecodeError{reader.error().value_or("malformed body")};
    return reader.takeValues();
}

std::variant<PingParams, DecodeError> decodePingParams(std::string_view body) {
    // The braced list becomes a temporary vector that lives until the call returns, which covers
    // the reader's reference to it.
    auto r = decodeStringRecord(body, "PingParams", {"core_sha256"});
    if (auto* e = std::get_if<DecodeError>(&r)) return *e;
    auto& v = std::get<0>(r);
    return PingParams{std::move(v[0])};
}

std::variant<StartParams, DecodeError> decodeStartParams(std::string_view body) {
    // The order of names fixes both the indexes below and the array form: ["p","q"] gives path "p"
    // and arg "q". Changing it means changing both.
    auto r = decodeStringRecord(body, "StartParams", {"path", "arg"});
    if (auto* e = std::get_if<DecodeError>(&r)) return *e;
    auto& v = std::get<0>(r);
    return StartParams{std::move(v[0]), std::move(v[1])};
}

std::variant<StopParams, DecodeError> decodeStopParams(std::string_view body) {
    auto r = decodeStringRecord(body, "StopParams", {"session_id"});
    if (auto* e = std::get_if<DecodeError>(&r)) return *e;
    auto& v = std::get<0>(r);
    // Index 0 exists on success because one name was asked for. The string may still be empty, as
    // decoding checks only type and presence.
    return StopParams{std::move(v[0])};
}

} // namespace helper
