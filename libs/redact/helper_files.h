#pragma once

// Where the helper service keeps the files of its installation, apart from its program directory: the caller
// token and the installing account, and here also its process id and its own error output. Client and helper
// find the directory from the same environment: $XDG_STATE_HOME, else ~/.local/state, then
// "ZentorraHelperService".

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace qv::helperfiles {

inline constexpr const char kDirName[] = "ZentorraHelperService";
inline constexpr const char kTokenFileName[] = "ZentorraHelperService.token";
// The user id of the account that installed the helper, whose client gets connection slots of its own.
inline constexpr const char kInstallerFileName[] = "ZentorraHelperService.installer";
inline constexpr const char kPidFileName[] = "ZentorraHelperService.pid";
inline constexpr const char kLogFileName[] = "ZentorraHelperService.log";

inline std::string stateDir() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/" + kDirName;
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.local/state/" + kDirName;
}

} // namespace qv::helperfiles
