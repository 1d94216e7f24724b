#pragma once

// Typed record ids inside records: JSON as the plain 64-bit number, the text form in decimal, hashing by
// value. Every record header that holds an id includes this, so readers, writers and printers find these
// forms.

#include "base/snowflake.h"
#include "models/json_fwd.h"
#include "models/record.h"

#include <functional>
#include <string_view>

template <typename Tag> struct std::hash<qv::Id<Tag>> {
    size_t operator()(qv::Id<Tag> id) const noexcept { return std::hash<qint64>{}(id.value()); }
};

namespace qv {

namespace json {
template <typename T> struct Codec;
qint64 readIdValue(const Json& j, std::string_view key);
Json writeIdValue(qint64 value);

template <typename Tag> struct Codec<Id<Tag>> {
    static Json write(Id<Tag> v) { return writeIdValue(v.value()); }
    static Id<Tag> read(const Json& j, std::string_view key) { return Id<Tag>(readIdValue(j, key)); }
};
} // namespace json

namespace text {
template <typename T> struct Printer;
template <typename Tag> struct Printer<Id<Tag>> {
    static QString print(Id<Tag> v) { return v.toString(); }
};
} // namespace text

} // namespace qv
