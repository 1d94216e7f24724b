#pragma once

// The entry points of the fuzz targets. Each target is a LLVMFuzzerTestOneInput-shaped function: built with
// QUORVEL_LIBFUZZER it is that symbol (one target per program, linked with -fsanitize=fuzzer); otherwise it
// registers itself with the mutation loop of fuzz_main.cpp, which runs every target of one program in CI. The
// count of mutants is the target's own: as many as the sanitized build tries in about 3 CPU seconds.
// A target lets the parser's documented errors pass and reports anything else: an escaping exception of
// another type, a property that does not hold (check), or what the sanitizers find.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvfuzz {

// A property of the parser that failed for the current input; not a std::exception, so that no catch of the
// parser's own errors can take it.
struct Finding {
    std::string what;
};

[[noreturn]] inline void fail(std::string what) {
    throw Finding{std::move(what)};
}
inline void check(bool holds, std::string_view what) {
    if (!holds) fail(std::string(what));
}

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

using Entry = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Entry entry;
    // Mutants a run tries after the corpus: a count, not a time, so that every build tries the same inputs.
    size_t mutants;
    // Pieces the mutator inserts as a whole (words of the input's language).
    std::vector<std::string> tokens;
};

bool registerTarget(Target target);
const std::vector<Target>& targets();

} // namespace qvfuzz

// QV_FUZZ_TARGET(name, mutants, {words...})
#ifdef QUORVEL_LIBFUZZER
#define QV_FUZZ_TARGET(name, mutants, ...)                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define QV_FUZZ_TARGET(name, mutants, ...)                                                                   \
    static int fuzz_##name(const uint8_t* data, size_t size);                                                \
    [[maybe_unused]] static const bool fuzz_registered_##name =                                              \
        qvfuzz::registerTarget({#name, &fuzz_##name, mutants, __VA_ARGS__});                                 \
    static int fuzz_##name(const uint8_t* data, size_t size)
#endif
