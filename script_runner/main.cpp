// One evaluation of an override script. Standard input: the script's length in bytes, a line break, the
// script, then the configuration as JSON text. Arguments: the time limit in ms, the engine's memory limit and
// stack limit in bytes, and the deepest nesting of a result that is read. Standard output: a line naming the
// outcome ("ok", "failed", "notAnObject", "timeLimit", "memoryLimit"), then the result as JSON text or the
// reason.

#include <quickjs.h>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// AddressSanitizer as GCC and as clang announce it.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_RUNNER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_RUNNER_ASAN 1
#endif
#endif

namespace {

using RunnerClock = std::chrono::steady_clock;

struct RunnerDeadline {
    RunnerClock::time_point at;
    bool hit = false;
};

int runnerInterrupt(JSRuntime*, void* opaque) {
    auto* deadline = static_cast<RunnerDeadline*>(opaque);
    if (RunnerClock::now() < deadline->at) return 0;
    deadline->hit = true;
    return 1;
}

// The engine's allocator: its own accounting against the runtime's limit, as the default one keeps it, and a
// mark when an allocation is refused. At the limit the engine may have no room left for the error that says
// so, and the script then ends with a bare exception that only this mark tells apart.
struct RunnerHeap {
    bool refused = false;
    const JSMallocState* state = nullptr; // the engine's count of what it holds
};
constexpr size_t kAllocationOverhead = 8; // counted per block, as the engine's default allocator does

RunnerHeap& heapOf(JSMallocState* s) {
    return *static_cast<RunnerHeap*>(s->opaque);
}

void* heapMalloc(JSMallocState* s, size_t size) {
    heapOf(s).state = s;
    void* p = s->malloc_size + size > s->malloc_limit ? nullptr : std::malloc(size);
    if (!p) {
        heapOf(s).refused = true;
        return nullptr;
    }
    s->malloc_count++;
    s->malloc_size += malloc_usable_size(p) + kAllocationOverhead;
    return p;
}

void heapFree(JSMallocState* s, void* p) {
    if (!p) return;
    s->malloc_count--;
    s->malloc_size -= malloc_usable_size(p) + kAllocationOverhead;
    std::free(p);
}

void* heapRealloc(JSMallocState* s, void* p, size_t size) {
    heapOf(s).state = s;
    if (!p) return size == 0 ? nullptr : heapMalloc(s, size);
    const size_t old = malloc_usable_size(p);
    if (size == 0) {
        heapFree(s, p);
        return nullptr;
    }
    void* q = s->malloc_size + size - old > s->malloc_limit ? nullptr : std::realloc(p, size);
    if (!q) {
        heapOf(s).refused = true;
        return nullptr;
    }
    s->malloc_size += malloc_usable_size(q) - old;
    return q;
}

size_t heapUsableSize(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}

constexpr JSMallocFunctions kRunnerHeap = {heapMalloc, heapFree, heapRealloc, heapUsableSize};

void writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n <= 0) std::_Exit(3);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

[[noreturn]] void finish(const char* outcome, const char* text, size_t size) {
    writeAll(outcome, std::strlen(outcome));
    writeAll("\n", 1);
    writeAll(text, size);
    std::_Exit(0); // the engine's memory goes with the process
}

[[noreturn]] void finish(const char* outcome, const std::string& text) {
    finish(outcome, text.data(), text.size());
}

// JSON text of a result that is plain data, written in one walk straight into one buffer (UTF-8, as the
// engine's writer and its conversion give it), checking the nesting on the way: plain and ordinary arrays
// of strings, numbers, booleans, null and such objects, with the original prototypes, no accessor, no
// `toJSON` and no cycle. It runs nothing of the script, so it can give up at any point with no effect:
// then the engine's writer does the work, as for anything else. Empty objects are written by the engine's
// writer too, which tells a boxed primitive given another prototype from a plain object.
class PlainWriter {
public:
    // What the walk compares against, taken before the script ran.
    struct Builtins {
        JSValue objectProto = JS_UNDEFINED, arrayProto = JS_UNDEFINED, functionProto = JS_UNDEFINED;
        JSValue stringify = JS_UNDEFINED;
        JSClassID proxyClass = 0; // none found: every result goes to the engine's writer
        Builtins() = default;
        Builtins(JSContext* ctx, JSValueConst prelude, JSValueConst writer)
            : objectProto(JS_GetPropertyUint32(ctx, prelude, 2)),
              arrayProto(JS_GetPropertyUint32(ctx, prelude, 3)),
              functionProto(JS_GetPropertyUint32(ctx, prelude, 4)), stringify(JS_DupValue(ctx, writer)) {
            // A proxy's class is the one under which it has private data (its handler and target).
            const JSValue probe = JS_GetPropertyUint32(ctx, prelude, 5);
            for (JSClassID id = 1; id < 256 && proxyClass == 0; ++id) {
                if (JS_GetOpaque(probe, id)) proxyClass = id;
            }
            JS_FreeValue(ctx, probe);
        }
    };

    PlainWriter(JSContext* ctx, const Builtins& builtins, long maxDepth)
        : ctx_(ctx), b_(builtins), maxDepth_(maxDepth), toJSON_(JS_NewAtom(ctx, "toJSON")),
          length_(JS_NewAtom(ctx, "length")) {}
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;
    ~PlainWriter() {
        for (auto& [atom, text] : keys_)
            JS_FreeAtom(ctx_, atom);
        JS_FreeAtom(ctx_, toJSON_);
        JS_FreeAtom(ctx_, length_);
        js_free(ctx_, data_);
    }

    const char* data() const { return data_; }
    size_t size() const { return size_; }

    // Whether the value was written; false leaves it to the engine's writer.
    bool write(JSValueConst root) {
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

private:
    enum class Kind { skipped, written, refused };

    bool hasOwn(JSValueConst object, JSAtom atom) {
        return JS_GetOwnProperty(ctx_, nullptr, object, atom) != 0; // an exception counts as present
    }
    bool isProxy(JSValueConst v) const { return JS_GetOpaque(v, b_.proxyClass) != nullptr; }
    // Of an object that is no proxy, so that asking runs nothing.
    bool protoIs(JSValueConst object, JSValueConst proto) {
        const JSValue p = JS_GetPrototype(ctx_, object);
        const bool same = JS_VALUE_GET_TAG(p) == JS_VALUE_GET_TAG(proto) &&
                          (!JS_IsObject(p) || JS_VALUE_GET_PTR(p) == JS_VALUE_GET_PTR(proto));
        JS_FreeValue(ctx_, p);
        return same;
    }

    // What the engine's writer makes of a member's value: nothing (undefined, symbols, functions), a text,
    // or something for it alone (big numbers, a function with a `toJSON`).
    Kind kindOf(JSValueConst v) {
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
            return !isProxy(v) && protoIs(v, b_.functionProto) && !hasOwn(v, toJSON_) ? Kind::skipped
                                                                                      : Kind::refused;
        default:
            return Kind::refused;
        }
    }

    bool value(JSValueConst v) {
        switch (JS_VALUE_GET_TAG(v)) {
        case JS_TAG_STRING:
            return string(v);
        case JS_TAG_INT: {
            char digits[16];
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

    bool object(JSValueConst v) {
        if (static_cast<long>(path_.size()) >= maxDepth_ || isProxy(v)) return false;
        void* const self = JS_VALUE_GET_PTR(v);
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

    bool members(JSValueConst v, const JSPropertyEnum* names, uint32_t count) {
        if (count == 0) return engineWrite(v); // {} or a boxed primitive
        for (uint32_t i = 0; i < count; ++i) {
            // A String object's length; an own `toJSON` of any kind.
            if (names[i].atom == toJSON_ || (names[i].atom == length_ && !names[i].is_enumerable))
                return false;
        }
        if (!put("{", 1)) return false;
        bool first = true;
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
            if (kind == Kind::written)
                done = (first || put(",", 1)) && key(names[i].atom) && value(desc.value);
            first = first && kind != Kind::written;
            JS_FreeValue(ctx_, desc.value);
            if (!done) return false;
        }
        return put("}", 1);
    }

    bool array(JSValueConst v) {
        JSPropertyDescriptor desc;
        if (JS_GetOwnProperty(ctx_, &desc, v, length_) <= 0) return false;
        uint32_t length = 0;
        const bool counted = JS_ToUint32(ctx_, &length, desc.value) == 0;
        JS_FreeValue(ctx_, desc.value);
        if (!counted || !put("[", 1)) return false;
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
            if (done) done = kind == Kind::skipped ? put("null", 4) : value(desc.value);
            JS_FreeValue(ctx_, desc.value);
            if (!done) return false;
        }
        return put("]", 1);
    }

    // A member's name with its quotes and colon, made once for each name.
    bool key(JSAtom atom) {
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
            found = keys_.emplace(JS_DupAtom(ctx_, atom), std::move(quoted)).first;
        }
        return put(found->second.data(), found->second.size());
    }

    bool string(JSValueConst v) {
        size_t length = 0;
        const char* text = JS_ToCStringLen(ctx_, &length, v);
        if (!text) return false;
        const bool done = quote(text, length, [this](const char* s, size_t n) { return put(s, n); });
        JS_FreeCString(ctx_, text);
        return done;
    }

    // As the engine's writer quotes: the short escapes, other control characters and surrogates that pair
    // with nothing (three bytes from 0xED 0xA0 in the engine's UTF-8) as \u and four lower-case digits.
    template <class Put> static bool quote(const char* text, size_t length, Put&& put) {
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        if (!put("\"", 1)) return false;
        size_t run = 0;
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = s[i];
            if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) continue;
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

    bool engineText(JSValueConst v) {
        size_t length = 0;
        const char* text = JS_ToCStringLen(ctx_, &length, v);
        if (!text) return false;
        const bool done = put(text, length);
        JS_FreeCString(ctx_, text);
        return done;
    }

    bool engineWrite(JSValueConst v) {
        const JSValue text = JS_Call(ctx_, b_.stringify, JS_UNDEFINED, 1, &v);
        const bool done = JS_IsString(text) && engineText(text);
        JS_FreeValue(ctx_, text);
        return done;
    }

    // Into the buffer, which the engine's memory limit counts.
    bool put(const char* s, size_t n) {
        if (capacity_ - size_ < n) {
            const size_t grown = std::max(capacity_ * 2, size_ + n + 64 * 1024);
            char* more = static_cast<char*>(js_realloc(ctx_, data_, grown));
            if (!more) return false;
            data_ = more;
            capacity_ = grown;
        }
        std::memcpy(data_ + size_, s, n);
        size_ += n;
        return true;
    }

    JSContext* ctx_;
    const Builtins& b_;
    long maxDepth_;
    JSAtom toJSON_, length_;
    std::vector<void*> path_;
    std::unordered_map<JSAtom, std::string> keys_;
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

class Runner {
public:
    Runner(long timeMs, size_t memoryBytes, size_t stackBytes, long maxDepth)
        : timeMs_(timeMs), memoryBytes_(memoryBytes),
          maxDepth_(maxDepth), deadline_{RunnerClock::now() + std::chrono::milliseconds(timeMs)} {
        rt_ = JS_NewRuntime2(&kRunnerHeap, &heap_);
        if (!rt_) finish("memoryLimit", "the script engine could not start");
        JS_SetMemoryLimit(rt_, memoryBytes);
        JS_SetMaxStackSize(rt_, stackBytes);
        JS_SetInterruptHandler(rt_, runnerInterrupt, &deadline_);
        ctx_ = JS_NewContext(rt_);
        if (!ctx_) finish("memoryLimit", "the script engine could not start");
    }

    [[noreturn]] void run(const std::string& script, std::string_view config) {
        // Taken before the script runs, so that a script that replaces them cannot change how its result is
        // judged and written.
        static constexpr char kPrelude[] = R"JS((function () {
  const toString = Object.prototype.toString;
  globalThis.fetch = function fetch() {
    return Promise.reject(new TypeError("fetch is not available to override scripts"));
  };
  return [function (value) {
    return typeof value === "object" && value !== null && toString.call(value) === "[object Object]";
  }, JSON.stringify, Object.prototype, Array.prototype, Function.prototype, new Proxy({}, {})];
})())JS";
        const JSValue prelude =
            JS_Eval(ctx_, kPrelude, sizeof(kPrelude) - 1, "<prelude>", JS_EVAL_TYPE_GLOBAL);
        check(prelude, "failed");
        const JSValue isPlainObject = JS_GetPropertyUint32(ctx_, prelude, 0);
        const JSValue stringify = JS_GetPropertyUint32(ctx_, prelude, 1);
        plain_ = PlainWriter::Builtins(ctx_, prelude, stringify);

        const JSValue done = JS_Eval(ctx_, script.c_str(), script.size(), "script.js", JS_EVAL_TYPE_GLOBAL);
        check(done, "failed");
        // `main` as the script's own global code sees it: a function declaration, or a let/const binding.
        const JSValue main = JS_Eval(ctx_, "main", 4, "<main>", JS_EVAL_TYPE_GLOBAL);
        check(main, "failed");
        // Reading the configuration and writing the result make no garbage for the collector to find, but
        // would run it again and again as the heap grows; the script's own run keeps the engine's rule.
        collectGarbage(false);
        JSValue argument = JS_ParseJSON(ctx_, config.data(), config.size(), "<config>");
        check(argument, "failed");
        collectGarbage(true);
        const JSValue result = JS_Call(ctx_, main, JS_UNDEFINED, 1, &argument);
        check(result, "failed");

        JSValueConst candidate = result;
        const JSValue plain = JS_Call(ctx_, isPlainObject, JS_UNDEFINED, 1, &candidate);
        check(plain, "notAnObject");
        if (!JS_ToBool(ctx_, plain))
            finish("notAnObject",
                   "TypeError: main must return the configuration object, got " + describe(result));
        collectGarbage(false);
        // Plain data (the common case) is written in one walk; anything else as the engine's writer does it.
        {
            PlainWriter writer(ctx_, plain_, maxDepth_);
            if (writer.write(result)) finish("ok", writer.data(), writer.size());
        }
        heap_.refused = false; // a refusal of the walk's buffer is not the script's
        // Before the engine writes it: its JSON writer takes time that grows with the square of the depth.
        if (nestedDeeper(result))
            finish("notAnObject", "TypeError: the result of main is nested deeper than " +
                                      std::to_string(maxDepth_) + " levels");
        // Written inside the engine, so that the text counts against the engine's memory limit.
        const JSValue text = JS_Call(ctx_, stringify, JS_UNDEFINED, 1, &candidate);
        check(text, "notAnObject");
        if (!JS_IsString(text)) finish("notAnObject", "TypeError: the result of main has no JSON form");
        size_t length = 0;
        const char* written = JS_ToCStringLen(ctx_, &length, text);
        if (!written) finish("memoryLimit", "the script ran out of memory");
        finish("ok", written, length);
    }

private:
    // Off, or on again with the threshold the engine sets itself after a collection: half as much again as
    // it holds now.
    void collectGarbage(bool on) {
        const size_t held = heap_.state ? heap_.state->malloc_size : 0;
        JS_SetGCThreshold(rt_, on ? held + held / 2 : std::numeric_limits<size_t>::max());
    }

    void check(JSValueConst v, const char* outcome) {
        if (!JS_IsException(v)) return;
        const JSValue exception = JS_GetException(ctx_);
        if (deadline_.hit)
            finish("timeLimit",
                   "the script ran longer than " + std::to_string(timeMs_) + " ms and was stopped");
        // Out of memory: the engine's error, or, when it had no room to make one, a bare exception after a
        // refused allocation.
        if (heap_.refused && !JS_IsError(ctx_, exception))
            finish("memoryLimit", "the script needed more than " +
                                      std::to_string(memoryBytes_ / (1024 * 1024)) +
                                      " MB of memory and was stopped");
        std::string message = toText(exception);
        if (message == "InternalError: out of memory")
            finish("memoryLimit", "the script needed more than " +
                                      std::to_string(memoryBytes_ / (1024 * 1024)) +
                                      " MB of memory and was stopped");
        if (JS_IsError(ctx_, exception)) {
            const JSValue stack = JS_GetPropertyStr(ctx_, exception, "stack");
            std::string trace = JS_IsString(stack) ? toText(stack) : std::string();
            while (!trace.empty() && trace.back() == '\n')
                trace.pop_back();
            if (!trace.empty()) message += "\n" + trace;
        }
        finish(outcome, message);
    }

    std::string toText(JSValueConst v) {
        size_t length = 0;
        const char* s = JS_ToCStringLen(ctx_, &length, v);
        if (!s) {
            if (deadline_.hit) finish("timeLimit", "the script was stopped");
            finish("memoryLimit", "the script ran out of memory");
        }
        return std::string(s, length);
    }

    // Whether the value nests deeper than maxDepth_ (objects and arrays, counted as its JSON text would be).
    // The walk follows own enumerable data properties, calling no getter, and finishes each object once, so
    // it costs as much as the objects and properties it meets; an object met again on the path is a cycle,
    // which the writer reports. Objects whose height is known stay referenced until the end, so that no new
    // object takes the address of one already measured.
    bool nestedDeeper(JSValueConst root) {
        struct Frame {
            JSValue object;
            JSPropertyEnum* names;
            uint32_t count;
            uint32_t next;
            long tallest; // the greatest height among the children seen
        };
        std::vector<Frame> path;
        std::vector<JSValue> measured;
        std::unordered_map<void*, long> heights; // -1 while on the path
        bool deeper = false, failed = false;
        const auto enter = [&](JSValue object) {
            JSPropertyEnum* names = nullptr;
            uint32_t count = 0;
            if (JS_GetOwnPropertyNames(ctx_, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) <
                0) {
                JS_FreeValue(ctx_, object);
                failed = true;
                return;
            }
            heights[JS_VALUE_GET_PTR(object)] = -1;
            path.push_back({object, names, count, 0, 0});
        };
        const auto freeNames = [&](Frame& f) {
            for (uint32_t i = 0; i < f.count; ++i)
                JS_FreeAtom(ctx_, f.names[i].atom);
            js_free(ctx_, f.names);
        };
        enter(JS_DupValue(ctx_, root));
        while (!path.empty() && !failed && !deeper) {
            Frame& f = path.back();
            if (static_cast<long>(path.size()) > maxDepth_) {
                deeper = true;
                break;
            }
            if (f.next == f.count) {
                const long height = f.tallest + 1;
                heights[JS_VALUE_GET_PTR(f.object)] = height;
                measured.push_back(f.object);
                freeNames(f);
                path.pop_back();
                if (!path.empty()) path.back().tallest = std::max(path.back().tallest, height);
                continue;
            }
            JSPropertyDescriptor desc;
            const int found = JS_GetOwnProperty(ctx_, &desc, f.object, f.names[f.next++].atom);
            if (found < 0) {
                failed = true;
                break;
            }
            if (found == 0) continue;
            JS_FreeValue(ctx_, desc.getter);
            JS_FreeValue(ctx_, desc.setter);
            const JSValue value = desc.value;
            if (!JS_IsObject(value) || JS_IsFunction(ctx_, value)) {
                JS_FreeValue(ctx_, value);
                continue;
            }
            const auto known = heights.find(JS_VALUE_GET_PTR(value));
            if (known != heights.end()) {
                if (known->second >= 0) {
                    f.tallest = std::max(f.tallest, known->second);
                    deeper = static_cast<long>(path.size()) + known->second > maxDepth_;
                }
                JS_FreeValue(ctx_, value);
                continue;
            }
            enter(value);
        }
        for (Frame& f : path) {
            freeNames(f);
            JS_FreeValue(ctx_, f.object);
        }
        for (JSValue v : measured)
            JS_FreeValue(ctx_, v);
        if (failed) check(JS_EXCEPTION, "notAnObject");
        return deeper;
    }

    std::string describe(JSValueConst v) {
        if (JS_IsUndefined(v)) return "undefined";
        if (JS_IsNull(v)) return "null";
        if (JS_IsArray(ctx_, v) > 0) return "an array";
        if (JS_IsFunction(ctx_, v)) return "a function";
        if (JS_IsString(v)) return "a string";
        if (JS_IsNumber(v)) return "a number";
        if (JS_IsBool(v)) return "a boolean";
        return "an object of another kind";
    }

    long timeMs_;
    size_t memoryBytes_;
    long maxDepth_;
    PlainWriter::Builtins plain_;
    RunnerDeadline deadline_;
    RunnerHeap heap_;
    JSRuntime* rt_ = nullptr;
    JSContext* ctx_ = nullptr;
};

void limitProcess(long timeMs, size_t memoryBytes) {
    // CPU time backs up the client's kill at the deadline; whole seconds, rounded up, and one more.
    const rlim_t cpu = static_cast<rlim_t>((timeMs + 999) / 1000 + 1);
    const rlimit cpuLimit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpuLimit);
#if !defined(QUORVEL_RUNNER_ASAN)
    // The engine's own limit, the input and its copies, and room for the program itself. AddressSanitizer
    // reserves terabytes of address space, so its build is bounded by its RSS limit instead.
    const rlim_t space = static_cast<rlim_t>(memoryBytes) * 3 + 256u * 1024 * 1024;
    const rlimit spaceLimit{space, space};
    setrlimit(RLIMIT_AS, &spaceLimit);
#else
    (void)memoryBytes;
#endif
}

// The standard input, read to its end straight into one block, grown in place where the allocator can, and
// followed by a NUL, as the engine's readers want.
struct Input {
    char* data = nullptr;
    size_t size = 0;
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { std::free(data); }

    bool read() {
        size_t capacity = 0;
        for (;;) {
            if (capacity - size < 65536 + 1) {
                capacity = std::max<size_t>(capacity * 2, 256 * 1024);
                char* grown = static_cast<char*>(std::realloc(data, capacity));
                if (!grown) return false;
                data = grown;
            }
            const ssize_t n = ::read(STDIN_FILENO, data + size, capacity - size - 1);
            if (n > 0) {
                size += static_cast<size_t>(n);
            } else if (n == 0) {
                data[size] = '\0';
                return true;
            } else if (errno != EINTR) {
                return false;
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const long timeMs = std::strtol(argv[1], nullptr, 10);
    const size_t memoryBytes = std::strtoull(argv[2], nullptr, 10);
    const size_t stackBytes = std::strtoull(argv[3], nullptr, 10);
    const long maxDepth = std::strtol(argv[4], nullptr, 10);
    if (timeMs <= 0 || memoryBytes == 0 || stackBytes == 0 || maxDepth <= 0) return 2;
    limitProcess(timeMs, memoryBytes);

    Input input;
    if (!input.read()) return 3;
    const std::string_view all(input.data, input.size);
    const size_t lineEnd = all.find('\n');
    if (lineEnd == std::string_view::npos) return 2;
    const size_t scriptBytes = std::strtoull(input.data, nullptr, 10);
    if (scriptBytes > all.size() - lineEnd - 1) return 2;
    // The engine reads each text up to a terminating NUL: the script gets its own copy, the configuration is
    // the rest of the input, which ends in one.
    const std::string script(all.substr(lineEnd + 1, scriptBytes));
    const std::string_view config = all.substr(lineEnd + 1 + scriptBytes);

    // The engine runs on a thread with a stack far above its own limit: JSON.stringify's recursion over a
    // deeply nested result is not bounded by that limit.
    struct Job {
        long timeMs;
        size_t memoryBytes, stackBytes;
        long maxDepth;
        const std::string* script;
        const std::string_view* config;
    } job{timeMs, memoryBytes, stackBytes, maxDepth, &script, &config};
    auto body = [](void* opaque) -> void* {
        const Job& j = *static_cast<Job*>(opaque);
        try {
            Runner runner(j.timeMs, j.memoryBytes, j.stackBytes, j.maxDepth);
            runner.run(*j.script, *j.config);
        } catch (const std::bad_alloc&) {
            finish("memoryLimit", "the script needed more memory than this process may have and was stopped");
        }
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64u * 1024 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, body, &job) != 0)
        finish("memoryLimit", "the script engine could not start");
    pthread_join(thread, nullptr);
    return 3;
}
