// The fault switch: what QZ_FAULT accepts, and that armed faults strike the streams and file
// operations of the DOS layer where a disk would fail.
#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "platform/dos/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads with a standard stream instead of dos_open, so checking a file stays apart from the
// operations under test. A missing file gives an empty string, not an error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// this returns.
void write_plain(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The armed faults and the counters belong to the whole process, not to a stream. Each test
// therefore starts and ends disarmed, and works in a directory of its own.
class FaultsTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        fault_disarm();
        dir = fs::temp_directory_path() /
              ("qz_faults_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was broken off may have left its directory behind; old files would upset the
        // tests that check that a file does not exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fault_disarm();
        fs::remove_all(dir);
    }

    // Reads a file through dos_open in 4 KiB pieces; the bytes read, and the end state.
    struct ReadResult {
        std::size_t bytes = 0;
        bool error = false, eof = false;
    };
    ReadResult read_through(const fs::path& p) {
        ReadResult r;
        FileHandle f = dos_open(p.string(), "rb");
        EXPECT_TRUE(f);
        // EXPECT and a plain return are used because a gtest ASSERT cannot stand in a function
        // that returns a value.
        if (!f) return r;
        char buf[4096];
        for (;;) {
            std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
            r.bytes += n;
            // fread gives less than a full piece only at the end or on an error, so this ends the
            // loop in both cases. A file of an exact multiple of 4096 bytes takes one more round
            // that gives 0.
            if (n < sizeof buf) break;
        }
        // Both flags have to be taken while the stream is open; the handle closes it on return.
        r.error = std::ferror(f.get()) != 0;
        r.eof = std::feof(f.get()) != 0;
        return r;
    }
};

TEST(FaultSpecTest, good_specifications_are_parsed_and_bad_ones_refused) {
    using F = PlannedFault;
    const FileOp W = FileOp::write, R = FileOp::read;
    // Counts start at 1, blanks around an entry are allowed, and the word delete stands for
    // FileOp::remove. Only read and write take :short, since an open or fsync has no length to
    // halve. One bad or empty entry makes the whole text bad, as in "write:3,".
    const struct {
        const char* text;
        bool good;
        std::vector<PlannedFault> faults;
    } cases[] = {
        {"", true, {}},
        {"write:3", true, {F{W, 3, FaultKind::fail}}},
        {"write:3:short", true, {F{W, 3, FaultKind::short_transfer}}},
        {"read:2:short", true, {F{R, 2, FaultKind::short_transfer}}},
        {"read:2,open:1", true, {F{R, 2, FaultKind::fail}, F{FileOp::open, 1, FaultKind::fail}}},
        {" rename:1 , delete:1,fsync:12", true,
         {F{FileOp::rename, 1, FaultKind::fail}, F{FileOp::remove, 1, FaultKind::fail},
          F{FileOp::fsync, 12, FaultKind::fail}}},
        {"write:2,write:5", true, {F{W, 2, FaultKind::fail}, F{W, 5, FaultKind::fail}}},
        {"write", false, {}},
        {"write:", false, {}},
        {"write:0", false, {}},
        {"write:-1", false, {}},
        {"write:+1", false, {}},
        {"write:3x", false, {}},
        {"write:99999999999999999999", false, {}},
        {"write:3:long", false, {}},
        {"write:3:short:x", false, {}},
        {"open:1:short", false, {}},
        {"fsync:1:short", false, {}},
        {"erase:1", false, {}},
        {"WRITE:3", false, {}},
        {"write:3,", false, {}},
        {",", false, {}},
        {"write:3,,read:1", false, {}},
        {":3", false, {}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry in it, so the checks below also prove that parsing
        // replaces old contents, and that a refusal empties the list.
        std::vector<PlannedFault> got{{FileOp::open, 9, FaultKind::fail}};
        std::string reason;
        bool good = parse_fault_plan(c.text, &got, &reason);
        EXPECT_EQ(good, c.good) << "'" << c.text << "'";
        if (good) {
            EXPECT_EQ(got, c.faults) << "'" << c.text << "'";
        } else {
            EXPECT_TRUE(got.empty()) << "'" << c.text << "'";
            EXPECT_FALSE(reason.empty()) << "'" << c.text << "'";
        }
    }
}

// The number says which allocation fails, and a plus sign after it sets onward: " 12+ " gives nth
// 12 with onward true, "7" gives nth 7 with onward false.
TEST(AllocFailureSpec, takes_a_count_from_one_with_an_optional_plus) {
    struct Case {
        const char* text;
        bool good;
        long long nth;
        bool onward;
    };
    const Case cases[] = {{"7", true, 7, false}, {" 12+ ", true, 12, true}, {"1+", true, 1, true},
                          {"0", false, 0, false}, {"+", false, 0, false}, {"7++", false, 0, false},
                          {"x", false, 0, false}, {"", false, 0, false}, {"-3", false, 0, false}};
    for (const auto& c : cases) {
        long long nth = 0;
        bool onward = false;
        EXPECT_EQ(parse_alloc_failure(c.text, &nth, &onward), c.good) << "'" << c.text << "'";
        // After a refusal only the return value is checked; the two outputs are left open.
        if (c.good) {
            EXPECT_EQ(nth, c.nth) << c.text;
            EXPECT_EQ(onward, c.onward) << c.text;
        }
    }
}

TEST_F(FaultsTest, a_bad_specification_arms_nothing_and_says_so_in_one_line) {
    ::testing::internal::CaptureStderr();
    // The first entry is good on its own, so the open further down shows that a bad second entry
    // keeps the first from being armed as well.
    EXPECT_FALSE(fault_arm_text("open:1,bogus:2"));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("QZ_FAULT"), std::string::npos) << said;
    EXPECT_NE(said.find("bogus"), std::string::npos) << said;
    // Needed before the next check: for an empty text size() - 1 wraps round to npos, which is
    // also what find returns, and the comparison would pass.
    ASSERT_FALSE(said.empty());
    // The first newline has to be the last character, which means one line, properly ended.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    // This open also creates the file x that the "rb" opens below need.
    EXPECT_TRUE(dos_open((dir / "x").string(), "wb")) << "the good part of a bad value must not be armed";

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(fault_arm_text("open:2"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Counting starts at the arming, so the "wb" open above does not matter: the first open
    // passes, the second fails, and the third passes because the fault is spent.
    EXPECT_TRUE(dos_open((dir / "x").string(), "rb"));
    EXPECT_FALSE(dos_open((dir / "x").string(), "rb"));
    EXPECT_TRUE(dos_open((dir / "x").string(), "rb"));
}

TEST_F(FaultsTest, an_open_fault_makes_dos_open_fail_without_touching_the_file) {
    const fs::path p = dir / "keep.i";
    write_plain(p, "contents");
    for (const char* mode : {"rb", "wb", "r+b", "ab"}) {
        // A fault strikes once, so it is armed again for each mode. "wb" is the telling one: had
        // the real open taken place, the file would have been cut to nothing.
        fault_arm(FileOp::open, 1);
        EXPECT_FALSE(dos_open(p.string(), mode)) << mode;
        EXPECT_EQ(read_all(p), "contents") << mode;
    }
    fault_arm(FileOp::open, 1);
    EXPECT_FALSE(dos_open((dir / "new.i").string(), "wb"));
    EXPECT_FALSE(fs::exists(dir / "new.i"));
}

TEST_F(FaultsTest, read_faults_make_fread_come_up_short) {
    const fs::path p = dir / "big.i";
    // Three full buffers and a last part of 500 bytes, so the cases below can strike a full buffer
    // as well as a partly filled one.
    const std::size_t size = 3 * kStreamBuffer + 500;
    write_plain(p, std::string(size, 'r'));

    // The counters run on through the process, so tests compare differences and not absolute
    // numbers.
    long long before = fault_count(FileOp::read);
    ReadResult whole = read_through(p);
    EXPECT_EQ(whole.bytes, size);
    EXPECT_TRUE(whole.eof && !whole.error);
    EXPECT_EQ(fault_count(FileOp::read) - before, 5) << "four buffers and the read that meets the end";

    // The bytes are those of the reads before the struck one, plus half of that one if it is
    // short. With nth 3 and short that is two buffers and a half; with nth 4 it is three buffers
    // and half of the last 500, which is 250.
    const struct {
        long long nth;
        FaultKind kind;
        std::size_t bytes;
        bool error;
    } cases[] = {
        {1, FaultKind::fail, 0, true},
        {2, FaultKind::fail, kStreamBuffer, true},
        {4, FaultKind::fail, 3 * kStreamBuffer, true},
        {1, FaultKind::short_transfer, kStreamBuffer / 2, false},
        {3, FaultKind::short_transfer, 2 * kStreamBuffer + kStreamBuffer / 2, false},
        {4, FaultKind::short_transfer, 3 * kStreamBuffer + 250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("read " + std::to_string(c.nth) + (c.kind == FaultKind::short_transfer ? " short" : ""));
        // nth is counted from this call, so the reads of earlier rounds do not shift it.
        fault_arm(FileOp::read, c.nth, c.kind);
        ReadResult r = read_through(p);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.error, c.error);
        // A short read looks to the caller like an ordinary end of file: eof is set and error is
        // not. Only a failed read sets the error flag.
        EXPECT_EQ(r.eof, !c.error);
        fault_disarm();
    }

    // After a short read the file position is behind what was delivered: reading on (once the
    // caller has taken note of the end) gives the rest, not a gap.
    FileHandle f = dos_open(p.string(), "rb");
    ASSERT_TRUE(f);
    fault_arm(FileOp::read, 1, FaultKind::short_transfer);
    std::string got(size, '\0');
    std::size_t first = std::fread(got.data(), 1, size, f.get());
    EXPECT_LT(first, size);
    // The position must match the bytes delivered, or a caller that goes on from it would skip the
    // half that was held back.
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(first));
    std::clearerr(f.get());
    ASSERT_EQ(std::fseek(f.get(), static_cast<long>(first), SEEK_SET), 0);
    EXPECT_EQ(std::fread(got.data() + first, 1, size - first, f.get()), size - first);
}

TEST_F(FaultsTest, write_faults_reach_plain_streams_too) {
    const fs::path p = dir / "w.txt";
    FileHandle f = dos_open(p.string(), "wb");
    ASSERT_TRUE(f);
    std::fputs("first", f.get());
    // Puts "first" on the disk before the fault is armed, so that write 1 of the fault is the one
    // carrying "second".
    EXPECT_EQ(std::fflush(f.get()), 0);
    fault_arm(FileOp::write, 1, FaultKind::short_transfer);
    std::fputs("second", f.get());
    EXPECT_NE(std::fflush(f.get()), 0);
    EXPECT_TRUE(std::ferror(f.get()));
    // Closes the stream before the file is read. The check after it also shows that closing does
    // not write the missing "ond" later.
    f.reset();
    EXPECT_EQ(read_all(p), "firstsec") << "a short write puts half of its buffer on the disk";
}

TEST_F(FaultsTest, rename_and_delete_faults_leave_the_files_alone) {
    const fs::path a = dir / "a.i", b = dir / "b.i";
    write_plain(a, "A");
    write_plain(b, "B");
    fault_arm(FileOp::rename, 1);
    EXPECT_EQ(dos_rename(a.string(), (dir / "c.i").string()), -1);
    // The fault armed before was used up by the failed dos_rename. dos_replace is struck by the
    // same kind, because it counts as a rename too.
    fault_arm(FileOp::rename, 1);
    EXPECT_EQ(dos_replace(a.string(), b.string()), -1);
    fault_arm(FileOp::remove, 1);
    EXPECT_EQ(dos_delete(a.string()), -1);
    EXPECT_EQ(read_all(a), "A");
    EXPECT_EQ(read_all(b), "B");
    EXPECT_FALSE(fs::exists(dir / "c.i"));

    // Taken after the faults have struck, so the two operations below, which succeed, must each
    // add exactly one.
    long long renames = fault_count(FileOp::rename), deletes = fault_count(FileOp::remove);
    EXPECT_EQ(dos_replace(a.string(), b.string()), 0);
    EXPECT_EQ(read_all(b), "A");
    EXPECT_EQ(dos_delete(b.string()), 0);
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(fault_count(FileOp::rename), renames + 1);
    EXPECT_EQ(fault_count(FileOp::remove), deletes + 1);
}

TEST_F(FaultsTest, the_null_device_is_not_counted) {
    // Takes all counters at once, so that an open, a read or a write on the device would show in
    // the comparison below.
    auto before = fault_counts();
    FileHandle f = dos_open("nul", "wb");
    ASSERT_TRUE(f);
    // Four times the stream buffer, more than could just sit in it until the close.
    std::string big(4 * kStreamBuffer, 'z');
    EXPECT_EQ(std::fwrite(big.data(), 1, big.size(), f.get()), big.size());
    // Closed before the counters are compared, so that anything written at the close would be
    // included.
    f.reset();
    FileHandle g = dos_open("NUL", "rb");
    ASSERT_TRUE(g);
    EXPECT_EQ(std::fgetc(g.get()), EOF);
    EXPECT_EQ(fault_counts(), before);
    EXPECT_EQ(dos_delete("nul"), -1) << "the device is not removed";
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Run in a child process by the test below, with QZ_FAULT and QZ_FAULT_COUNT set; skipped on
// its own. Its first file operation arms the switch from the environment.
TEST(FaultEnvironmentChild, arms_from_the_environment) {
    const char* where = std::getenv("QZ_FAULT_CHILD_DIR");
    // In an ordinary run of the whole program these variables are not set and the test steps
    // aside.
    if (!where || !std::getenv("QZ_FAULT")) GTEST_SKIP() << "runs only as the child of environment_arms_the_switch_and_counts_at_exit";
    const fs::path p = fs::path(where) / "env.txt";
    FileHandle f = dos_open(p.string(), "wb");  // open 1
    ASSERT_TRUE(f);
    std::fputc('x', f.get());
    EXPECT_EQ(std::fflush(f.get()), 0);  // write 1
    std::fputc('y', f.get());
    // The parent starts this test twice. With write:2 the second flush must fail; with the bad
    // value write:zero nothing is armed and the same flush must succeed.
    const bool armed = std::string(std::getenv("QZ_FAULT")) == "write:2";
    EXPECT_EQ(std::fflush(f.get()) != 0, armed) << "QZ_FAULT=write:2 was not armed";  // write 2
    f.reset();
    FileHandle g = dos_open(p.string(), "rb");  // open 2
    ASSERT_TRUE(g);
    // Holds in both runs, since x was flushed before the second write was tried.
    EXPECT_EQ(std::fgetc(g.get()), 'x');  // read 1
    // A write that was made to fail is counted like one that went through, so the number is 2 in
    // both runs.
    EXPECT_EQ(fault_count(FileOp::write), 2);
}

TEST_F(FaultsTest, environment_arms_the_switch_and_counts_at_exit) {
    const fs::path counts = dir / "counts.txt";
    // The child is this same program, found by its file name: the binary has to be called
    // unit_faults_test and lie in program_directory(), whose result must end in a separator.
    std::string self = program_directory() + "unit_faults_test";
    // The variables are set in front of the command, which takes a POSIX shell. The filter
    // matters: without it the child would run this test too and start children of its own.
    std::string line = "QZ_FAULT=write:2 QZ_FAULT_COUNT='" + counts.string() + "' QZ_FAULT_CHILD_DIR='" + dir.string() +
                       "' '" + self + "' --gtest_filter=FaultEnvironmentChild.* >'" + (dir / "child.log").string() +
                       "' 2>&1";
    int rc = std::system(line.c_str());
    EXPECT_EQ(rc, 0) << read_all(dir / "child.log");
    // Read only after the child has ended, because the counts are written at its exit. They are
    // the child's two opens, two flushes and one read; a file operation added to that test changes
    // this text.
    EXPECT_EQ(read_all(counts), "open 2\nwrite 2\nread 1\nrename 0\ndelete 0\nfsync 0\n");

    // A bad value is ignored with a message, and the program runs on.
    std::string bad = "QZ_FAULT=write:zero QZ_FAULT_CHILD_DIR='" + dir.string() + "' '" + self +
                      "' --gtest_filter=FaultEnvironmentChild.* 2>&1";
    std::string out;
    // The command sends stderr into the pipe along with stdout, which is how the message about the
    // bad value gets into out.
    if (std::FILE* pipe = ::popen(bad.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        // A status of 0 means that the child carried on after the bad value and passed its own
        // checks.
        EXPECT_EQ(::pclose(pipe), 0) << out;
    }
    EXPECT_NE(out.find("QZ_FAULT ignored: "), std::string::npos) << out;
}

}  // namespace

namespace {

// A large read at an offset goes straight from the file into place as one transfer of the
// switch and leaves the stream where it stood; failing, it gives nothing, and short, half of
// what it asked for. A small one is a seek and an fread.
TEST_F(FaultsTest, a_large_read_at_an_offset_is_one_transfer_around_the_stream_buffer) {
    std::string bytes(300000, '\0');
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts the pattern along, so data from
    // a wrong offset does not match. Byte 0 is 0, while byte 256 is 1792 + 1, which leaves 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    write_plain(dir / "big.bin", bytes);
    const struct {
        FaultKind kind;
        std::size_t expect;  // bytes the large read gives
    } cases[] = {{FaultKind::none, 200000}, {FaultKind::fail, 0}, {FaultKind::short_transfer, 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        FileHandle f = dos_open((dir / "big.bin").string(), "rb");
        ASSERT_TRUE(f);
        char first[10];
        // Fills the stream's buffer and moves its position to 10, so a large read that disturbs
        // either will show in the read after it.
        ASSERT_EQ(std::fread(first, 1, sizeof first, f.get()), sizeof first);
        std::string got(200000, '\0');
        // Taken after the first small read, so that only the transfer of dos_read_at falls into
        // the difference.
        const long long reads = fault_count(FileOp::read);
        if (c.kind != FaultKind::none) fault_arm(FileOp::read, 1, c.kind);
        const std::size_t n = dos_read_at(f.get(), 1234, got.data(), got.size());
        fault_disarm();
        // Must be 1 in all three cases: a struck transfer is counted, and a short one is not
        // followed by a second try for the rest.
        EXPECT_EQ(fault_count(FileOp::read) - reads, 1);
        ASSERT_EQ(n, c.expect);
        EXPECT_TRUE(got.substr(0, n) == bytes.substr(1234, n));
        char next[5] = {};
        ASSERT_EQ(std::fread(next, 1, sizeof next, f.get()), sizeof next);
        EXPECT_EQ(std::string(next, sizeof next), bytes.substr(10, sizeof next));  // where it stood
    }
    FileHandle f = dos_open((dir / "big.bin").string(), "rb");
    char small[100];
    ASSERT_EQ(dos_read_at(f.get(), 5000, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small, sizeof small), bytes.substr(5000, sizeof small));
    // Unlike the large read, the small one moves the stream: it now stands at 5000 + 100 = 5100. A
    // caller that mixes both sizes cannot rely on the position afterwards.
    ASSERT_EQ(std::fread(small, 1, 10, f.get()), 10u);
    EXPECT_EQ(std::string(small, 10), bytes.substr(5100, 10));
}

}  // namespace
