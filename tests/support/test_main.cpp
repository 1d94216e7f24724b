#include "support/machine_skip.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#ifdef QUORVEL_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// A run that asked for a name outside this machine fails, in a case or not.
std::atomic<bool> askedOutside{false};

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isNumeric(const char* node) {
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, node, buf) == 1 || inet_pton(AF_INET6, node, buf) == 1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Names that never leave the machine: loopback by name.
bool isLoopbackName(const std::string& name) {
    return name == "localhost" || endsWith(name, ".localhost");
}

// The reserved names that never resolve: answered here as the resolver would, without asking it.
bool isReservedName(const std::string& name) {
    for (std::string_view tld : {".invalid", ".test", ".example"})
        if (endsWith(name, tld) || name == tld.substr(1)) return true;
    return false;
}

// Why a skip may stand: it names what this machine lacks.
bool skipIsExplained(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.skipped()) continue;
        const std::string_view message = part.message();
        for (auto what : {qvtest::MachineLacks::displayServer, qvtest::MachineLacks::root,
                          qvtest::MachineLacks::networkNamespace, qvtest::MachineLacks::sharedFixtures})
            if (message.find(qvtest::machineLacksText(what)) != std::string_view::npos) return true;
    }
    return false;
}

int unexplainedSkips() {
    int count = 0;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!info.should_run() || !info.result()->Skipped() || skipIsExplained(*info.result())) continue;
            std::fprintf(stderr,
                         "%s.%s skipped without naming what this machine lacks: a skip is a failure here\n",
                         info.test_suite_name(), info.name());
            ++count;
        }
    }
    return count;
}

} // namespace

// Every lookup of the test program goes through here: a name outside this machine fails the run (and the case
// that asked), and is never sent to the resolver.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && *node && !isNumeric(node)) {
        const std::string name = lower(node);
        if (!isLoopbackName(name)) {
            if (!isReservedName(name)) {
                askedOutside = true;
                std::fprintf(stderr, "asked for a name outside this machine: %s\n", node);
                if (testing::UnitTest::GetInstance()->current_test_info())
                    ADD_FAILURE() << "asked for a name outside this machine: " << node;
            }
            return EAI_NONAME;
        }
    }
    return real(node, service, hints, res);
}

int main(int argc, char** argv) {
#ifdef QUORVEL_GUI_TEST
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Without the stand-in service the client's service origins are its public hosts: a test points them at a
    // loopback port that nothing serves, unless it starts the stand-in (which sets its own).
    if (qEnvironmentVariableIsEmpty("QUORVEL_ZENTORRA_ORIGINS"))
        qputenv("QUORVEL_ZENTORRA_ORIGINS", "https://127.0.0.1:9");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    const int unexplained = unexplainedSkips();
    if (askedOutside) std::fprintf(stderr, "this run asked for a name outside this machine\n");
    return result != 0 || unexplained > 0 || askedOutside ? 1 : 0;
}
