#include "platform/user_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

// An XDG variable counts only when it holds an absolute path; a relative one is ignored, as the
// base directory rules say a user's tools should.
std::string base_dir(const char* variable, const char* below_home) {
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + below_home;
    return {};
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string user_data_dir() {
    std::string base = base_dir("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base + "/qz";
}

std::string user_config_dir() {
    std::string base = base_dir("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base + "/qz";
}

bool make_user_dir(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!is_directory(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return is_directory(path);
}
