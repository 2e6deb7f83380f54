/*
 * Turns environment variables into per-user directory paths, creates such directories, and reads
 * and writes small files whole. The path functions only build strings, and an empty string means
 * no place was found. Callers therefore pass a path to make_user_dir before writing, since
 * write_user_file creates no directories.
 */
#include "platform/user_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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

std::string default_install_dir() { return ::geteuid() == 0 ? std::string("/opt/qz") : user_data_dir(); }

bool directory_writable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Tries each prefix ending before a slash, then the whole path: "/a/b" gives "/a", then "/a/b".
bool make_user_dir(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is let through because another run may create the directory between the two
        // calls; a plain file in the way is caught by a later mkdir or the final check.
        if (!is_directory(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return is_directory(path);
}

bool read_user_file(const std::string& path, std::string* text, std::size_t limit) {
    text->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[4096];
    std::size_t n;
    // A file longer than limit is cut there and still counts as success.
    while (text->size() < limit && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, std::min(n, limit - text->size()));
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool write_user_file(const std::string& path, const std::string& text) {
    // The process number keeps two runs from writing the same temporary.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    // The call stands before ok so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}
