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
