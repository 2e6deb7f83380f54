// The helpers that resolve bare file names in the data directory and claim working files there.
#include "app/data_files.h"

#include <cstdio>
#include <cstring>

#include "base/paths.h"
#include "base/strings.h"

std::string data_path(const Options& options, const char* name) {
    if (!name) return "";
    std::string result;
    SplitPath s = split_path(name);
    if (s.drive.empty() && s.dir.empty()) {
        result = options.data_directory;
        // A directory written with the host's separator needs no backslash either.
        if (!result.empty() && result.back() != '\\' && result.back() != '/') result += '\\';
        result += name;
    } else {
        result = name;
    }
    if (result.size() > kMaxDosPath) return "";  // refused, never cut
    return result;
}

FileHandle open_data_file(const Options& options, const char* name, const char* mode) {
    const std::string path = data_path(options, name);
    if (path.empty()) return nullptr;
    return dos_open(path, mode);
}

int delete_data_file(const Options& options, const char* name) {
    const std::string path = data_path(options, name);
    if (path.empty()) return -1;
    return dos_delete(path);
}

bool data_file_exists(const Options& options, const char* name) {
    const std::string path = data_path(options, name);
    return !path.empty() && dos_file_exists(path);
}

std::string find_data_file(const Options& options, const std::string& name) {
    const SplitPath s = split_path(name);
    if (!s.drive.empty() || !s.dir.empty() || data_file_exists(options, name.c_str())) return name;
    const std::string beside = program_directory() + name;
    return dos_file_exists(beside) ? beside : name;
}

int claim_data_file(const Options& options, const std::function<std::string(int)>& name_of, int first) {
    // Enough names to pass over what other runs hold or left behind. The exclusive create
    // itself tells a taken name (whatever has it, even a link to nothing, and even when another
    // run removes it a moment later) from a directory that refuses every name, where trying
    // on is useless.
    constexpr int kNamesTried = 1000;
    for (int n = first; n < first + kNamesTried; ++n) {
        const std::string path = data_path(options, name_of(n));
        if (path.empty()) return -1;
        switch (dos_create_new(path)) {
            case CreateOutcome::created: return n;
            case CreateOutcome::name_taken: break;
            case CreateOutcome::failed: return -1;
        }
    }
    return -1;
}

int claim_working_file(const Options& options, const std::function<std::string(int)>& name_of, int first) {
    const int n = claim_data_file(options, name_of, first);
    if (n >= 0) dos_mark_working(data_path(options, name_of(n)));
    return n;
}

void release_data_file(const Options& options, const std::string& name) {
    const std::string path = data_path(options, name);
    if (!path.empty() && dos_file_size(path) == 0) (void)dos_delete(path);
}

bool same_file(const std::string& a, const std::string& b) {
    std::string x = dos_absolute_path(a);
    std::string y = dos_absolute_path(b);
    if (x.empty() || y.empty()) return false;
    return str_icmp(x.c_str(), y.c_str()) == 0;
}

bool set_data_directory(Options& options, const char* dir) {
    if (!dir) dir = "";
    if (dir[0] == ' ') dir = "";
    if (std::strlen(dir) > static_cast<std::size_t>(kMaxDataDirectory)) return false;
    std::snprintf(options.data_directory, sizeof options.data_directory, "%s", dir);
    return true;
}
