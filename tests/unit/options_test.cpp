/*
 * Checks the start values of the options and how file names are resolved against the data
 * directory they hold. data_path is the centre: opening, testing and deleting a data file are
 * tried with the same options and names, and all fail when it has no path to give. The remaining
 * tests cover comparing two names and changing the directory.
 */
#include "app/data_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Longest path the file services take, and one for its terminator.
constexpr int kDataPathSize = static_cast<int>(kMaxDosPath) + 1;

// Fresh options whose data directory is dir.
Options in_directory(const char* dir) {
    // Writes the field directly, without set_data_directory and its rules, so a test can start
    // from any text that fits; snprintf would cut a longer one.
    Options o;
    std::snprintf(o.data_directory, sizeof o.data_directory, "%s", dir);
    return o;
}

}  // namespace

TEST(Options, start_values) {
    Options o;
    EXPECT_EQ(o.stack, 0);
    EXPECT_EQ(o.backup, 1);
    EXPECT_EQ(o.coordinates, 0);
    EXPECT_EQ(o.palette_bar, 0);
    EXPECT_EQ(o.gamma, 1.0);
    EXPECT_EQ(o.quality, 75);
    EXPECT_EQ(o.keywait + o.delay + o.playbackwards + o.continuous + o.fullscreen, 0);
    EXPECT_STREQ(o.data_directory, ".");
}

// A backslash is added only when the directory is not empty and does not already end in a
// separator of either kind. A name with a separator or a drive of its own is returned unchanged,
// so "d:photo.i" ignores C:\DATA.
TEST(DataPath, bare_names_go_into_the_data_directory) {
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\DATA", "photo.i", "C:\\DATA\\photo.i"},
        {"C:\\DATA\\", "photo.i", "C:\\DATA\\photo.i"},
        {"", "photo.i", "photo.i"},
        {".", "qz.rc", ".\\qz.rc"},
        {"/tmp/data/", "a.gif", "/tmp/data/a.gif"},
        {"C:\\DATA", "sub\\photo.i", "sub\\photo.i"},
        {"C:\\DATA", "d:photo.i", "d:photo.i"},
        {"C:\\DATA", "/abs/photo.i", "/abs/photo.i"},
    };
    for (const auto& c : cases) {
        const Options o = in_directory(c.dir);
        EXPECT_EQ(data_path(o, c.name), c.path) << c.dir << " + " << c.name;
    }
}

// An empty string is the sign of refusal, and a cut path is never returned, since it could name a
// different file. The callers must turn it into their own failure: no handle, not existing, or a
// nonzero result from deleting.
TEST(DataPath, a_path_that_does_not_fit_is_refused_not_cut) {
    std::string dir(80, 'd');
    const Options o = in_directory(dir.c_str());
    // The directory, a backslash and the name: one character more than the buffer holds.
    std::string name(kDataPathSize - 81, 'n');
    EXPECT_EQ(data_path(o, name.c_str()), "");
    // One character less fills the buffer exactly, with the last place left for the terminator.
    name.pop_back();
    EXPECT_EQ(data_path(o, name.c_str()).size(), std::size_t(kDataPathSize - 1));
    name += "n";
    EXPECT_FALSE(open_data_file(o, name.c_str(), "rb"));
    EXPECT_FALSE(data_file_exists(o, name.c_str()));
    EXPECT_NE(delete_data_file(o, name.c_str()), 0);
    // This name has a directory of its own and is not joined to anything, yet the length limit
    // holds for it too.
    std::string long_name = "sub\\" + std::string(kDataPathSize, 'n');
    EXPECT_EQ(data_path(o, long_name.c_str()), "");
    EXPECT_EQ(data_path(o, nullptr), "");
}

// The standard library's view of the directory is compared with the program's at each step. The
// inner block ends the handle's life first, so the file is closed before it is looked for and
// deleted.
TEST(DataPath, files_are_opened_tested_and_deleted_in_the_data_directory) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qz_options_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    const Options o = in_directory(dir.string().c_str());
    {
        FileHandle f = open_data_file(o, "note.txt", "wb");
        ASSERT_TRUE(f);
        std::fputs("x", f.get());
    }
    EXPECT_TRUE(fs::exists(dir / "note.txt"));
    EXPECT_TRUE(data_file_exists(o, "note.txt"));
    EXPECT_EQ(delete_data_file(o, "note.txt"), 0);
    EXPECT_FALSE(fs::exists(dir / "note.txt"));
    EXPECT_FALSE(data_file_exists(o, "note.txt"));
    fs::remove_all(dir);
}

// Names are made absolute and "." and ".." are folded away before comparing, so "sub\..\a.i"
// equals "a.i". Forward slashes and backslashes both separate.
TEST(SameFile, compares_absolute_names_ignoring_case) {
    EXPECT_TRUE(same_file("a.i", "A.I"));
    EXPECT_TRUE(same_file("a.i", ".\\a.i"));
    EXPECT_TRUE(same_file("sub\\..\\a.i", "a.i"));
    EXPECT_TRUE(same_file("/tmp/x/y.i", "/TMP/X/../x/Y.I"));
    EXPECT_FALSE(same_file("a.i", "b.i"));
    EXPECT_FALSE(same_file("sub\\a.i", "a.i"));
}

// Text starting with a space counts as a successful request for an empty directory, whatever
// follows the space. A refused text leaves the previous directory in place.
TEST(DataDirectory, leading_space_empties_and_long_text_is_refused) {
    Options o = in_directory("keep");
    EXPECT_TRUE(set_data_directory(o, " anything"));
    EXPECT_STREQ(o.data_directory, "");
    EXPECT_TRUE(set_data_directory(o, "C:\\DATA"));
    EXPECT_STREQ(o.data_directory, "C:\\DATA");
    std::string too_long(84, 'x');
    EXPECT_FALSE(set_data_directory(o, too_long.c_str()));
    EXPECT_STREQ(o.data_directory, "C:\\DATA");
}
