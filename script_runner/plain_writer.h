#pragma once

// JSON text of a result that is plain data, written in one walk straight into one buffer (UTF-8, as the
// engine's writer and its conversion give it), checking the nesting on the way: plain and ordinary arrays
// of strings, numbers, booleans, null and such objects, with the original prototypes, no accessor, no
// `toJSON` and no cycle. It runs nothing of the script, so it can give up at any point with no effect:
// then the engine's writer does the work, as for anything else. Empty objects are written by the engine's
// writer too, which tells a boxed primitive given another prototype from a plain object.

#include <quickjs.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace runner {

class PlainWriter {
public:
    // What the walk compares against, taken before the script ran.
    struct Builtins {
        JSValue objectProto = JS_UNDEFINED, arrayProto = JS_UNDEFINED, functionProto = JS_UNDEFINED;
        JSValue stringify = JS_UNDEFINED;
        JSClassID proxyClass = 0; // none found: every result goes to the engine's writer
        Builtins() = default;
        Builtins(JSContext* ctx, JSValueConst prelude, JSValueConst writer);
    };

    PlainWriter(JSContext* ctx, const Builtins& builtins, long maxDepth);
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;
    ~PlainWriter();

    const char* data() const { return data_; }
    size_t size() const { return size_; }

    // Whether the value was written; false leaves it to the engine's writer.
    bool write(JSValueConst root);

private:
    enum class Kind { skipped, written, refused };
    bool hasOwn(JSValueConst object, JSAtom atom);
    bool isProxy(JSValueConst v) const { return JS_GetOpaque(v, b_.proxyClass) != nullptr; }
    bool protoIs(JSValueConst object, JSValueConst proto);
    Kind kindOf(JSValueConst v);
    bool value(JSValueConst v);
    bool object(JSValueConst v);
    bool members(JSValueConst v, const JSPropertyEnum* names, uint32_t count);
    bool array(JSValueConst v);
    bool key(JSAtom atom);
    bool string(JSValueConst v);
    template <class Put> static bool quote(const char* text, size_t length, Put&& put);
    bool engineText(JSValueConst v);
    bool engineWrite(JSValueConst v);
    bool put(const char* s, size_t n);

    JSContext* ctx_;
    const Builtins& b_;
    long maxDepth_;
    JSAtom toJSON_, length_;
    std::vector<void*> path_;
    std::unordered_map<JSAtom, std::string> keys_;
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

} // namespace runner
