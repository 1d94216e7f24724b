#pragma once

// Override scripts: a user's JavaScript text that defines `main(config)` and returns the configuration to
// use. Each evaluation runs in a short-lived process of its own (QuorvelScriptRunner, beside this program):
// a fresh engine with no host modules (no files, processes or network), bounded in time, memory and stack,
// with CPU-time and memory limits on the process and a kill at the deadline. Its result comes back as JSON
// text, capped in size and nesting, and is read off the user-interface thread.

#include "models/error.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace qv {

using Json = nlohmann::ordered_json;

struct ScriptLimits {
    // The script's own time, from when the runner has read its job.
    std::chrono::milliseconds time{5000};
    // The most the runner may take to come up and read its job (a loaded machine starts it slowly).
    std::chrono::milliseconds start{30000};
    std::size_t memoryBytes = 64u * 1024 * 1024;
    std::size_t stackBytes = 1024u * 1024;
};

// Why an evaluation failed; what() is the engine's error text (or the limit that stopped the script).
class ScriptError : public AppError {
public:
    enum class Kind {
        failed,      // a syntax error, no `main`, or an exception the script threw
        notAnObject, // `main` returned something other than a plain object (or a value JSON cannot carry)
        timeLimit,   // stopped after running longer than the time limit
        memoryLimit, // stopped when it needed more memory than the limit
    };
    ScriptError(Kind kind, const std::string& message)
        : AppError(kind == Kind::timeLimit || kind == Kind::memoryLimit ? ErrorKind::internal
                                                                        : ErrorKind::format,
                   message),
          kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The most that the tree read from a result may hold: a few times what the script itself may hold, as the
// client's tree of a configuration takes more room than the engine's. A result past it is refused unread.
inline constexpr std::size_t kResultReadFactor = 4;
std::size_t resultReadBytes(const ScriptLimits& limits);

// Gives "proxy-providers" an empty map when it is missing or null, as scripts may rely on it being there.
void ensureProxyProviders(Json& config);

// Runs `main(config)` of the script, waiting on the calling thread, and returns the configuration it gives,
// keys in the object's property order. Throws ScriptError.
Json evaluateScript(const QString& script, Json config, const ScriptLimits& limits = {});

// evaluateScript() in a background worker.
QCoro::Task<Json> handleEvaluate(QString script, Json config, ScriptLimits limits = {});

// The program that runs each evaluation: QuorvelScriptRunner beside this program, or the one named here (a
// test's runner that starts slowly); an empty name gives the default back.
void setScriptRunnerProgram(const std::string& program);

} // namespace qv
