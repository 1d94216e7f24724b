#include "common/javascript.h"

#include "common/compute_worker.h"

#include <nlohmann/json.hpp>
#include <quickjs.h>

#include <QThreadPool>

#include <string>

namespace qv {

void ensureProxyProviders(Json& config) {
    if (!config.is_object()) return;
    auto it = config.find("proxy-providers");
    if (it == config.end() || it->is_null()) config["proxy-providers"] = Json::object();
}

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
    Clock::time_point at;
    bool hit = false;
};

int interruptHandler(JSRuntime*, void* opaque) {
    auto* deadline = static_cast<Deadline*>(opaque);
    if (Clock::now() < deadline->at) return 0;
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
    Evaluation(const ScriptLimits& limits)
        : limits_(limits), deadline_{Clock::now() + limits.time}, engine_(limits, &deadline_) {}

    Json run(const QString& script, const std::string& configText) {
        JSContext* ctx = engine_.ctx();
        // Installed before the script, so that a script that replaces Object.prototype.toString cannot
        // make a Map or a Promise pass for a configuration.
        static constexpr char kPrelude[] = R"JS((function () {
  const toString = Object.prototype.toString;
  globalThis.fetch = function fetch() {
    return Promise.reject(new TypeError("fetch is not available to override scripts"));
  };
  return function (value) {
    return typeof value === "object" && value !== null && toString.call(value) === "[object Object]";
  };
})())JS";
        Value isPlainObject(ctx,
                            JS_Eval(ctx, kPrelude, sizeof(kPrelude) - 1, "<prelude>", JS_EVAL_TYPE_GLOBAL));
        check(isPlainObject, ScriptError::Kind::failed);

        const QByteArray source = script.toUtf8();
        Value done(ctx, JS_Eval(ctx, source.constData(), static_cast<size_t>(source.size()), "script.js",
                                JS_EVAL_TYPE_GLOBAL));
        check(done, ScriptError::Kind::failed);
        // `main` as the script's own global code sees it: a function declaration, or a let/const binding.
        Value main(ctx, JS_Eval(ctx, "main", 4, "<main>", JS_EVAL_TYPE_GLOBAL));
        check(main, ScriptError::Kind::failed);
        Value config(ctx, JS_ParseJSON(ctx, configText.c_str(), configText.size(), "<config>"));
        check(config, ScriptError::Kind::failed);

        JSValueConst arg = config.get();
        Value result(ctx, JS_Call(ctx, main.get(), JS_UNDEFINED, 1, &arg));
        check(result, ScriptError::Kind::failed);

        JSValueConst candidate = result.get();
        Value plain(ctx, JS_Call(ctx, isPlainObject.get(), JS_UNDEFINED, 1, &candidate));
        check(plain, ScriptError::Kind::notAnObject);
        if (!JS_ToBool(ctx, plain.get()))
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: main must return the configuration object, got " +
                                  describe(candidate));

        Value text(ctx, JS_JSONStringify(ctx, candidate, JS_UNDEFINED, JS_UNDEFINED));
        check(text, ScriptError::Kind::notAnObject);
        size_t length = 0;
        const char* utf8 = JS_IsString(text.get()) ? JS_ToCStringLen(ctx, &length, text.get()) : nullptr;
        if (!utf8) {
            check(Value(ctx, JS_GetException(ctx)), ScriptError::Kind::notAnObject);
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: the result of main has no JSON form");
        }
        Json out = Json::parse(utf8, utf8 + length, nullptr, false);
        JS_FreeCString(ctx, utf8);
        if (!out.is_object())
            throw ScriptError(ScriptError::Kind::notAnObject,
                              "TypeError: the result of main cannot be read as a configuration");
        return out;
    }

private:
    // Throws when v is an exception, classifying it by what stopped the script.
    void check(const Value& v, ScriptError::Kind kind) { check(v.isException(), kind); }
    void check(Value&& pending, ScriptError::Kind kind) {
        if (JS_IsNull(pending.get()) || JS_IsUndefined(pending.get())) return;
        throwFrom(pending.get(), kind);
    }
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
        std::string text = toText(exception);
        if (text == "InternalError: out of memory")
            throw ScriptError(ScriptError::Kind::memoryLimit,
                              "the script needed more than " +
                                  std::to_string(limits_.memoryBytes / (1024 * 1024)) +
                                  " MB of memory and was stopped");
        if (JS_IsError(engine_.ctx(), exception)) {
            Value stack(engine_.ctx(), JS_GetPropertyStr(engine_.ctx(), exception, "stack"));
            std::string trace = JS_IsString(stack.get()) ? toText(stack.get()) : std::string();
            while (!trace.empty() && trace.back() == '\n')
                trace.pop_back();
            if (!trace.empty()) text += "\n" + trace;
        }
        throw ScriptError(kind, text);
    }

    std::string toText(JSValueConst v) {
        JSContext* ctx = engine_.ctx();
        size_t length = 0;
        const char* s = JS_ToCStringLen(ctx, &length, v);
        if (!s) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return deadline_.hit ? "interrupted" : "InternalError: out of memory";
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

    ScriptLimits limits_;
    Deadline deadline_;
    Engine engine_;
};

// Workers with a stack well above the engine's own limit (the platform default is 1 MB on Windows).
QThreadPool* scriptPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setStackSize(8u * 1024 * 1024);
        return p;
    }();
    return pool;
}

} // namespace

Json evaluateScript(const QString& script, Json config, const ScriptLimits& limits) {
    ensureProxyProviders(config);
    const std::string configText = config.dump();
    config = Json();
    Evaluation evaluation(limits);
    return evaluation.run(script, configText);
}

QCoro::Task<Json> handleEvaluate(QString script, Json config, ScriptLimits limits) {
    return runInWorker([script = std::move(script), config = std::move(config),
                        limits]() mutable { return evaluateScript(script, std::move(config), limits); },
                       scriptPool());
}

} // namespace qv
