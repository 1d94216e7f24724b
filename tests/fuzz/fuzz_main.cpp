// The mutation loop that runs the fuzz targets without libFuzzer (a GCC build under the sanitizers, as CI
// runs it): every input of the target's corpus first, then byte-level mutants of them (flips, inserts of
// bytes and of the target's words, deletions, copies, splices) from a fixed seed, as many as the target's
// count. A count rather than a time: the optimised build tries the very inputs that the slower sanitized
// build tries, so that a finding of one is a finding of both. There is no coverage feedback; the corpora and
// the words steer it. A finding names the input (escaped) and its mutant's number and writes it to a file
// that `test_fuzz <target> <file>` with QUORVEL_FUZZ_MUTANTS=0 runs again.
//
//   test_fuzz <target> [corpus directory or file]...   (default: the target's corpus in the repository)
//   test_fuzz --list
//   QUORVEL_FUZZ_MUTANTS  mutants per target (default: the target's count; 0: the corpus only)
//   QUORVEL_FUZZ_SEED     seed of the mutator (default 1)
//   QUORVEL_FUZZ_MAX_LEN  longest mutant in bytes (default 4096)
//   QUORVEL_FUZZ_ARTIFACTS  where failing inputs are written (default: the working directory)

#include "fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define QV_FUZZ_DEATH_CALLBACK 1
#endif

namespace qvfuzz {

namespace {

std::vector<Target>& registry() {
    static std::vector<Target> all;
    return all;
}

using Bytes = std::vector<uint8_t>;

// What runs now, for the reports of a sanitizer's death.
const char* g_target = "";
const Bytes* g_input = nullptr;

uint64_t fnv1a(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;
    for (char c : s)
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    return h;
}

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && *end == '\0' && n >= 0 ? n : fallback;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string escaped(const Bytes& input, size_t limit = 2048) {
    std::string out;
    for (size_t i = 0; i < input.size() && i < limit; ++i) {
        const uint8_t c = input[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (input.size() > limit) out += "...";
    return out;
}

// Writes the input beside the run and tells where; used on every finding, also from a sanitizer's death.
void report(const char* kind, const std::string& what) {
    std::fprintf(stderr, "test_fuzz: %s: %s: %s\n", g_target, kind, what.c_str());
    if (!g_input) return;
    std::fprintf(stderr, "  input (%zu bytes): \"%s\"\n", g_input->size(), escaped(*g_input).c_str());
    const char* dir = std::getenv("QUORVEL_FUZZ_ARTIFACTS");
    const std::string name = std::string(dir && *dir ? dir : ".") + "/fuzz-" + g_target + "-" +
                             std::to_string(fnv1a(textOf(g_input->data(), g_input->size())));
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(g_input->data(), 1, g_input->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "  written to %s\n", name.c_str());
    }
}

#ifdef QV_FUZZ_DEATH_CALLBACK
void onSanitizerDeath() {
    report("sanitizer report", "see above");
}
#endif

// Runs one input; false after a finding (reported).
bool runOne(const Target& target, const Bytes& input) {
    g_input = &input;
    // A copy of exactly the input's size, so that a read past its end is the sanitizer's to find.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
    std::copy(input.begin(), input.end(), copy.get());
    try {
        target.entry(input.empty() ? nullptr : copy.get(), input.size());
        g_input = nullptr;
        return true;
    } catch (const Finding& f) {
        report("property failed", f.what);
    } catch (const std::exception& e) {
        report("undocumented exception escaped", std::string(typeid(e).name()) + ": " + e.what());
    } catch (...) {
        report("undocumented exception escaped", "not a std::exception");
    }
    g_input = nullptr;
    return false;
}

bool readFile(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<Bytes> loadCorpus(const std::vector<std::string>& paths) {
    std::vector<Bytes> corpus;
    for (const auto& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end()); // a fixed order: the run depends on the seed only
            for (const auto& f : files) {
                Bytes b;
                if (readFile(f, b)) corpus.push_back(std::move(b));
            }
        } else {
            Bytes b;
            if (readFile(p, b)) {
                corpus.push_back(std::move(b));
            } else {
                std::fprintf(stderr, "test_fuzz: cannot read %s\n", p.c_str());
                std::exit(2);
            }
        }
    }
    return corpus;
}

class Mutator {
public:
    Mutator(uint64_t seed, const Target& target, const std::vector<Bytes>& corpus, size_t maxLen)
        : rng_(seed), target_(target), corpus_(corpus), maxLen_(maxLen) {}

    Bytes next() {
        Bytes b;
        if (!recent_.empty() && pick(5) < 2)
            b = recent_[pick(recent_.size())];
        else if (!corpus_.empty())
            b = corpus_[pick(corpus_.size())];
        const size_t steps = 1 + std::min<size_t>(pick(8), pick(8)); // mostly few
        for (size_t i = 0; i < steps; ++i)
            mutate(b);
        if (b.size() > maxLen_) b.resize(maxLen_);
        if (recent_.size() < 64)
            recent_.push_back(b);
        else
            recent_[pick(recent_.size())] = b;
        return b;
    }

private:
    size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

    uint8_t interesting() {
        static constexpr uint8_t kBytes[] = {0,    0xFF, 0x7F, 0x80, 0xC2, 0xE2, '0', '9', ',', ' ', '\t',
                                             '\n', '\r', '"',  '\\', '-',  ':',  '(', ')', '{', '}', '[',
                                             ']',  'a',  'z',  'A',  'Z',  '.',  '=', ';', '%', '\''};
        return pick(4) == 0 ? static_cast<uint8_t>(rng_()) : kBytes[pick(std::size(kBytes))];
    }

    const std::string& token() { return target_.tokens[pick(target_.tokens.size())]; }

    void mutate(Bytes& b) {
        const size_t n = b.size();
        switch (pick(10)) {
        case 0: // flip a bit
            if (n) b[pick(n)] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 1: // set a byte
            if (n) b[pick(n)] = interesting();
            break;
        case 2: { // insert bytes
            const size_t count = 1 + pick(4);
            const size_t at = pick(n + 1);
            for (size_t i = 0; i < count; ++i)
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), interesting());
            break;
        }
        case 3: // insert a word
        case 4:
            if (!target_.tokens.empty()) {
                const std::string& t = token();
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(n + 1)), t.begin(), t.end());
            }
            break;
        case 5: { // erase a range
            if (!n) break;
            const size_t at = pick(n);
            const size_t len = 1 + pick(pick(4) == 0 ? n - at : std::min<size_t>(8, n - at));
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(n, at + len)));
            break;
        }
        case 6: { // copy a range to another place
            if (!n) break;
            const size_t from = pick(n);
            const size_t len = 1 + pick(std::min<size_t>(n - from, 64));
            const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(from + len));
            const size_t times = pick(6) == 0 ? 1 + pick(64) : 1; // sometimes many: long texts
            const size_t at = pick(n + 1);
            for (size_t i = 0; i < times && b.size() < maxLen_; ++i)
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 7: { // splice with another corpus input
            if (corpus_.empty()) break;
            const Bytes& other = corpus_[pick(corpus_.size())];
            const size_t cut = pick(n + 1);
            const size_t from = pick(other.size() + 1);
            b.resize(cut);
            b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        case 8: // a small step of a byte's value
            if (n) b[pick(n)] += static_cast<uint8_t>(pick(2) ? 1 + pick(4) : 256 - 1 - pick(4));
            break;
        default: // overwrite with a word
            if (!target_.tokens.empty() && n) {
                const std::string& t = token();
                const size_t at = pick(n);
                for (size_t i = 0; i < t.size(); ++i) {
                    if (at + i < b.size())
                        b[at + i] = static_cast<uint8_t>(t[i]);
                    else
                        b.push_back(static_cast<uint8_t>(t[i]));
                }
            }
            break;
        }
    }

    std::mt19937_64 rng_;
    const Target& target_;
    const std::vector<Bytes>& corpus_;
    size_t maxLen_;
    std::vector<Bytes> recent_;
};

int runTarget(const Target& target, std::vector<std::string> paths) {
    g_target = target.name;
    if (paths.empty()) paths.push_back(std::string(QUORVEL_FUZZ_CORPUS) + "/" + target.name);
    const std::vector<Bytes> corpus = loadCorpus(paths);
    for (const Bytes& input : corpus)
        if (!runOne(target, input)) return 1;
    const size_t mutants =
        static_cast<size_t>(envNumber("QUORVEL_FUZZ_MUTANTS", static_cast<long>(target.mutants)));
    const uint64_t seed = static_cast<uint64_t>(envNumber("QUORVEL_FUZZ_SEED", 1)) ^ fnv1a(target.name);
    const size_t maxLen = static_cast<size_t>(envNumber("QUORVEL_FUZZ_MAX_LEN", 4096));
    Mutator mutator(seed, target, corpus, maxLen);
    const double start = cpuSeconds();
    size_t runs = 0;
    while (runs < mutants) {
        const Bytes input = mutator.next();
        ++runs;
        if (!runOne(target, input)) {
            std::fprintf(stderr, "  mutant %zu of seed %ld\n", runs, envNumber("QUORVEL_FUZZ_SEED", 1));
            return 1;
        }
    }
    std::printf("test_fuzz: %s: %zu corpus inputs and %zu mutants in %.1f CPU seconds, no finding\n",
                target.name, corpus.size(), runs, cpuSeconds() - start);
    return 0;
}

} // namespace

bool registerTarget(Target target) {
    registry().push_back(std::move(target));
    return true;
}

const std::vector<Target>& targets() {
    return registry();
}

} // namespace qvfuzz

int main(int argc, char** argv) {
    using namespace qvfuzz;
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_fuzz <target> [corpus directory or file]... | --list\n");
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--list") {
        for (const Target& t : targets())
            std::printf("%s\n", t.name);
        return 0;
    }
#ifdef QV_FUZZ_DEATH_CALLBACK
    __sanitizer_set_death_callback(&onSanitizerDeath);
#endif
    for (const Target& t : targets())
        if (name == t.name) return runTarget(t, std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "test_fuzz: no target %s\n", name.c_str());
    return 2;
}
