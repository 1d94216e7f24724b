#include "controller/javascript.h"

#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <optional>

using qv::Json;
using qv::ScriptError;

namespace {

const Json kConfig = Json::parse(R"({
    "mixed-port": 7890,
    "proxies": [{"name": "a", "type": "ss", "port": 443, "ratio": 1.5}],
    "proxy-groups": [{"name": "G", "type": "select", "proxies": ["a"]}],
    "rules": ["MATCH,G"]
})");

// Through the script workers, whose stack is sized for the deepest result the conversion accepts.
// For scripts that must reach another limit first: a loaded machine (sanitizers, parallel tests) must not
// turn them into time-limit failures.
qv::ScriptLimits patientLimits() {
    qv::ScriptLimits l;
    l.time = std::chrono::milliseconds(300000); // the sanitized build under load took 63 s on one
    return l;
}
const qv::ScriptLimits kPatient = patientLimits();

ScriptError::Kind failureOf(const QString& script, const qv::ScriptLimits& limits = {}) {
    try {
        qvtest::run(qv::handleEvaluate(script, kConfig, limits));
    } catch (const ScriptError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the script did not fail: " << script.toStdString();
    return ScriptError::Kind::failed;
}

} // namespace

TEST(OverrideScript, IdentityKeepsTheConfigurationAndAddsProxyProviders) {
    const Json out = qvtest::run(qv::handleEvaluate("function main(config) { return config; }", kConfig));
    Json expected = kConfig;
    expected["proxy-providers"] = Json::object();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.dump(), expected.dump()); // same key order
    // A profile's own providers are kept as they are.
    Json withProviders = kConfig;
    withProviders["proxy-providers"] = {{"p", {{"type", "http"}}}};
    EXPECT_EQ(qv::evaluateScript("const main = (c) => c;", withProviders), withProviders);
}

TEST(OverrideScript, ChangesAndKeyOrderComeFromTheReturnedObject) {
    const QString script = R"(
        function main(config) {
          config.rules.unshift("DOMAIN,example.com,DIRECT");
          delete config["mixed-port"];
          return { mode: "global", ...config, "新": "值\u2028" };
        }
        // a trailing line comment)";
    const Json out = qv::evaluateScript(script, kConfig);
    EXPECT_EQ(out.begin().key(), "mode");
    EXPECT_FALSE(out.contains("mixed-port"));
    EXPECT_EQ(out["rules"], Json::array({"DOMAIN,example.com,DIRECT", "MATCH,G"}));
    EXPECT_EQ(out["新"], "值\xE2\x80\xA8");
    EXPECT_EQ(out["proxies"][0]["ratio"], 1.5);
    EXPECT_EQ(out.back(), "值\xE2\x80\xA8");
    // An object of many members keeps its order as well: index-like keys first, then as they were added.
    const Json many = qv::evaluateScript(
        "function main(c) { const o = {}; for (let i = 40; i > 0; i--) o['k' + i] = i; o['7'] = 0; "
        "return {many: o, ...c}; }",
        kConfig);
    std::vector<std::string> keys;
    for (const auto& [key, value] : many["many"].items())
        keys.push_back(key);
    ASSERT_EQ(keys.size(), 41u);
    EXPECT_EQ(keys[0], "7");
    EXPECT_EQ(keys[1], "k40");
    EXPECT_EQ(keys[40], "k1");
    EXPECT_EQ(many.begin().key(), "many");
}

TEST(OverrideScript, ResultIsReadAsJsonWouldCarryIt) {
    const QString script = R"(
        class Node { constructor(n) { this.name = n; this.hidden = undefined; } }
        function main(c) {
          return Object.assign(Object.create(null), {
            "10": "ten", "2": "two", b: "bee",
            date: new Date(0), boxed: [new Number(5), new String("s"), new Boolean(false)],
            node: new Node("x"), skipped: undefined, fn() {}, sym: Symbol("s"),
            list: [undefined, () => 1, NaN, -0, Infinity, 1.5, 2 ** 53, 1e21],
            own: { toJSON() { return { via: "toJSON" }; } },
            map: new Map([[1, 2]]),
            ["__proto__"]: { kept: true },
            cfg: c,
          });
        })";
    const Json out = qv::evaluateScript(script, Json{{"port", 7890}, {"__proto__", {{"p", 1}}}});
    EXPECT_EQ(out.dump(), Json::parse(R"({
        "2": "two", "10": "ten", "b": "bee", "date": "1970-01-01T00:00:00.000Z", "boxed": [5, "s", false],
        "node": {"name": "x"}, "list": [null, null, null, 0, null, 1.5, 9007199254740992, 1e21],
        "own": {"via": "toJSON"}, "map": {}, "__proto__": {"kept": true},
        "cfg": {"port": 7890, "__proto__": {"p": 1}, "proxy-providers": {}}})")
                              .dump());
    EXPECT_EQ(failureOf(R"(function main(c) { c.name = "\ud800"; return c; })"),
              ScriptError::Kind::notAnObject);
    // Nested past the reader's cap: refused before it is written, well within the time limit.
    qv::ScriptLimits brief;
    brief.time = std::chrono::milliseconds(2000);
    const ScriptError::Kind deep = failureOf(
        "function main(c) { let a = []; for (let i = 0; i < 20000; i++) a = [a]; c.deep = a; return c; }",
        brief);
    EXPECT_EQ(deep, ScriptError::Kind::notAnObject);
}

// Whatever a result holds, it arrives as the engine's own JSON writer writes it: each value below is
// returned once as it is and once through JSON.stringify and JSON.parse, and both must arrive alike.
TEST(OverrideScript, EveryResultArrivesAsTheEnginesWriterWritesIt) {
    const char* values[] = {
        // Texts and names that need escapes, characters beyond one byte, index-like names first.
        R"({"q\"b\\s\b\f\n\r\t\u0001\u001f\u007f": "q\"b\\s\b\f\n\r\t\u0001\u001f\u007f é \ud83d\ude00 \u2028",
            "a\u0000b": "c\u0000d", b: 1, 10: 2, 2: 3, "é": {"": ""}})",
        "[0, -0, 1.5, 10 / 2, 0.1 + 0.2, 1e21, 1e-7, 2 ** 53, -(2 ** 31), 2 ** 31, NaN, Infinity, -Infinity]",
        // Left out of objects, null in lists.
        R"({u: undefined, f() {}, s: Symbol("x"), l: [undefined, () => 1, Symbol("y")], n: null, t: true})",
        R"(Object.defineProperty({x: 1, [Symbol("k")]: 2}, "hidden", {value: 3, enumerable: false}))",
        "[{}, [], {e: {}}, Object.assign(Object.create(null), {a: 1}), Object.assign([1, 2], {extra: 3})]",
        "(() => { const s = {v: 1}; return [s, {s}, [s]]; })()",
        "[1, , 3]",
        // Things only the engine's writer knows, also deep inside plain data.
        R"({plain: 1, deep: {a: [Object.defineProperty({b: 1}, "toJSON", {value() { return "own"; }})]}})",
        R"((Array.prototype.toJSON = function () { return "list"; }, {a: [1, 2]}))",
        R"((Function.prototype.toJSON = function () { return "fn"; }, {f() {}}))",
        R"({f: Object.assign(() => 1, {toJSON() { return "own fn"; }})})",
        // A getter runs once, when the value is written.
        "(() => { let n = 0; return {x: 1, a: {get b() { return ++n; }}, get c() { return ++n; }}; })()",
        R"({p: new Proxy({a: 1}, {get: (t, k) => (k === "a" ? 2 : t[k])})})",
        R"((Array.prototype[1] = "inherited", {a: [0, , 2]}))",
        R"([new Date(0), new Number(5), new String("s"), new (class { constructor() { this.x = 1; } })()])",
        R"([Object.setPrototypeOf(new Boolean(true), Object.prototype),
            Object.setPrototypeOf(new String("ab"), Object.prototype)])",
        R"((function () { return {args: arguments}; })(1, "a"))",
        "{n: 1n}",
        "(() => { const o = {a: {}}; o.a.o = o; return o; })()",
    };
    for (const char* v : values) {
        const QString value = QString::fromUtf8(v);
        const QString direct = "function main(c) { return {r: " + value + "}; }";
        const QString written = "function main(c) { return JSON.parse(JSON.stringify({r: " + value + "})); }";
        std::optional<Json> a, b;
        std::optional<ScriptError::Kind> failedA, failedB;
        try {
            a = qv::evaluateScript(direct, kConfig);
        } catch (const ScriptError& e) {
            failedA = e.kind();
        }
        try {
            b = qv::evaluateScript(written, kConfig);
        } catch (const ScriptError& e) {
            failedB = e.kind();
        }
        ASSERT_EQ(a.has_value(), b.has_value()) << v;
        if (a) {
            EXPECT_EQ(a->dump(), b->dump()) << v;
        } else {
            // The direct result fails as not a configuration, the written one already in JSON.stringify.
            EXPECT_EQ(*failedA, ScriptError::Kind::notAnObject) << v;
            EXPECT_EQ(*failedB, ScriptError::Kind::failed) << v;
        }
    }
}

TEST(OverrideScript, ADeeplyNestedResultIsRefusedAtOnceWithItsOwnMessage) {
    const std::string refused = "TypeError: the result of main is nested deeper than 1000 levels";
    // A chain of n objects (or lists) under the configuration: the result nests n + 1 deep.
    const auto chain = [](const char* wrap, int n) {
        return QStringLiteral(
                   "function main(c) { let r = %1; for (let i = 1; i < %2; i++) r = %3; c.deep = r; "
                   "return c; }")
            .arg(QString::fromLatin1(wrap).arg(QStringLiteral("0")))
            .arg(n)
            .arg(QString::fromLatin1(wrap).arg(QStringLiteral("r")));
    };
    const struct {
        QString script;
        std::string failure; // empty: read
    } cases[] = {
        // Written by the engine, these would take longer than the time limit.
        {chain("{a: %1}", 300000), refused},
        {chain("[%1]", 300000), refused},
        {chain("{a: %1}", 1000), refused},
        // Exactly at the cap the result is read.
        {chain("{a: %1}", 999), ""},
        // A shared object is measured once, and counts as deep as its deepest place: at the cap where it
        // is met first, past it where it is met again.
        {"function main(c) { let r = {}; for (let i = 0; i < 996; i++) r = {a: r}; const s = {x: r}; "
         "c.deep = [s, s]; return c; }",
         ""},
        {"function main(c) { let r = {}; for (let i = 0; i < 996; i++) r = {a: r}; const s = {x: r}; "
         "c.deep = [s, {y: {z: s}}]; return c; }",
         refused},
    };
    for (const auto& c : cases) {
        try {
            const Json out = qv::evaluateScript(c.script, kConfig, kPatient);
            EXPECT_EQ(c.failure, "") << c.script.toStdString();
            EXPECT_TRUE(out.contains("deep")) << c.script.toStdString();
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.kind(), ScriptError::Kind::notAnObject) << c.script.toStdString();
            EXPECT_EQ(e.what(), c.failure) << c.script.toStdString();
        }
    }
}

// A text repeats each place of an object that the script shared, so a result under the text's cap can stand
// for a tree far larger than the script could hold; reading it would cost the client that tree. Past the
// bound it is refused unread, with its own words; an ordinary configuration is read.
TEST(OverrideScript, AResultThatWouldCostTheClientFarMoreThanTheScriptIsRefused) {
    qv::ScriptLimits small = kPatient;
    small.memoryBytes = 8u * 1024 * 1024;
    const std::string refused = "the result of main would take more than " +
                                std::to_string(qv::resultReadBytes(small) / (1024 * 1024)) +
                                " MB of memory to read and was refused";
    ASSERT_EQ(qv::resultReadBytes(small), 4 * small.memoryBytes);
    const struct {
        const char* name;
        QString script;
        bool read;
    } cases[] = {
        // 2^19 empty objects in nested pairs of shared lists: about 3 MB of text, some 75 MB of tree.
        {"shared",
         "function main(c) { let r = [{}, {}]; for (let i = 0; i < 18; i++) r = [r, r]; "
         "c.big = r; return c; }",
         false},
        {"rules",
         "function main(c) { for (let i = 0; i < 20000; i++) "
         "c.rules.push('DOMAIN-SUFFIX,host' + i + '.example.net,Proxy'); return c; }",
         true},
    };
    for (const auto& c : cases) {
        try {
            const Json out = qvtest::run(qv::handleEvaluate(c.script, kConfig, small));
            EXPECT_TRUE(c.read) << c.name;
            EXPECT_EQ(out["rules"].size(), 20001u) << c.name;
        } catch (const ScriptError& e) {
            EXPECT_FALSE(c.read) << c.name << ": " << e.what();
            EXPECT_EQ(e.kind(), ScriptError::Kind::memoryLimit) << c.name;
            EXPECT_EQ(e.what(), refused) << c.name;
        }
    }
}

TEST(OverrideScript, EveryRunStartsFromAFreshEngine) {
    const QString script = "globalThis.runs = (globalThis.runs || 0) + 1;"
                           "function main(c) { c.runs = runs; return c; }";
    EXPECT_EQ(qv::evaluateScript(script, kConfig)["runs"], 1);
    EXPECT_EQ(qv::evaluateScript(script, kConfig)["runs"], 1);
}

TEST(OverrideScript, FailuresAreReportedWithTheEngineText) {
    struct Case {
        QString script;
        ScriptError::Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"function main(c) { throw new Error('bad profile'); }", ScriptError::Kind::failed,
         "Error: bad profile"},
        // A bare exception is the script's own unless the engine ran out of memory.
        {"function main(c) { throw null; }", ScriptError::Kind::failed, "null"},
        {"function main(c) {", ScriptError::Kind::failed, "SyntaxError"},
        {"const x = 1;", ScriptError::Kind::failed, "ReferenceError"},
        {"const main = 5;", ScriptError::Kind::failed, "TypeError"},
        {"function main(c) { }", ScriptError::Kind::notAnObject, "undefined"},
        {"function main(c) { return 42; }", ScriptError::Kind::notAnObject, "a number"},
        {"function main(c) { return 'x'; }", ScriptError::Kind::notAnObject, "a string"},
        {"function main(c) { return [c]; }", ScriptError::Kind::notAnObject, "an array"},
        {"function main(c) { return null; }", ScriptError::Kind::notAnObject, "null"},
        {"async function main(c) { return c; }", ScriptError::Kind::notAnObject, "another kind"},
        {"function main(c) { return new Map(); }", ScriptError::Kind::notAnObject, "another kind"},
        {"function main(c) { c.self = c; return c; }", ScriptError::Kind::notAnObject, "circular"},
        {"function main(c) { c.n = 1n; return c; }", ScriptError::Kind::notAnObject, "bigint"},
        {"function main(c) { return main(c); }", ScriptError::Kind::failed, "stack overflow"},
    };
    for (const auto& c : cases) {
        try {
            qv::evaluateScript(c.script, kConfig);
            ADD_FAILURE() << "no failure: " << c.script.toStdString();
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.script.toStdString() << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

// qvtest::run() cannot carry an exception out of a task, so the failure is caught inside one.
QCoro::Task<std::string> failureText(QCoro::Task<Json> task) {
    try {
        co_await task;
    } catch (const ScriptError& e) {
        co_return e.what();
    }
    co_return "no failure";
}

TEST(OverrideScript, ThrownErrorsReachTheAwaitingTask) {
    EXPECT_EQ(qvtest::run(failureText(qv::handleEvaluate("function main() { throw 1; }", kConfig))), "1");
}

namespace {

// A program in the runner's place while it lives: a shell script of the given lines.
class RunnerInPlace {
public:
    explicit RunnerInPlace(const QByteArray& lines) {
        const QString program = home_.file("runner.sh");
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + lines + "\n");
        file.close();
        QFile::setPermissions(program,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qv::setScriptRunnerProgram(program.toStdString());
    }
    ~RunnerInPlace() { qv::setScriptRunnerProgram({}); }

private:
    qvtest::TempHome home_;
};

} // namespace

// The script's time runs from when the runner has read its job: a runner slow to come up (as on a loaded
// machine) takes none of it, and one that never comes up is given up at the bound of its start.
TEST(OverrideScript, TheScriptsTimeRunsFromWhenTheRunnerHasItsJob) {
    const QByteArray runner = QDir(qvtest::binDir()).filePath("QuorvelScriptRunner").toUtf8();
    qv::ScriptLimits limits;
    limits.time = std::chrono::milliseconds(1000);
    const QString script = "function main(c) { c.ran = true; return c; }";
    {
        // Longer to start than the script's whole time.
        RunnerInPlace slow("sleep 2\nexec '" + runner + "' \"$@\"");
        EXPECT_EQ(qvtest::run(qv::handleEvaluate(script, kConfig, limits))["ran"], true);
    }
    {
        RunnerInPlace never("exec sleep 600");
        limits.start = std::chrono::milliseconds(500);
        EXPECT_EQ(qvtest::run(failureText(qv::handleEvaluate(script, kConfig, limits))),
                  "the script runner did not start within 500 ms");
    }
}

TEST(OverrideScript, HasNoHostModules) {
    const QString script = R"(
        function main(c) {
          c.kinds = [typeof std, typeof os, typeof require, typeof process];
          c.fetch = typeof fetch;
          fetch("http://127.0.0.1:1/").catch(() => {});
          return c;
        })";
    const Json out = qv::evaluateScript(script, kConfig);
    EXPECT_EQ(out["kinds"], Json::array({"undefined", "undefined", "undefined", "undefined"}));
    EXPECT_EQ(out["fetch"], "function");
    EXPECT_EQ(failureOf("import * as os from 'os'; function main(c) { return c; }"),
              ScriptError::Kind::failed);
}

TEST(OverrideScript, ARunawayRegularExpressionIsKilledAtTheDeadline) {
    // The engine's regex matcher does not check the interrupt; its process is killed instead.
    qv::ScriptLimits quick;
    quick.time = std::chrono::milliseconds(100);
    const QString script = R"(function main(c) { /(a+)+$/.test("a".repeat(27) + "b"); return c; })";
    EXPECT_EQ(qvtest::run(failureText(qv::handleEvaluate(script, kConfig, quick)))
                  .rfind("the script ran longer", 0),
              0u);
}

namespace {

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace

TEST(OverrideScript, HostileScriptsEndAtTheirLimitsAndLeaveTheClientAsItWas) {
    qv::ScriptLimits quick;
    quick.time = std::chrono::milliseconds(300);
    qv::ScriptLimits second;
    second.time = std::chrono::milliseconds(1000);
    struct Case {
        QString script;
        const qv::ScriptLimits* limits;
        ScriptError::Kind kind; // the shared result reaches either limit first, by the build's speed
    };
    const Case cases[] = {
        // A result of shared sub-objects, which its JSON text repeats: 2^30 copies of one string.
        {"function main(c) { let r = {s: 'x'.repeat(64)}; for (let i = 0; i < 30; i++) r = {a: r, b: r}; "
         "c.big = r; return c; }",
         &second, ScriptError::Kind::memoryLimit},
        {R"(function main(c) { /(a+)+$/.test("a".repeat(40) + "b"); return c; })", &quick,
         ScriptError::Kind::timeLimit},
        {"function main(c) { const a = []; for (;;) a.push('y'.repeat(1 << 16) + a.length); }", &kPatient,
         ScriptError::Kind::memoryLimit},
    };
    const long before = residentKb();
    // Ten in a row: none of them holds a worker or memory of the client after its end.
    for (int i = 0; i < 10; ++i) {
        const Case& c = cases[i % 3];
        const ScriptError::Kind kind = failureOf(c.script, *c.limits);
        EXPECT_TRUE(kind == c.kind || (c.limits == &second && kind == ScriptError::Kind::timeLimit))
            << c.script.toStdString();
    }
    EXPECT_LT(residentKb() - before, 64 * 1024);
    const Json out =
        qvtest::run(qv::handleEvaluate("function main(c) { c.after = true; return c; }", kConfig));
    EXPECT_EQ(out["after"], true);
}

TEST(OverrideScript, EndlessWorkIsStoppedAtTheLimits) {
    qv::ScriptLimits quick;
    quick.time = std::chrono::milliseconds(200);
    EXPECT_EQ(failureOf("function main(c) { for (;;) {} }", quick), ScriptError::Kind::timeLimit);
    // The interrupt cannot be caught by the script.
    EXPECT_EQ(failureOf("function main(c) { for (;;) { try { for (;;) {} } catch (e) {} } }", quick),
              ScriptError::Kind::timeLimit);
    EXPECT_EQ(failureOf("while (true) {}", quick), ScriptError::Kind::timeLimit);
    EXPECT_EQ(failureOf("function main(c) { const a = []; for (;;) a.push(new Array(4096).fill(a.length)); }",
                        kPatient),
              ScriptError::Kind::memoryLimit);
    EXPECT_EQ(failureOf("function main(c) { let s = 'x'; for (;;) s += s; }", kPatient),
              ScriptError::Kind::memoryLimit);
}
