// Splitting DOS paths into drive, directory, name and extension.
#pragma once

#include <string>

struct SplitPath {
    std::string drive;  // "C:" or empty
    std::string dir;    // with its trailing separator, or empty
    std::string name;
    std::string ext;    // the dot and at most three more characters, or empty
};

// drive: the first two characters when the second is a colon; ext: from the last dot after
// the last '\', '/' or ':' (at most 4 characters); name: between the last separator (or the
// drive) and that dot; dir: everything between drive and name.
SplitPath split_path(const std::string& path);

// The name and extension of a path (drive and directory removed), lower-cased: how messages
// name files.
std::string base_name(const char* path);
inline std::string base_name(const std::string& path) { return base_name(path.c_str()); }

// The path with its extension replaced by ext (".i").
std::string with_extension(const std::string& path, const char* ext);
