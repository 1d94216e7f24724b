// Linked into each test program whose cases run the helper on its fixed port. ctest runs such a program under
// the port's lock, and each case ends its helper before the next starts, so nothing of the suite listens
// there when the program starts: a listener then is another program (a helper of another tree, or one
// installed as a service), which would answer the cases in place of their own helper. The program stops in
// one line that names it, before any case.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int kHelperPortChecked = 47893;

// The inodes of the sockets listening where a bind of 127.0.0.1 on the port would meet them.
std::set<std::string> helperPortListeners() {
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", kHelperPortChecked);
    const std::set<std::string> blocking = {"0100007F", "00000000", "00000000000000000000000000000000",
                                            "0000000000000000FFFF00000100007F"};
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, skip, inode;
            fields >> slot >> local >> remote >> state;
            for (int i = 0; i < 5; ++i)
                fields >> skip;
            fields >> inode;
            const size_t colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon) == port &&
                blocking.count(local.substr(0, colon)))
                inodes.insert(inode);
        }
    }
    return inodes;
}

// "pid N, program" of a process holding one of the sockets; empty when none this account can see does.
std::string helperPortOwner(const std::set<std::string>& inodes) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd.path(), linkError).string();
            if (target.rfind("socket:[", 0) != 0 || !inodes.count(target.substr(8, target.size() - 9)))
                continue;
            std::string program = fs::read_symlink(process.path() / "exe", linkError).string();
            if (program.empty()) std::getline(std::ifstream(process.path() / "comm"), program);
            return "pid " + pid + ", " + program;
        }
    }
    return {};
}

class HelperPortCheck : public testing::Environment {
public:
    void SetUp() override {
        const std::set<std::string> inodes = helperPortListeners();
        if (inodes.empty()) return;
        const std::string owner = helperPortOwner(inodes);
        std::fflush(stdout);
        std::fprintf(
            stderr, "127.0.0.1:%d is held by a process that is not this test's helper (%s): stop it first\n",
            kHelperPortChecked, owner.empty() ? "its owner is not visible to this account" : owner.c_str());
        // Every case would meet that process instead of its own helper: none runs.
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

[[maybe_unused]] testing::Environment* const helperPortCheck =
    testing::AddGlobalTestEnvironment(new HelperPortCheck);

} // namespace
