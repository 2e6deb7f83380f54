/*
 * Cuts a path string at its last separator and last dot, by text alone with no look at the disk;
 * with_extension rebuilds a path from split_path's parts.
 */
#include "base/paths.h"

#include "base/strings.h"

SplitPath split_path(const std::string& path) {
    SplitPath s;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        s.drive = path.substr(0, 2);
        start = 2;
    }
    std::size_t last_sep = path.find_last_of("\\/:");
    std::size_t name_start = (last_sep == std::string::npos || last_sep < start) ? start : last_sep + 1;
    s.dir = path.substr(start, name_start - start);
    std::size_t dot = path.find('.', name_start);
    // Moves on to the last dot, so b.tar.gz gives the name b.tar and the extension .gz.
    for (std::size_t d = dot; d != std::string::npos; d = path.find('.', d + 1)) dot = d;
    if (dot == std::string::npos) {
        s.name = path.substr(name_start);
    } else {
        s.name = path.substr(name_start, dot - name_start);
        // Characters past the fourth land in no part: .jpeg becomes .jpe.
        s.ext = path.substr(dot, 4);
    }
    return s;
}

std::string base_name(const char* path) {
    const char* start = path ? path : "";
    for (const char* p = start; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    return lower_copy(start);
}

std::string with_extension(const std::string& path, const char* ext) {
    const SplitPath s = split_path(path);
    return s.drive + s.dir + s.name + ext;
}
