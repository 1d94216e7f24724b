/*
 * Turns a JavaScript value into JSON text by a recursive descent that either completes or reports
 * false, leaving the caller to discard the partial buffer. The entry point first checks the
 * built-in prototypes. The descent then goes from value to object, and from there to members or
 * array elements, which come back to value for what they hold. Text of each kind ends in one
 * append routine that grows a shared buffer. A stack of the objects being written serves both the
 * depth limit and cycle detection, and a cache keeps member names already quoted.
 */
#include "plain_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace runner {

// The indices follow the order of the array that the prelude returns: 2, 3 and 4 are the
// prototypes, 5 is the sample proxy. The references taken here are not released by this struct. It
// is copied as plain values, so a destructor that freed them would release them once per copy.
PlainWriter::Builtins::Builtins(JSContext* ctx, JSValueConst prelude, JSValueConst writer)
    : objectProto(JS_GetPropertyUint32(ctx, prelude, 2)), arrayProto(JS_GetPropertyUint32(ctx, prelude, 3)),
      functionProto(JS_GetPropertyUint32(ctx, prelude, 4)), stringify(JS_DupValue(ctx, writer)) {
    // A proxy's class is the one under which it has private data (its handler and target).
    const JSValue probe = JS_GetPropertyUint32(ctx, prelude, 5);
    // JS_GetOpaque gives null unless the class id matches the object's, so the first id with a
    // non-null answer is the proxy class. Id 0 stays free to mean that none was found.
    for (JSClassID id = 1; id < 256 && proxyClass == 0; ++id) {
        if (JS_GetOpaque(probe, id)) proxyClass = id;
    }
    JS_FreeValue(ctx, probe);
}

// The builtins are kept by reference and must outlive the writer. Both names are interned once, so
// that later comparisons with a property's atom are plain integer comparisons.
PlainWriter::PlainWriter(JSContext* ctx, const Builtins& builtins, long maxDepth)
    : ctx_(ctx), b_(builtins), maxDepth_(maxDepth), toJSON_(JS_NewAtom(ctx, "toJSON")),
      length_(JS_NewAtom(ctx, "length")) {}

PlainWriter::~PlainWriter() {
    // Each cached key holds its own atom reference, taken in key().
    for (auto& [atom, text] : keys_)
        JS_FreeAtom(ctx_, atom);
    JS_FreeAtom(ctx_, toJSON_);
    JS_FreeAtom(ctx_, length_);
    // After a refused walk this gives the partial text back to the engine's memory limit before
    // the engine's writer starts.
    js_free(ctx_, data_);
}

bool PlainWriter::write(JSValueConst root) {
    // Without a known proxy class isProxy() could not recognise one, and the lookups further down
    // could then run a proxy's traps.
    if (b_.proxyClass == 0 || !JS_IsObject(b_.objectProto)) return false;
    // What every object of the walk inherits must bring no `toJSON` and lead where it should.
    if (hasOwn(b_.objectProto, toJSON_) || hasOwn(b_.arrayProto, toJSON_) ||
        hasOwn(b_.functionProto, toJSON_) || !protoIs(b_.objectProto, JS_NULL) ||
        !protoIs(b_.arrayProto, b_.objectProto) || !protoIs(b_.functionProto, b_.objectProto))
        return false;
    const bool done = value(root);
    if (!done) {
        // An exception of the walk (out of memory) is the engine writer's to raise again.
        JS_FreeValue(ctx_, JS_GetException(ctx_));
    }
    return done;
}

bool PlainWriter::hasOwn(JSValueConst object, JSAtom atom) {
    return JS_GetOwnProperty(ctx_, nullptr, object, atom) != 0; // an exception counts as present
}

// Of an object that is no proxy, so that asking runs nothing.
bool PlainWriter::protoIs(JSValueConst object, JSValueConst proto) {
    const JSValue p = JS_GetPrototype(ctx_, object);
    // Tags are compared first, since only objects carry a pointer to compare. Two nulls match by
    // tag alone, which is how the end of a prototype chain is tested.
    const bool same = JS_VALUE_GET_TAG(p) == JS_VALUE_GET_TAG(proto) &&
                      (!JS_IsObject(p) || JS_VALUE_GET_PTR(p) == JS_VALUE_GET_PTR(proto));
    JS_FreeValue(ctx_, p);
    return same;
}

// What the engine's writer makes of a member's value: nothing (undefined, symbols, functions), a text,
// or something for it alone (big numbers, a function with a `toJSON`).
PlainWriter::Kind PlainWriter::kindOf(JSValueConst v) {
    switch (JS_VALUE_GET_TAG(v)) {
    case JS_TAG_UNDEFINED:
    case JS_TAG_SYMBOL:
        return Kind::skipped;
    case JS_TAG_STRING:
    case JS_TAG_INT:
    case JS_TAG_FLOAT64:
    case JS_TAG_BOOL:
    case JS_TAG_NULL:
        return Kind::written;
    case JS_TAG_OBJECT:
        if (!JS_IsFunction(ctx_, v)) return Kind::written;
        // The proxy test has to come first: asking a proxy for its prototype or properties would
        // call its handler.
        return !isProxy(v) && protoIs(v, b_.functionProto) && !hasOwn(v, toJSON_) ? Kind::skipped
                                                                                  : Kind::refused;
    default:
        return Kind::refused;
    }
}

bool PlainWriter::value(JSValueConst v) {
    switch (JS_VALUE_GET_TAG(v)) {
    case JS_TAG_STRING:
        return string(v);
    case JS_TAG_INT: {
        char digits[16];
        // The longest case, -2147483648, takes 11 characters and a NUL, which fits in 16.
        const int n = std::snprintf(digits, sizeof digits, "%d", JS_VALUE_GET_INT(v));
        return put(digits, static_cast<size_t>(n));
    }
    case JS_TAG_FLOAT64:
        if (!std::isfinite(JS_VALUE_GET_FLOAT64(v))) return put("null", 4);
        return engineText(v); // the engine's own shortest form
    case JS_TAG_BOOL:
        return JS_VALUE_GET_BOOL(v) ? put("true", 4) : put("false", 5);
    case JS_TAG_NULL:
        return put("null", 4);
    case JS_TAG_OBJECT:
        return object(v);
    default:
        return false;
    }
}

bool PlainWriter::object(JSValueConst v) {
    // With a limit of 2, the root enters at path size 0 and its child at 1, while a grandchild
    // finds size 2 and is refused. The proxy test precedes JS_IsArray, which looks through a proxy
    // to its target.
    if (static_cast<long>(path_.size()) >= maxDepth_ || isProxy(v)) return false;
    void* const self = JS_VALUE_GET_PTR(v);
    // Only ancestors are on the path, so an object shared by two siblings is written twice, as
    // JSON requires. The bare addresses stay valid because the caller holds a reference to each
    // object until its value has been written.
    if (std::find(path_.begin(), path_.end(), self) != path_.end()) return false; // a cycle
    if (JS_IsArray(ctx_, v) > 0) {
        if (!protoIs(v, b_.arrayProto) || hasOwn(v, toJSON_)) return false;
        path_.push_back(self);
        const bool done = array(v);
        path_.pop_back();
        return done;
    }
    if (!protoIs(v, b_.objectProto) && !protoIs(v, JS_NULL)) return false;
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    // Non-enumerable names are listed too, with a flag for each, so that members() can notice a
    // hidden `toJSON` or `length`. Symbol keys are left out, having no place in JSON.
    if (JS_GetOwnPropertyNames(ctx_, &names, &count, v, JS_GPN_STRING_MASK | JS_GPN_SET_ENUM) < 0)
        return false;
    path_.push_back(self);
    const bool done = members(v, names, count);
    path_.pop_back();
    for (uint32_t i = 0; i < count; ++i)
        JS_FreeAtom(ctx_, names[i].atom);
    js_free(ctx_, names);
    return done;
}

bool PlainWriter::members(JSValueConst v, const JSPropertyEnum* names, uint32_t count) {
    if (count == 0) return engineWrite(v); // {} or a boxed primitive
    for (uint32_t i = 0; i < count; ++i) {
        // A String object's length; an own `toJSON` of any kind.
        if (names[i].atom == toJSON_ || (names[i].atom == length_ && !names[i].is_enumerable)) return false;
    }
    if (!put("{", 1)) return false;
    bool first = true;
    // For {a: undefined, b: 1, c: 2}, a is skipped and leaves first set, b is written without a
    // comma, and c gets one: {"b":1,"c":2}.
    for (uint32_t i = 0; i < count; ++i) {
        if (!names[i].is_enumerable) continue;
        JSPropertyDescriptor desc;
        const int found = JS_GetOwnProperty(ctx_, &desc, v, names[i].atom);
        if (found < 0) return false;
        if (found == 0) continue;
        const bool accessor = (desc.flags & JS_PROP_GETSET) != 0;
        JS_FreeValue(ctx_, desc.getter);
        JS_FreeValue(ctx_, desc.setter);
        const Kind kind = accessor ? Kind::refused : kindOf(desc.value);
        bool done = kind == Kind::skipped;
        if (kind == Kind::written) done = (first || put(",", 1)) && key(names[i].atom) && value(desc.value);
        first = first && kind != Kind::written;
        // Released before the result is tested, so that a refusal does not leak the value.
        JS_FreeValue(ctx_, desc.value);
        if (!done) return false;
    }
    return put("}", 1);
}

bool PlainWriter::array(JSValueConst v) {
    JSPropertyDescriptor desc;
    if (JS_GetOwnProperty(ctx_, &desc, v, length_) <= 0) return false;
    uint32_t length = 0;
    const bool counted = JS_ToUint32(ctx_, &length, desc.value) == 0;
    JS_FreeValue(ctx_, desc.value);
    if (!counted || !put("[", 1)) return false;
    // A huge sparse array costs little, because the first missing index ends the walk.
    for (uint32_t i = 0; i < length; ++i) {
        const JSAtom at = JS_NewAtomUInt32(ctx_, i);
        const int found = JS_GetOwnProperty(ctx_, &desc, v, at);
        JS_FreeAtom(ctx_, at);
        if (found <= 0) return false; // a hole reads through the prototypes
        const bool accessor = (desc.flags & JS_PROP_GETSET) != 0;
        JS_FreeValue(ctx_, desc.getter);
        JS_FreeValue(ctx_, desc.setter);
        const Kind kind = accessor ? Kind::refused : kindOf(desc.value);
        bool done = kind != Kind::refused && (i == 0 || put(",", 1));
        // A skipped value still holds its position here, unlike in an object: [undefined, 1]
        // becomes [null,1].
        if (done) done = kind == Kind::skipped ? put("null", 4) : value(desc.value);
        JS_FreeValue(ctx_, desc.value);
        if (!done) return false;
    }
    return put("]", 1);
}

// A member's name with its quotes and colon, made once for each name.
bool PlainWriter::key(JSAtom atom) {
    auto found = keys_.find(atom);
    if (found == keys_.end()) {
        const JSValue name = JS_AtomToString(ctx_, atom);
        size_t length = 0;
        const char* text = JS_IsException(name) ? nullptr : JS_ToCStringLen(ctx_, &length, name);
        JS_FreeValue(ctx_, name);
        if (!text) return false;
        std::string quoted;
        quote(text, length, [&](const char* s, size_t n) {
            quoted.append(s, n);
            return true;
        });
        JS_FreeCString(ctx_, text);
        quoted += ':';
        // The duplicated atom keeps its number from being reused for another name while the cache
        // maps it to this text.
        found = keys_.emplace(JS_DupAtom(ctx_, atom), std::move(quoted)).first;
    }
    return put(found->second.data(), found->second.size());
}

bool PlainWriter::string(JSValueConst v) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx_, &length, v);
    if (!text) return false;
    const bool done = quote(text, length, [this](const char* s, size_t n) { return put(s, n); });
    JS_FreeCString(ctx_, text);
    return done;
}

// As the engine's writer quotes: the short escapes, other control characters and surrogates that pair
// with nothing (three bytes from 0xED 0xA0 in the engine's UTF-8) as \u and four lower-case digits.
template <class Put> bool PlainWriter::quote(const char* text, size_t length, Put&& put) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (!put("\"", 1)) return false;
    // Start of the bytes not yet emitted. Ordinary bytes only extend the run, which is copied in
    // one piece when an escape or the end is reached.
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = s[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) continue;
        // 0xED followed by a byte below 0xA0 starts an ordinary character (U+D000 to U+D7FF) and
        // stays in the run.
        if (c == 0xED && (i + 2 >= length || s[i + 1] < 0xA0)) continue;
        if (!put(text + run, i - run)) return false;
        char escaped[8] = {'\\', 0, 0, 0, 0, 0, 0, 0};
        size_t n = 2;
        switch (c) {
        case '"':
            escaped[1] = '"';
            break;
        case '\\':
            escaped[1] = '\\';
            break;
        case '\b':
            escaped[1] = 'b';
            break;
        case '\f':
            escaped[1] = 'f';
            break;
        case '\n':
            escaped[1] = 'n';
            break;
        case '\r':
            escaped[1] = 'r';
            break;
        case '\t':
            escaped[1] = 't';
            break;
        case 0xED: {
            const unsigned unit = 0xD000u | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = static_cast<size_t>(std::snprintf(escaped, sizeof escaped, "\\u%04x", unit));
            i += 2;
            break;
        }
        default:
            n = static_cast<size_t>(std::snprintf(escaped, sizeof escaped, "\\u%04x", c));
        }
        if (!put(escaped, n)) return false;
        run = i + 1;
    }
    return put(text + run, length - run) && put("\"", 1);
}

// Appends without quoting, so it suits only values whose string form is already JSON: finite
// numbers and the output of stringify.
bool PlainWriter::engineText(JSValueConst v) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx_, &length, v);
    if (!text) return false;
    const bool done = put(text, length);
    JS_FreeCString(ctx_, text);
    return done;
}

bool PlainWriter::engineWrite(JSValueConst v) {
    const JSValue text = JS_Call(ctx_, b_.stringify, JS_UNDEFINED, 1, &v);
    // An exception or an undefined result is not a string, and so becomes a refusal.
    const bool done = JS_IsString(text) && engineText(text);
    JS_FreeValue(ctx_, text);
    return done;
}

// Into the buffer, which the engine's memory limit counts.
bool PlainWriter::put(const char* s, size_t n) {
    // Written as a subtraction, which cannot wrap because size_ does not exceed capacity_. Growth
    // at least doubles the block, keeping the total copying proportional to the text; the first
    // request for 1 byte reserves 65537.
    if (capacity_ - size_ < n) {
        const size_t grown = std::max(capacity_ * 2, size_ + n + 64 * 1024);
        char* more = static_cast<char*>(js_realloc(ctx_, data_, grown));
        // A failed js_realloc leaves the old block in data_, which the destructor still frees.
        if (!more) return false;
        data_ = more;
        capacity_ = grown;
    }
    std::memcpy(data_ + size_, s, n);
    size_ += n;
    return true;
}

} // namespace runner
