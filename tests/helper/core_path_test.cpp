#include "service/hub/core_path.h"

#include <gtest/gtest.h>

using helper::PathStyle;

namespace {

struct PathCase {
    const char* given;
    const char* expected;
    bool same;
};

TEST(CorePath, WindowsRules) {
    const PathCase cases[] = {
        {R"(C:\Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", true},
        {R"(c:/Dir//QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", true},
        {R"(C:\Dir\.\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", true},
        {R"(C:\Dir\QuorvelCore.exe\)", R"(C:\Dir\QuorvelCore.exe)", true},
        {R"(C:\dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(C:\Dir\quorvelcore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(C:\Dir\..\Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(\\?\C:\Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(C:Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(D:\Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(\Dir\QuorvelCore.exe)", R"(C:\Dir\QuorvelCore.exe)", false},
        {R"(C:\Dir\QuorvelCore.exe\x)", R"(C:\Dir\QuorvelCore.exe)", false},
        // Verbatim paths split at backslashes only and keep their own prefix.
        {R"(\\?\C:\Dir\QuorvelCore.exe)", R"(\\?\c:\Dir\QuorvelCore.exe)", true},
        {R"(\\?\C:\Dir/QuorvelCore.exe)", R"(\\?\C:\Dir\QuorvelCore.exe)", false},
        // UNC and device prefixes compare their names exactly.
        {R"(//server/share/QuorvelCore.exe)", R"(\\server\share\QuorvelCore.exe)", true},
        {R"(\\Server\share\QuorvelCore.exe)", R"(\\server\share\QuorvelCore.exe)", false},
        {R"(\\?\UNC\server\share\QuorvelCore.exe)", R"(\\server\share\QuorvelCore.exe)", false},
        {R"(\\.\dev\QuorvelCore.exe)", R"(//./dev/QuorvelCore.exe)", true},
        // A leading "." stays in a rootless path; elsewhere it is dropped.
        {R"(.\QuorvelCore.exe)", R"(QuorvelCore.exe)", false},
        {R"(a\.\QuorvelCore.exe)", R"(a\QuorvelCore.exe)", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper::sameCorePath(c.given, c.expected, PathStyle::Windows), c.same)
            << c.given << " vs " << c.expected;
    }
}

TEST(CorePath, PosixRules) {
    const PathCase cases[] = {
        {"/opt/q/bin/QuorvelCore", "/opt/q/bin/QuorvelCore", true},
        {"/opt//q/./bin/QuorvelCore/", "/opt/q/bin/QuorvelCore", true},
        {"/opt/q/../q/bin/QuorvelCore", "/opt/q/bin/QuorvelCore", false},
        {"/opt/Q/bin/QuorvelCore", "/opt/q/bin/QuorvelCore", false},
        {R"(/opt\q/bin/QuorvelCore)", "/opt/q/bin/QuorvelCore", false},
        {"opt/q/bin/QuorvelCore", "/opt/q/bin/QuorvelCore", false},
        {"", "/opt/q/bin/QuorvelCore", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper::sameCorePath(c.given, c.expected, PathStyle::Posix), c.same)
            << c.given << " vs " << c.expected;
    }
}

TEST(CorePath, CoreAddressForm) {
    const std::string prefix(helper::kCoreAddressPrefix);
    ASSERT_EQ(prefix.size(), 22u);
    const struct {
        std::string arg;
        bool ok;
    } cases[] = {
        {prefix + "a", true},
        {prefix + "0123456789abcdef", true},
        {prefix + "Z9", true},
        {prefix, false},
        {prefix + "0123456789abcdefg", false},
        {prefix + "ab-c", false},
        {prefix + "ab\xC3\xA9", false},
        {prefix + "ab c", false},
        {R"(\\.\pipe\zentorracore_abc)", false},
        {"/tmp/ZentorraCore_abc", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helper::isWellFormedCoreAddress(c.arg), c.ok) << c.arg;
}

} // namespace
