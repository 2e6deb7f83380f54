/*
 * Exercises the layer that takes DOS-style paths, open modes, wildcards and command lines and
 * carries them out on a host whose file names are case-sensitive. The tests write a path in DOS
 * form, pass it to the dos_ calls or host_path, and often check the outcome through
 * std::filesystem or a plain stream, so that the layer is not judged by its own answers alone.
 * They share a fixture that builds a new directory tree for each test. Some tests also change the
 * working directory or the environment, which belong to the whole process, so the fixture restores
 * the directory and drops the Q mapping afterwards.
 */
#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "platform/dos/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// No drive letter is added, so /tmp/a becomes \tmp\a, a rooted path that is resolved on the
// current drive. While no mapping covers the working directory, that drive is C, whose root is the
// host root.
std::string dos_form(const fs::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The listing calls are not held to an order, so their results are sorted before they are
// compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The tree mixes upper and lower case, has one name without an extension, and holds a directory
// called dir.gif that a file pattern would match by name alone.
class DosTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path saved_cwd;

    void SetUp() override {
        // Saved first, so that TearDown can return here wherever the test moves to.
        saved_cwd = fs::current_path();
        dir = fs::temp_directory_path() /
              ("qz_dos_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left its tree behind, and stray files would upset the
        // listings and the create tests.
        fs::remove_all(dir);
        fs::create_directories(dir / "Sub");
        std::ofstream(dir / "Sub" / "Photo.GIF") << "gif";
        std::ofstream(dir / "A.GIF") << "a";
        std::ofstream(dir / "Seashore.gif") << "s";
        std::ofstream(dir / "readme") << "r";
        std::ofstream(dir / "b.txt") << "b";
        fs::create_directories(dir / "dir.gif");
        // The temporary directory may be reached through a symbolic link, while the working
        // directory is reported with links resolved. The canonical form lets the two be compared.
        // It needs an existing directory, so it comes after the tree is made.
        dir = fs::canonical(dir);
    }
    void TearDown() override {
        // Move out of the tree before it is removed. TearDown also runs after a failed ASSERT, so
        // the mapping does not leak into the next test.
        fs::current_path(saved_cwd);
        unsetenv("QZ_DRIVE_Q");
        fs::remove_all(dir);
    }
};

TEST_F(DosTest, names_are_found_without_regard_to_case_component_by_component) {
    // A component found on disk takes its spelling from there, and one that is not found stays as
    // given: sub\New.txt gives Sub/New.txt, while nosuch\Photo.GIF is unchanged. The second case
    // mixes both separators in one path.
    const struct {
        std::string dos;
        fs::path host;
    } cases[] = {
        {dos_form(dir / "sub" / "photo.gif"), dir / "Sub" / "Photo.GIF"},
        {dos_form(dir) + "\\SUB/PHOTO.gif", dir / "Sub" / "Photo.GIF"},
        {dos_form(dir / "sub" / "New.txt"), dir / "Sub" / "New.txt"},
        {dos_form(dir / "nosuch" / "Photo.GIF"), dir / "nosuch" / "Photo.GIF"},
        {dos_form(dir / "b.txt"), dir / "b.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.host.string()) << c.dos;

    // An exact name wins over one that differs in case.
    std::ofstream(dir / "B.TXT") << "B";
    // Both spellings now exist side by side, so a search that took the first name equal but for
    // case could return the wrong one.
    EXPECT_EQ(host_path(dos_form(dir / "B.TXT")), (dir / "B.TXT").string());
    EXPECT_EQ(host_path(dos_form(dir / "b.txt")), (dir / "b.txt").string());

    // New files keep the name as given.
    FileHandle f = dos_open(dos_form(dir / "SUB" / "Made.I"), "wb");
    ASSERT_TRUE(f);
    f.reset();
    // SUB was matched to the existing Sub, so the new file lands there; only its own name was
    // taken literally.
    EXPECT_TRUE(fs::exists(dir / "Sub" / "Made.I"));
    EXPECT_TRUE(dos_file_exists(dos_form(dir / "sub" / "made.i")));
    EXPECT_EQ(dos_file_size(dos_form(dir / "SUB" / "PHOTO.GIF")), 3);
    EXPECT_FALSE(dos_file_exists(dos_form(dir / "sub")));
    EXPECT_TRUE(dos_dir_exists(dos_form(dir / "sub")));
    // A directory is not a file, whatever the mode.
    for (const char* mode : {"rb", "r+b", "wb"}) EXPECT_FALSE(dos_open(dos_form(dir / "dir.gif"), mode)) << mode;
    // The directory is refused even when its name has to be matched without regard to case first.
    EXPECT_FALSE(dos_open(dos_form(dir / "SUB"), "rb"));
}

TEST_F(DosTest, drive_letters_map_to_their_host_directories) {
    setenv("QZ_DRIVE_Q", dir.c_str(), 1);
    EXPECT_EQ(host_path("Q:\\sub\\photo.gif"), (dir / "Sub" / "Photo.GIF").string());
    EXPECT_EQ(host_path("q:/SUB/Photo.gif"), (dir / "Sub" / "Photo.GIF").string());
    EXPECT_EQ(host_path("R:\\x.i"), "") << "a drive without a mapping does not exist";
    EXPECT_FALSE(dos_open("R:\\x.i", "rb"));
    // The path after C: is the full host path, and it keeps working while Q is mapped to a
    // directory below that root.
    EXPECT_EQ(host_path("C:" + dos_form(dir / "b.txt")), (dir / "b.txt").string()) << "C: is the host root";

    fs::current_path(dir / "Sub");
    // The working directory can be reached through both C and Q; the mapped drive is the one
    // reported.
    EXPECT_EQ(dos_current_drive(), 'Q');
    EXPECT_EQ(dos_current_directory(), "Q:\\Sub");
    EXPECT_EQ(host_path("\\b.txt"), (dir / "b.txt").string()) << "a rooted path stays on the current drive";
    // The parent step is folded away and the file's spelling comes from disk: from Q:\Sub,
    // ..\B.TXT becomes Q:\b.txt.
    EXPECT_EQ(dos_absolute_path("..\\B.TXT"), "Q:\\b.txt");
    fs::current_path(dir);
    // At the top of a drive the backslash stays, since Q: alone would not name the root.
    EXPECT_EQ(dos_current_directory(), "Q:\\");

    // The working directory has not moved, yet it must now be reported under C, so the mapping has
    // to be looked up again on each call.
    unsetenv("QZ_DRIVE_Q");
    EXPECT_EQ(dos_current_drive(), 'C');
    EXPECT_EQ(dos_current_directory(), "C:" + dos_form(dir));
}

TEST_F(DosTest, open_modes_read_write_append_and_update_as_fopen_does) {
    const std::string p = dos_form(dir / "m.txt");
    // Reads through a standard stream, not through dos_open. The handles above each call live in
    // their own blocks, so they are closed and their data written out before the file is read.
    auto contents = [&] {
        std::ifstream in(dir / "m.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        FileHandle f = dos_open(p, "wb");
        ASSERT_TRUE(f);
        std::fputs("hello", f.get());
        EXPECT_EQ(std::ftell(f.get()), 5);
    }
    {
        FileHandle f = dos_open(p, "ab");
        ASSERT_TRUE(f);
        std::fputs(" world", f.get());
    }
    EXPECT_EQ(contents(), "hello world");
    {
        // Update in place: no truncation, reads and writes at the seek position.
        FileHandle f = dos_open(p, "r+b");
        ASSERT_TRUE(f);
        // Offset 6 is the w of "hello world". Overwriting one byte leaves the length at 11, which
        // the seek to the end confirms. C also requires a positioning call between writing and
        // reading on an update stream.
        ASSERT_EQ(std::fseek(f.get(), 6, SEEK_SET), 0);
        std::fputs("W", f.get());
        ASSERT_EQ(std::fseek(f.get(), 0, SEEK_END), 0);
        EXPECT_EQ(std::ftell(f.get()), 11);
        ASSERT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
        int c = std::fgetc(f.get());
        EXPECT_EQ(c, 'h');
        // The pushed-back character counts as unread, so the next fread starts with it and still
        // yields all 11 bytes. The twelfth byte of buf stays zero and ends the string.
        EXPECT_EQ(std::ungetc(c, f.get()), 'h');
        char buf[12] = {};
        EXPECT_EQ(std::fread(buf, 1, 11, f.get()), 11u);
        EXPECT_STREQ(buf, "hello World");
        // Reading exactly 11 bytes does not meet the end of the file; this further read does, and
        // only then is feof set.
        EXPECT_EQ(std::fgetc(f.get()), EOF);
        EXPECT_TRUE(std::feof(f.get()));
    }
    EXPECT_FALSE(dos_open(p, "wxb")) << "exclusive create of an existing file";
    EXPECT_FALSE(dos_open(dos_form(dir / "missing.txt"), "rb"));
    EXPECT_FALSE(dos_open(dos_form(dir / "missing.txt"), "r+b"));
    for (const char* bad : {"", "q", "+w"}) EXPECT_FALSE(dos_open(p, bad)) << "'" << bad << "'";
    // None of the refused opens may have truncated the file or, for the missing name, created one.
    EXPECT_EQ(contents(), "hello World");
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

TEST_F(DosTest, a_seek_reads_what_is_at_the_offset_whether_or_not_the_block_is_held) {
    // Seeks inside the block just read, before it, after it, at the end, after a pushed-back
    // character and after a write: each read gives the file's own bytes at that offset.
    std::string bytes(3 * kStreamBuffer + 123, '\0');
    // The term i * 131 alone repeats every 256 bytes. Adding i / 256 shifts each run, so byte 0 is
    // 0 and byte 256 is 1, and a read that is off by one run shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    { std::ofstream(dir / "s.bin", std::ios::binary) << bytes; }
    FileHandle f = dos_open(dos_form(dir / "s.bin"), "r+b");
    ASSERT_TRUE(f);
    // With unget set, a character is pushed back before the seek under test. With write set, four
    // bytes are written at the offset and nothing is read, so count is not used.
    struct Step { long long at; std::size_t count; bool unget; bool write; };
    // The order matters, because each step starts from the buffer state the one before it left.
    const Step steps[] = {
        {10, 100, false, false},                     // the first block
        {5000, 7, false, false},                     // inside the block held
        {3, 1, false, false},                        // back inside it
        {kStreamBuffer - 2, 5, false, false},        // across its end
        {kStreamBuffer + 9, 50, true, false},        // after ungetc
        {2 * kStreamBuffer + 1, 4, false, true},     // after a write
        {2 * kStreamBuffer, 10, false, false},       // over what was written
        {static_cast<long long>(bytes.size()) - 3, 3, false, false},  // the last bytes
        {static_cast<long long>(bytes.size()), 1, false, false},      // the end: nothing
        {0, 4, false, false},                        // after meeting the end
    };
    for (const Step& s : steps) {
        if (s.write) {
            ASSERT_TRUE(dos_seek(f.get(), s.at));
            ASSERT_EQ(std::fwrite("WXYZ", 1, 4, f.get()), 4u);
            // The expected bytes get the same change as the file. The next step reads 10 bytes
            // from one position earlier: one old byte, WXYZ, then five old bytes.
            bytes.replace(static_cast<std::size_t>(s.at), 4, "WXYZ");
            continue;
        }
        if (s.unget) {
            ASSERT_TRUE(dos_seek(f.get(), s.at));
            ASSERT_NE(std::fgetc(f.get()), EOF);
            // The seek that follows must discard this character; if it survived, it would be read
            // in place of the byte at the offset.
            ASSERT_EQ(std::ungetc('?', f.get()), '?');
        }
        ASSERT_TRUE(dos_seek(f.get(), s.at)) << s.at;
        EXPECT_EQ(std::ftell(f.get()), s.at);
        std::string got(s.count, '\0');
        const std::size_t n = std::fread(got.data(), 1, s.count, f.get());
        // At the end of the file substr gives an empty string, and the min keeps its start within
        // range, beyond which substr throws. Near the end the expected text is shortened, just as
        // the read is.
        const std::string want = bytes.substr(std::min<std::size_t>(static_cast<std::size_t>(s.at), bytes.size()), s.count);
        EXPECT_EQ(got.substr(0, n), want) << "at " << s.at;
    }
    EXPECT_FALSE(dos_seek(f.get(), -1));
}

TEST_F(DosTest, an_exclusive_create_tells_a_taken_name_from_a_failure) {
    // The link's target does not exist, so a check that follows links would call the name free.
    // The name is taken all the same.
    fs::create_symlink("nowhere.i", dir / "dangling.i");
    fs::create_symlink("b.txt", dir / "link.i");
    const struct {
        const char* name;
        CreateOutcome outcome;
    } cases[] = {
        {"new.i", CreateOutcome::created},
        {"b.txt", CreateOutcome::name_taken},
        {"B.TXT", CreateOutcome::name_taken},
        {"dir.gif", CreateOutcome::name_taken},
        {"dangling.i", CreateOutcome::name_taken},
        {"link.i", CreateOutcome::name_taken},
        {"nosuch\\x.i", CreateOutcome::failed},
        {"nul", CreateOutcome::failed},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_create_new(dos_form(dir) + "\\" + c.name), c.outcome) << c.name;
    // The refused creates must leave b.txt at its one byte, whether it was named directly, in
    // another case or through link.i.
    EXPECT_EQ(fs::file_size(dir / "new.i"), 0u);
    EXPECT_EQ(fs::file_size(dir / "b.txt"), 1u);
    EXPECT_FALSE(fs::exists(dir / "nowhere.i")) << "the create followed a link";
    // The name is free and its directory exists, so the armed fault is what makes this create
    // fail. It is disarmed right after the call, so that it cannot reach later file operations.
    fault_arm(FileOp::open, 1);
    EXPECT_EQ(dos_create_new(dos_form(dir / "faulted.i")), CreateOutcome::failed);
    fault_disarm();
    EXPECT_FALSE(fs::exists(dir / "faulted.i"));
}

TEST_F(DosTest, nul_is_the_null_device_in_any_case_and_directory) {
    // The directory part is not consulted: c:\temp\nul is the device whether or not such a
    // directory exists.
    for (const char* name : {"nul", "NUL", "Nul", "c:\\temp\\nul", "sub/NUL"}) {
        EXPECT_EQ(host_path(name), "/dev/null") << name;
        FileHandle f = dos_open(name, "wb");
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(std::fputs("nothing", f.get()) >= 0, true);
    }
    // Only the bare name is the device; with an extension it is an ordinary file name.
    EXPECT_NE(host_path("nul.txt"), "/dev/null");
}

TEST_F(DosTest, patterns_follow_8_3_rules_on_name_and_extension) {
    // Name and extension are matched separately, split at the last dot. A ? at the end of a part
    // may match nothing (a?.txt takes a.txt), but inside a part it needs a character (a?c.*
    // refuses ac.i). Text after * within a part is ignored, so s*x.gif takes sea.gif. The pattern
    // "*." takes only names without an extension.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.gif", "A.GIF", true},        {"*.gif", "Seashore.gif", true}, {"*.gif", "a.gifx", false},
        {"*.gif", "gif", false},         {"*.*", "readme", true},         {"*", "a.b.c", true},
        {"*.*", "Seashore.gif", true},   {"?.gif", "a.gif", true},        {"?.gif", "ab.gif", false},
        {"a?.txt", "a.txt", true},       {"a?c.*", "abc.i", true},        {"a?c.*", "ac.i", false},
        {"s*.gif", "Seashore.GIF", true}, {"s*x.gif", "sea.gif", true},   {"*.i", "moon.i", true},
        {"*.i", "moon.it", false},       {"readme", "README", true},     {"readme", "readme.txt", false},
        {"*.", "readme", true},          {"*.", "b.txt", false},          {"moon.*", "moon", true},
        {"*.tif", "Long.Name.With.Dots.TIF", true},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_match_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosTest, listing_gives_matching_regular_files_and_subdirectories) {
    // The directory dir.gif fits the pattern but is left out, and names come back in their
    // spelling on disk.
    EXPECT_EQ(sorted(dos_list_files(dos_form(dir), "*.gif")), (std::vector<std::string>{"A.GIF", "Seashore.gif"}));
    EXPECT_EQ(sorted(dos_list_files(dos_form(dir), "*.*")),
              (std::vector<std::string>{"A.GIF", "Seashore.gif", "b.txt", "readme"}));
    EXPECT_EQ(sorted(dos_list_files(dos_form(dir), "?.*")), (std::vector<std::string>{"A.GIF", "b.txt"}));
    EXPECT_EQ(sorted(dos_list_dirs(dos_form(dir))), (std::vector<std::string>{"Sub", "dir.gif"}));
    fs::current_path(dir / "Sub");
    // An empty directory argument means the working directory.
    EXPECT_EQ(dos_list_files("", "*.GIF"), (std::vector<std::string>{"Photo.GIF"}));
    EXPECT_TRUE(dos_list_files(dos_form(dir / "missing"), "*.*").empty());
}

TEST_F(DosTest, too_long_paths_are_refused_not_cut) {
    std::string longest = dos_form(dir) + "\\";
    // Fills the path to exactly kMaxDosPath characters, the longest one accepted; one more is
    // refused. The subtraction is unsigned, so the scratch path must be shorter than the limit.
    std::size_t room = kMaxDosPath - longest.size();
    longest += std::string(room, 'x');
    EXPECT_EQ(host_path(longest), (dir / std::string(room, 'x')).string());
    std::string too_long = longest + "y";
    EXPECT_EQ(host_path(too_long), "");
    EXPECT_FALSE(dos_open(too_long, "wb"));
    EXPECT_EQ(dos_delete(too_long), -1);
    EXPECT_FALSE(dos_file_exists(too_long));
}

TEST_F(DosTest, files_and_directories_are_renamed_deleted_and_made) {
    // The names below are relative, so they are looked up in the scratch tree.
    fs::current_path(dir);
    EXPECT_EQ(dos_rename("B.TXT", "c.txt"), 0);
    EXPECT_TRUE(fs::exists(dir / "c.txt"));
    EXPECT_EQ(dos_rename("c.txt", "readme"), -1) << "an existing file is not replaced";
    EXPECT_TRUE(fs::exists(dir / "c.txt"));
    // The new name matches the source file itself when case is ignored, and that must not count as
    // an existing target.
    EXPECT_EQ(dos_rename("c.txt", "C.TXT"), 0) << "a change of case only";
    EXPECT_TRUE(fs::exists(dir / "C.TXT"));
    EXPECT_FALSE(fs::exists(dir / "c.txt"));
    EXPECT_EQ(dos_delete("c.txt"), 0);
    EXPECT_FALSE(fs::exists(dir / "C.TXT"));
    EXPECT_EQ(dos_delete("c.txt"), -1);
    EXPECT_EQ(dos_mkdir("NewDir"), 0);
    EXPECT_EQ(dos_mkdir("newdir"), -1);
    EXPECT_EQ(dos_chdir("NEWDIR"), 0);
    EXPECT_EQ(fs::current_path(), dir / "NewDir");
    EXPECT_EQ(dos_chdir("..\\sub"), 0);
    EXPECT_EQ(fs::current_path(), dir / "Sub");
    // A relative and an absolute spelling of one file give the same string, whatever their case,
    // so the results can be compared to tell whether two names mean the same file.
    EXPECT_EQ(dos_absolute_path("photo.gif"), dos_absolute_path(dos_form(dir / "SUB" / "PHOTO.GIF")));
    EXPECT_NE(dos_absolute_path("photo.gif"), dos_absolute_path("other.gif"));
}

TEST_F(DosTest, command_processor_runs_lines_and_nul_redirection) {
    fs::current_path(dir);
    // Without COMSPEC the built-in choice of command processor is tested; a value inherited from
    // the environment would replace it.
    unsetenv("COMSPEC");
    EXPECT_EQ(dos_system("exit 3"), 3);
    EXPECT_EQ(dos_system("echo hidden > nul"), 0);
    EXPECT_EQ(dos_system("echo hidden >NUL 2>nul"), 0);
    // The host shell would take nul as a plain file name, so the redirection has to be turned to
    // the null device before the line runs.
    EXPECT_FALSE(fs::exists(dir / "nul"));
    EXPECT_FALSE(fs::exists(dir / "NUL"));
    EXPECT_EQ(dos_system("echo kept > out.txt"), 0);
    EXPECT_TRUE(fs::exists(dir / "out.txt"));
    setenv("COMSPEC", "/bin/sh", 1);
    EXPECT_EQ(dos_system("exit 5"), 5);
    unsetenv("COMSPEC");
    EXPECT_EQ(dos_getenv("QZ_SURELY_UNSET_VARIABLE"), "");
}

TEST_F(DosTest, program_directory_holds_the_running_program) {
    std::string d = program_directory();
    ASSERT_FALSE(d.empty());
    // The closing slash lets a file name be appended directly.
    EXPECT_EQ(d.back(), '/');
    // This is the file name of the test program itself, so renaming the program means changing it
    // here too.
    EXPECT_TRUE(fs::exists(fs::path(d) / "unit_dos_test"));
    DosDateTime now = dos_now();
    // DOS dates begin in 1980, and the year is held in full, not as an offset from there.
    EXPECT_GE(now.year, 1980);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
}

}  // namespace
