// One evaluation of an override script. Standard input: the script's length in bytes, a line break, the
// script, then the configuration as JSON text. Arguments: the time limit in ms, the engine's memory limit and
// stack limit in bytes, and the deepest nesting of a result that is read. Standard output: the line "started"
// once the job is read (the script's time runs from there, however long this process took to start), a line
// naming the outcome ("ok", "failed", "notAnObject", "timeLimit", "memoryLimit"), then the result as JSON
// text or the reason.

#include "plain_writer.h"
#include "runner_heap.h"

#include <quickjs.h>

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

using runner::kRunnerHeap;
using runner::PlainWriter;
using runner::RunnerHeap;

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
        writeAll("started\n", 8);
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
