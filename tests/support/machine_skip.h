#pragma once

// What this machine may lack for a case to skip, and nothing else: the test main fails a program with a skip
// that names none of these (a package that scripts/test.sh installs, or a stand-in that did not start, is a
// failure). QV_REQUIRE_FIXTURES (test_support.h) skips with the fixtures' text.

#include <gtest/gtest.h>

namespace qvtest {

enum class MachineLacks { displayServer, root, networkNamespace, sharedFixtures };

inline const char* machineLacksText(MachineLacks what) {
    switch (what) {
    case MachineLacks::displayServer:
        return "this machine has no display server";
    case MachineLacks::root:
        return "this run is not root";
    case MachineLacks::networkNamespace:
        return "this machine makes no network namespace";
    case MachineLacks::sharedFixtures:
        return "shared fixtures are absent";
    }
    return "";
}

} // namespace qvtest

#define QV_SKIP_MACHINE_LACKS(what) GTEST_SKIP() << qvtest::machineLacksText(qvtest::MachineLacks::what)
