/*
 * Checks how split_path cuts a path into drive, directory, name and extension, with an empty
 * string for a part that is absent.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(SplitPath, splits_drive_directory_name_and_extension) {
    // The last dot after the last separator starts the extension, which is cut to three letters
    // after its dot: .tiff becomes .tif.
    const SplitCase cases[] = {
        {"c:\\images\\moon.gif", "c:", "\\images\\", "moon", ".gif"},
        {"moon.i", "", "", "moon", ".i"},
        {"demo", "", "", "demo", ""},
        {"a:x", "a:", "", "x", ""},
        {"dir/sub/photo.tiff", "", "dir/sub/", "photo", ".tif"},
        {"..\\a.b.c", "", "..\\", "a.b", ".c"},
        {"dir.x\\name", "", "dir.x\\", "name", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SplitPath s = split_path(c.path);
        EXPECT_EQ(s.drive, c.drive) << c.path;
        EXPECT_EQ(s.dir, c.dir) << c.path;
        EXPECT_EQ(s.name, c.name) << c.path;
        EXPECT_EQ(s.ext, c.ext) << c.path;
    }
}
