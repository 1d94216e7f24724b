#include "common/javascript.h"

#include "common/completion.h"
#include "common/compute_worker.h"

#include <nlohmann/json.hpp>
#include <quickjs.h>

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qv {

void ensureProxyProviders(Json& config) {
    if (!config.is_object()) return;
    auto it = config.find("proxy-providers");
    if (it == config.end() || it->is_null()) config["proxy-providers"] = Json::object();
}

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Deadline {
    SteadyClock::time_point at;
    bool hit = false;
};

int interruptHandler(JSRuntime*, void* opaque) {
    auto* deadline = static_cast<Deadline*>(opaque);
    if (SteadyClock::now() < deadline->at) return 0;
    deadline->hit = true;
    return 1;
}

// The runtime and its one context; declared before any Value so that it is released last.
class Engine {
public:
    Engine(const ScriptLimits& limits, Deadline* deadline) : rt_(JS_NewRuntime()) {
        if (!rt_) throw ScriptError(ScriptError::Kind::memoryLimit, "the script engine could not start");
        JS_SetMemoryLimit(rt_, limits.memoryBytes);
        JS_SetMaxStackSize(rt_, limits.stackBytes);
        JS_SetInterruptHandler(rt_, interruptHandler, deadline);
        ctx_ = JS_NewContext(rt_);
        if (!ctx_) {
            JS_FreeRuntime(rt_);
            throw ScriptError(ScriptError::Kind::memoryLimit, "the script engine could not start");
        }
    }
    ~Engine() {
        JS_FreeContext(ctx_);
        JS_FreeRuntime(rt_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    JSContext* ctx() const { return ctx_; }

private:
    JSRuntime* rt_;
    JSContext* ctx_ = nullptr;
};

class Value {
public:
    Value(JSContext* ctx, JSValue v) : ctx_(ctx), v_(v) {}
    ~Value() { JS_FreeValue(ctx_, v_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    JSValueConst get() const { return v_; }
    bool isException() const { return JS_IsException(v_); }

private:
    JSContext* ctx_;
    JSValue v_;
};

class Evaluation {
public:
    explicit Evaluation(const ScriptLimits& limits)
        : limits_(limits), deadline_{SteadyClock::now() + limits.time}, engine_(limits, &deadline_) {}

    Json run(const QString& script, Json config) {
        JSContext* ctx = engine_.ctx();
        // Taken before the script runs, so that a script that replaces them cannot change how its result is
        // judged and read.
        static constexpr char kPrelude[] = R"JS((function () {
  const toString = Object.prototype.toString;
  globalThis.fetch = function fetch() {
    return Promise.reject(new TypeError("fetch is not available to override scripts"));
  };
  return [function (value) {
    return typeof value === "object" && value !== null && toString.call(value) === "[object Object]";
  }, Object.prototype, JSON.stringify];
})())JS";
        Value prelude(ctx, JS_Eval(ctx, kPrelude, sizeof(kPrelude) - 1, "<prelude>", JS_EVAL_TYPE_GLOBAL));
        check(prelude, ScriptError::Kind::failed);
        Value isPlainObject(ctx, JS_GetPropertyUint32(ctx, prelude.get(), 0));
        Value objectPrototype(ctx, JS_GetPropertyUint32(ctx, prelude.get(), 1));
        Value stringify(ctx, JS_GetPropertyUint32(ctx, prelude.get(), 2));
        objectPrototype_ = JS_VALUE_GET_PTR(objectPrototype.get());
        stringify_ = stringify.get();

        const QByteArray source = script.toUtf8();
        Value done(ctx, JS_Eval(ctx, source.constData(), static_cast<size_t>(source.size()), "script.js",
                                JS_EVAL_TYPE_GLOBAL));
        check(done, ScriptError::Kind::failed);
        // `main` as the script's own global code sees it: a function declaration, or a let/const binding.
        Value main(ctx, JS_Eval(ctx, "main", 4, "<main>", JS_EVAL_TYPE_GLOBAL));
        check(main, ScriptError::Kind::failed);
        Value argument(ctx, toJs(config));
        check(argument, ScriptError::Kind::failed);
        config = Json(); // the engine holds its own copy now

        JSValueConst arg = argument.get();
        Value result(ctx, JS_Call(ctx, main.get(), JS_UNDEFINED, 1, &arg));
        check(result, ScriptError::Kind::failed);

        JSValueConst candidate = result.get();
        Value plain(ctx, JS_Call(ctx, isPlainObject.get(), JS_UNDEFINED, 1, &candidate));
        check(plain, ScriptError::Kind::notAnObject);
        if (!JS_ToBool(ctx, plain.get()))
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: main must return the configuration object, got " +
                                  describe(candidate));
        Json out;
        if (!fromJs(candidate, out, 0, true) || !out.is_object())
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: the result of main cannot be read as a configuration");
        return out;
    }

private:
    // ---- Host values into the engine, as JSON.parse of their JSON text would give them ----------------

    JSValue toJs(const Json& j) {
        JSContext* ctx = engine_.ctx();
        switch (j.type()) {
        case Json::value_t::null:
            return JS_NULL;
        case Json::value_t::boolean:
            return JS_NewBool(ctx, j.get<bool>());
        case Json::value_t::number_integer:
            return JS_NewInt64(ctx, j.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return JS_NewFloat64(ctx, static_cast<double>(j.get<std::uint64_t>()));
        case Json::value_t::number_float:
            return JS_NewFloat64(ctx, j.get<double>());
        case Json::value_t::string: {
            const auto& s = j.get_ref<const std::string&>();
            return JS_NewStringLen(ctx, s.data(), s.size());
        }
        case Json::value_t::array: {
            JSValue array = JS_NewArray(ctx);
            if (JS_IsException(array)) return array;
            uint32_t i = 0;
            for (const auto& item : j) {
                JSValue v = toJs(item);
                if (JS_IsException(v) ||
                    JS_DefinePropertyValueUint32(ctx, array, i++, v, JS_PROP_C_W_E) < 0) {
                    JS_FreeValue(ctx, array);
                    return JS_EXCEPTION;
                }
            }
            return array;
        }
        case Json::value_t::object: {
            JSValue object = JS_NewObject(ctx);
            if (JS_IsException(object)) return object;
            for (auto it = j.begin(); it != j.end(); ++it) {
                JSValue v = toJs(it.value());
                if (JS_IsException(v)) {
                    JS_FreeValue(ctx, object);
                    return JS_EXCEPTION;
                }
                const JSAtom key = JS_NewAtomLen(ctx, it.key().data(), it.key().size());
                const int defined = key == JS_ATOM_NULL
                                        ? (JS_FreeValue(ctx, v), -1)
                                        : JS_DefinePropertyValue(ctx, object, key, v, JS_PROP_C_W_E);
                JS_FreeAtom(ctx, key);
                if (defined < 0) {
                    JS_FreeValue(ctx, object);
                    return JS_EXCEPTION;
                }
            }
            return object;
        }
        default:
            return JS_ThrowTypeError(ctx, "the configuration holds a value without a JSON form");
        }
    }

    // ---- The result into a host value, as JSON.stringify and a JSON reader would carry it ------------

    // False for what JSON leaves out (undefined, functions, symbols): skipped in a map, null in a list.
    bool fromJs(JSValueConst v, Json& out, int depth, bool viaToJson) {
        JSContext* ctx = engine_.ctx();
        switch (JS_VALUE_GET_NORM_TAG(v)) {
        case JS_TAG_INT:
            out = static_cast<std::int64_t>(JS_VALUE_GET_INT(v));
            return true;
        case JS_TAG_FLOAT64:
            out = number(JS_VALUE_GET_FLOAT64(v));
            return true;
        case JS_TAG_BOOL:
            out = static_cast<bool>(JS_VALUE_GET_BOOL(v));
            return true;
        case JS_TAG_NULL:
            out = nullptr;
            return true;
        case JS_TAG_STRING:
            out = text(v);
            return true;
        case JS_TAG_OBJECT:
            break;
        case JS_TAG_BIG_INT:
        case JS_TAG_BIG_FLOAT:
        case JS_TAG_BIG_DECIMAL:
            throw ScriptError(ScriptError::Kind::notAnObject, "TypeError: a bigint value has no JSON form");
        default: // undefined, symbol
            return false;
        }
        if (depth > kMaxDepth)
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: the result of main is nested too deeply");
        if (viaToJson) {
            Value toJson(ctx, JS_GetPropertyStr(ctx, v, "toJSON"));
            check(toJson, ScriptError::Kind::notAnObject);
            if (JS_IsFunction(ctx, toJson.get())) {
                Value key(ctx, JS_NewString(ctx, ""));
                JSValueConst keyArg = key.get();
                Value replaced(ctx, JS_Call(ctx, toJson.get(), v, 1, &keyArg));
                check(replaced, ScriptError::Kind::notAnObject);
                return fromJs(replaced.get(), out, depth, false);
            }
        }
        if (JS_IsFunction(ctx, v)) return false;
        void* const self = JS_VALUE_GET_PTR(v);
        if (std::find(path_.begin(), path_.end(), self) != path_.end())
            throw ScriptError(ScriptError::Kind::notAnObject, "TypeError: the result of main is circular");
        path_.push_back(self);
        const int isArray = JS_IsArray(ctx, v);
        if (isArray < 0) check(true, ScriptError::Kind::notAnObject);
        if (isArray)
            fromArray(v, out, depth);
        else if (isPlainObjectValue(v))
            fromObject(v, out, depth);
        else
            fromExotic(v, out); // boxed primitives, Maps, class instances and the like
        path_.pop_back();
        return true;
    }

    void fromArray(JSValueConst v, Json& out, int depth) {
        JSContext* ctx = engine_.ctx();
        Value lengthValue(ctx, JS_GetPropertyStr(ctx, v, "length"));
        check(lengthValue, ScriptError::Kind::notAnObject);
        uint32_t length = 0;
        if (JS_ToUint32(ctx, &length, lengthValue.get()) < 0) check(true, ScriptError::Kind::notAnObject);
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(length);
        for (uint32_t i = 0; i < length; ++i) {
            Value item(ctx, JS_GetPropertyUint32(ctx, v, i));
            check(item, ScriptError::Kind::notAnObject);
            items.emplace_back();
            if (!fromJs(item.get(), items.back(), depth + 1, true)) items.back() = nullptr;
        }
    }

    void fromObject(JSValueConst v, Json& out, int depth) {
        JSContext* ctx = engine_.ctx();
        JSPropertyEnum* names = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &names, &count, v, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
            check(true, ScriptError::Kind::notAnObject);
        struct Release {
            JSContext* ctx;
            JSPropertyEnum* names;
            uint32_t count;
            ~Release() {
                for (uint32_t i = 0; i < count; ++i)
                    JS_FreeAtom(ctx, names[i].atom);
                js_free(ctx, names);
            }
        } release{ctx, names, count};
        out = Json::object();
        // Own keys are distinct, so they are appended without the map's look-up of an existing key.
        auto& entries = out.get_ref<Json::object_t&>();
        entries.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Value item(ctx, JS_GetProperty(ctx, v, names[i].atom));
            check(item, ScriptError::Kind::notAnObject);
            Json converted;
            if (!fromJs(item.get(), converted, depth + 1, true)) continue;
            Value key(ctx, JS_AtomToString(ctx, names[i].atom));
            check(key, ScriptError::Kind::notAnObject);
            entries.Container::emplace_back(text(key.get()), std::move(converted));
        }
    }

    // Whatever JSON.stringify makes of it, read back.
    void fromExotic(JSValueConst v, Json& out) {
        JSContext* ctx = engine_.ctx();
        Value serialized(ctx, JS_Call(ctx, stringify_, JS_UNDEFINED, 1, &v));
        check(serialized, ScriptError::Kind::notAnObject);
        const std::string json = JS_IsString(serialized.get()) ? text(serialized.get()) : std::string("null");
        out = Json::parse(json, nullptr, false);
        if (out.is_discarded())
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: the result of main has no JSON form");
    }

    bool isPlainObjectValue(JSValueConst v) {
        Value proto(engine_.ctx(), JS_GetPrototype(engine_.ctx(), v));
        check(proto, ScriptError::Kind::notAnObject);
        return JS_IsNull(proto.get()) || JS_VALUE_GET_PTR(proto.get()) == objectPrototype_;
    }

    static Json number(double d) {
        if (!std::isfinite(d)) return nullptr;
        if (d == std::floor(d)) {
            if (std::fabs(d) < 9.2233720368547758e18) return static_cast<std::int64_t>(d);
            if (d > 0 && d < 1.8446744073709552e19) return static_cast<std::uint64_t>(d);
        }
        return d;
    }

    // The UTF-8 text of a string value; a lone surrogate has no UTF-8 form.
    std::string text(JSValueConst v) {
        std::string out = toText(v);
        for (size_t i = 0; i + 1 < out.size(); ++i)
            if (static_cast<unsigned char>(out[i]) == 0xED && static_cast<unsigned char>(out[i + 1]) >= 0xA0)
                throw ScriptError(ScriptError::Kind::notAnObject,
                                  "TypeError: the result of main holds a text with a lone surrogate");
        return out;
    }

    // ---- Failures ----------------------------------------------------------------------------------------

    // Throws when v is an exception, classifying it by what stopped the script.
    void check(const Value& v, ScriptError::Kind kind) { check(v.isException(), kind); }
    void check(bool isException, ScriptError::Kind kind) {
        if (!isException) return;
        Value exception(engine_.ctx(), JS_GetException(engine_.ctx()));
        throwFrom(exception.get(), kind);
    }

    [[noreturn]] void throwFrom(JSValueConst exception, ScriptError::Kind kind) {
        if (deadline_.hit)
            throw ScriptError(ScriptError::Kind::timeLimit, "the script ran longer than " +
                                                                std::to_string(limits_.time.count()) +
                                                                " ms and was stopped");
        std::string message = toText(exception);
        if (message == "InternalError: out of memory")
            throw ScriptError(ScriptError::Kind::memoryLimit,
                              "the script needed more than " +
                                  std::to_string(limits_.memoryBytes / (1024 * 1024)) +
                                  " MB of memory and was stopped");
        if (JS_IsError(engine_.ctx(), exception)) {
            Value stack(engine_.ctx(), JS_GetPropertyStr(engine_.ctx(), exception, "stack"));
            std::string trace = JS_IsString(stack.get()) ? toText(stack.get()) : std::string();
            while (!trace.empty() && trace.back() == '\n')
                trace.pop_back();
            if (!trace.empty()) message += "\n" + trace;
        }
        throw ScriptError(kind, message);
    }

    std::string toText(JSValueConst v) {
        JSContext* ctx = engine_.ctx();
        size_t length = 0;
        const char* s = JS_ToCStringLen(ctx, &length, v);
        if (!s) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            if (deadline_.hit) throw ScriptError(ScriptError::Kind::timeLimit, "the script was stopped");
            throw ScriptError(ScriptError::Kind::memoryLimit, "the script ran out of memory");
        }
        std::string out(s, length);
        JS_FreeCString(ctx, s);
        return out;
    }

    std::string describe(JSValueConst v) {
        if (JS_IsUndefined(v)) return "undefined";
        if (JS_IsNull(v)) return "null";
        if (JS_IsArray(engine_.ctx(), v) > 0) return "an array";
        if (JS_IsFunction(engine_.ctx(), v)) return "a function";
        if (JS_IsString(v)) return "a string";
        if (JS_IsNumber(v)) return "a number";
        if (JS_IsBool(v)) return "a boolean";
        return "an object of another kind";
    }

    static constexpr int kMaxDepth = 10000;

    ScriptLimits limits_;
    Deadline deadline_;
    Engine engine_;
    void* objectPrototype_ = nullptr;
    JSValueConst stringify_ = JS_UNDEFINED;
    std::vector<void*> path_; // the objects being converted, outermost first
};

// Workers with a stack well above the engine's own limit (the platform default is 1 MB on Windows).
QThreadPool* scriptPool() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's frames are several times larger: the deepest result still converts.
    constexpr uint kStackBytes = 64u * 1024 * 1024;
#else
    constexpr uint kStackBytes = 8u * 1024 * 1024;
#endif
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setStackSize(kStackBytes);
        return p;
    }();
    return pool;
}

} // namespace

Json evaluateScript(const QString& script, Json config, const ScriptLimits& limits) {
    ensureProxyProviders(config);
    Evaluation evaluation(limits);
    return evaluation.run(script, std::move(config));
}

QCoro::Task<Json> handleEvaluate(QString script, Json config, ScriptLimits limits) {
    // The engine's regular expressions never reach the interrupt handler, so a runaway pattern can hold its
    // worker past the time limit. The caller stops waiting a second after the limit and reports the limit;
    // the worker's late result is dropped.
    using Outcome = std::shared_ptr<std::pair<std::optional<Json>, std::exception_ptr>>;
    Completion<Outcome> done;
    QObject* home = QAbstractEventDispatcher::instance(QThread::currentThread());
    QThreadPool* pool = scriptPool();
    if (!home) {
        // No event loop to hand the outcome back to: wait on the worker itself.
        auto plain =
            runInWorker([script = std::move(script), config = std::move(config),
                         limits]() mutable { return evaluateScript(script, std::move(config), limits); },
                        pool);
        co_return co_await std::move(plain);
    }
    // Not awaited: the completion below carries the outcome, and a late one finds nobody waiting.
    QFuture<void> started = QtConcurrent::run(
        pool, [done, home, script = std::move(script), config = std::move(config), limits]() mutable {
            auto outcome = std::make_shared<std::pair<std::optional<Json>, std::exception_ptr>>();
            try {
                outcome->first.emplace(evaluateScript(script, std::move(config), limits));
            } catch (...) {
                outcome->second = std::current_exception();
            }
            QMetaObject::invokeMethod(home, [done, outcome]() mutable { done.complete(outcome); });
        });
    Q_UNUSED(started);
    const qint64 waitMs = limits.time.count() + 1000;
    auto waiting = waitFor(done, waitMs);
    std::optional<Outcome> outcome = co_await std::move(waiting);
    if (!outcome)
        throw ScriptError(ScriptError::Kind::timeLimit,
                          "the script ran longer than " + std::to_string(limits.time.count()) + " ms");
    if ((*outcome)->second) std::rethrow_exception((*outcome)->second);
    co_return std::move(*(*outcome)->first);
}

} // namespace qv
