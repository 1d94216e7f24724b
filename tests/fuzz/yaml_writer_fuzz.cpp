// The YAML writer against two readers, yaml-cpp typed by YAML 1.2's core schema and libyaml typed by YAML
// 1.1's types: a JSON value written as YAML reads back as the same value in both (texts stay texts, numbers
// stay numbers, keys are neither lost nor merged), whatever its texts and key lengths.

#include "fuzz_target.h"

#include "controller/yaml.h"

#include "controller/yaml_reader.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstring>

namespace {

using qv::Json;

// Pieces of texts that YAML readers treat specially, and characters a block or a key cannot carry.
constexpr const char* kYamlPieces[] = {"a",
                                       "Z",
                                       "0",
                                       "1",
                                       "9",
                                       " ",
                                       "\t",
                                       "\n",
                                       "\r",
                                       ":",
                                       "#",
                                       "-",
                                       "?",
                                       "'",
                                       "\"",
                                       "\\",
                                       "{",
                                       "}",
                                       "[",
                                       "]",
                                       ",",
                                       "&",
                                       "*",
                                       "!",
                                       "|",
                                       ">",
                                       "%",
                                       "@",
                                       "`",
                                       "~",
                                       "<<",
                                       ".",
                                       "_",
                                       "+",
                                       "e",
                                       "x",
                                       "y",
                                       "n",
                                       "yes",
                                       "No",
                                       "ON",
                                       "off",
                                       "true",
                                       "null",
                                       "0x",
                                       "0o",
                                       "0b",
                                       ".inf",
                                       ".NaN",
                                       "1:30",
                                       "---",
                                       "...",
                                       "\xE8\x87\xAA",
                                       "\xF0\x9F\x9B\xA1",
                                       "\xC2\x85",
                                       "\xE2\x80\xA8",
                                       "\xE2\x80\xA9",
                                       "\xC2\xA0",
                                       "\x01",
                                       "\x7F",
                                       "\x1B",
                                       "\xEF\xBB\xBF",
                                       "\xC2\x9B",
                                       "\xEF\xBF\xBE",
                                       "2001-12-14",
                                       " 21:59:43",
                                       "=",
                                       "-0x",
                                       "\x00"};

// Reads a JSON value out of the bytes, a step per byte; the bytes running out end every container.
class ValueReader {
public:
    // Borrows the bytes without copying them, so the buffer must outlive the reader.
    ValueReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    // Builds one value from the next bytes. Reads past the end give 0, and operation 0 is null, so
    // an empty input gives null instead of failing.
    Json value(int depth) {
        const uint8_t op = take();
        // The first seven cases hold only scalars. From depth 6 on the operation is taken modulo
        // 7, so no container can open there and the recursion ends. The byte 17 opens a list at
        // depth 0 (17 % 10 is 7) but gives an integer at depth 6 (17 % 7 is 3).
        switch (op % (depth >= 6 ? 7 : 10)) {
        case 0:
            return nullptr;
        case 1:
            return (take() & 1) != 0;
        case 2:
            // The byte is read as signed, so both signs occur, and it is widened to 64 bits before
            // the multiplication. The largest magnitude is 128 * 1000003 = 128000384.
            return static_cast<std::int64_t>(static_cast<std::int8_t>(take())) *
                   (take() % 4 == 0 ? 1 : 1000003);
        case 3: {
            std::uint64_t u = 0;
            for (int i = 0; i < 8; ++i)
                u = (u << 8) | take();
            // The top bit of the operation byte picks the type for the same eight bytes. Operation
            // 3 gives a signed integer; 0x85 (133, also case 3 below depth 6) gives an unsigned
            // one, which reaches values above the signed range.
            return op & 0x80 ? Json(u) : Json(static_cast<std::int64_t>(u));
        }
        // The eight bytes are taken as the bit pattern of a double, first byte highest, so tiny,
        // huge and negative zero values all occur.
        case 4: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | take();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            // JSON has no infinity or NaN, so such a pattern is replaced by its lowest byte, read
            // as signed and divided by 8. A lowest byte of 0x0C gives 1.5, and an eighth is exact
            // in binary.
            return std::isfinite(d) ? Json(d) : Json(static_cast<double>(static_cast<std::int8_t>(bits)) / 8);
        }
        case 5:
        case 6:
            return text();
        case 7: {
            Json list = Json::array();
            // At most four elements. The end check matters because take() goes on giving 0 after
            // the last byte, which would otherwise fill the list with nulls.
            for (uint8_t n = take() % 5; n > 0 && p_ != end_; --n)
                list.push_back(value(depth + 1));
            return list;
        }
        default: {
            Json map = Json::object();
            for (uint8_t n = take() % 5; n > 0 && p_ != end_; --n) {
                // The key is read in a statement of its own, so its bytes come before those of the
                // value. A key drawn twice overwrites the earlier value, so the map can end up
                // with fewer entries than were counted.
                std::string k = text();
                map[k] = value(depth + 1);
            }
            return map;
        }
        }
    }

private:
    // Callers need no length check: past the end this gives 0 and does not advance.
    uint8_t take() { return p_ == end_ ? 0 : *p_++; }

    // One byte steers the whole text: the low five bits are the number of pieces (0 to 31), the
    // top bit asks for a long text, and the two bits between add further repeats to it. 0x83 means
    // three pieces, repeated.
    std::string text() {
        const uint8_t length = take();
        std::string out;
        const size_t pieces = length & 0x1F;
        for (size_t i = 0; i < pieces && p_ != end_; ++i) {
            const uint8_t c = take();
            if (c < 0xC0) {
                const char* piece = kYamlPieces[c % std::size(kYamlPieces)];
                // A piece holding only a NUL looks empty as a C string, so the NUL is put in by
                // its length. Appending the pointer would add nothing.
                out += *piece ? std::string(piece) : std::string(1, '\0');
            } else {
                // Six bits of this byte and all of the next make a character from 0x20 to 0x401F.
                // The bytes 0xC0 0x65 give U+0085 and 0xE0 0x08 give U+2028, both line breaks in
                // YAML 1.1.
                appendUtf8(out, (static_cast<char32_t>(c & 0x3F) << 8 | take()) + 0x20);
            }
        }
        // Sometimes long: past the 1024 bytes of an implicit key.
        if (length & 0x80) {
            // An empty text becomes "k", since the next line divides by the length.
            const std::string piece = out.empty() ? std::string("k") : out;
            // A piece of 3 bytes is repeated 366 times, which makes 1098 bytes; the two middle
            // bits of the length byte add 0, 32, 64 or 96 more copies.
            const size_t times = 1100 / piece.size() + (length & 0x60);
            std::string longer;
            for (size_t i = 0; i < times; ++i)
                longer += piece;
            out = std::move(longer);
        }
        return out;
    }

    // Writes one to three bytes, which covers characters up to U+FFFF. Surrogates have no valid
    // UTF-8 form and become U+FFFD. For example, 0x2028 is written as E2 80 A8.
    static void appendUtf8(std::string& out, char32_t c) {
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The next unread byte. It moves only in take() and stops at end_.
    const uint8_t* p_;
    const uint8_t* end_;
};

// The value with a real beyond the double range (a JSON text may hold "1e400") as null, as its JSON text
// and the writer give it.
Json finiteForm(const Json& v) {
    // Scalars come back as they are and containers are rebuilt element by element, so a real at
    // any depth is covered.
    if (v.is_number_float() && !std::isfinite(v.get<double>())) return nullptr;
    if (!v.is_structured()) return v;
    Json out = v.is_object() ? Json::object() : Json::array();
    // key() may be asked of an object's iterator only; on an array's iterator it throws, hence the
    // branch inside the loop.
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (v.is_object())
            out[it.key()] = finiteForm(it.value());
        else
            out.push_back(finiteForm(it.value()));
    }
    return out;
}

} // namespace

QV_FUZZ_TARGET(yaml_writer, 8500, {"{\"",  "\":",  "\"a\"",   "[",       "]",    "{",    "}",
                                   ",",    "\\n",  "\\u0085", "\\u2028", "\\t",  "\\\"", "yes",
                                   "1:30", "0x1F", "1e3",     "null",    "true", "-1",   "\xE8\x87\xAA"}) {
    // A JSON text is taken as it stands (the seeds are readable); any other input builds a value.
    Json value;
    bool fromText = false;
    if (size > 0 && (data[0] == '{' || data[0] == '[')) {
        // With exceptions turned off a malformed text gives a discarded value, which must not
        // reach the writer. fromText then stays false and the same bytes build a value through
        // ValueReader instead.
        value = Json::parse(data, data + size, nullptr, false);
        fromText = !value.is_discarded();
    }
    if (!fromText) value = ValueReader(data, size).value(0);

    const std::string text = qv::yaml.encodeUtf8(value);
    Json back;
    try {
        back = qvtest::readYaml(text);
    } catch (const std::exception& e) {
        qvfuzz::fail(std::string("yaml-cpp does not read the text: ") + e.what() + "\n" + text);
    }
    // The comparison is with the finite form, because the writer gives null for a real that is not
    // finite.
    if (back != finiteForm(value))
        qvfuzz::fail("read back otherwise: " + back.dump() + "\nwritten:\n" + text + "from: " + value.dump());
    Json back11;
    try {
        back11 = qvtest::readYaml11(text);
    } catch (const std::exception& e) {
        qvfuzz::fail(std::string("a YAML 1.1 reader does not read the text as written: ") + e.what() + "\n" +
                     text);
    }
    // Comparing with the first reader's result is enough, since that has already been matched with
    // the value written.
    if (back11 != back)
        qvfuzz::fail("a YAML 1.1 reader reads otherwise: " + back11.dump() + "\nwritten:\n" + text);
    // The same value gives the same bytes (the configuration digest relies on it).
    qvfuzz::check(qv::yaml.encodeUtf8(back) == text, "the text of an equal value differs");
    return 0;
}
