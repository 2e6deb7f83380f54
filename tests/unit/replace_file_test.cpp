// ReplaceFile: a file is replaced whole or not at all, and a failure at any write, the sync or
// the rename leaves the earlier file as it was and no temporary file behind.
#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "platform/dos/stream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_plain(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Bytes that differ from position to position, so a lost or doubled buffer shows.
std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // 131 * i repeats every 256 bytes and a 64 KiB buffer holds a whole number of those, so
    // without i / 977 all full buffers would be alike. With it, position 65536 gets 67 more than
    // position 0.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed + i / 977) & 0xff);
    return s;
}

constexpr uid_t kNobody = 65534;

// Runs body in a child process as the user nobody; its result, or -1 when the child did not
// get that far.
int as_nobody(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// A process that holds a replacement of target open, unfinished, until it is killed; the
// path of its temporary file comes back through a pipe.
struct Writer {
    pid_t pid = -1;
    std::string temporary;
    explicit Writer(const fs::path& target) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ReplaceFile out;
            if (!out.open(target.string())) ::_exit(1);
            std::fputs("unfinished", out.get());
            const std::string& t = out.temporary_path();
            (void)!::write(fds[1], t.data(), t.size());
            ::close(fds[1]);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) temporary.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Writer() { kill(); }
};

// Each test works in its own directory, and the helpers look at what a replacement leaves there.
// An armed fault, the current directory and the directory's permissions outlive a test body, so
// TearDown puts them back before removing the directory.
class ReplaceFileTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path saved_cwd;

    void SetUp() override {
        fault_disarm();
        saved_cwd = fs::current_path();
        dir = fs::temp_directory_path() /
              ("qz_replace_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Links in the temporary path are resolved, because a test compares dir with the parent of
        // the temporary file.
        dir = fs::canonical(dir);
    }
    void TearDown() override {
        fault_disarm();
        fs::current_path(saved_cwd);
        std::error_code ec;
        // Without write and search rights on dir its entries could not be deleted. The error code
        // forms keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // Names in dir that belong to unfinished replacements.
    std::vector<std::string> leftovers(const fs::path& where) const {
        std::vector<std::string> names;
        // rfind with position 0 matches at the start of the name only, so a name with .qz- further
        // in is not counted.
        for (const auto& e : fs::directory_iterator(where))
            if (e.path().filename().string().rfind(".qz-", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    }
    std::vector<std::string> leftovers() const { return leftovers(dir); }

    // Writes bytes through ReplaceFile in small pieces, as the format writers do.
    bool replace_with(const std::string& dos_path, const std::string& bytes, const char* mode = "wb") {
        // The results of fwrite are not looked at, so a failed write has to come back through
        // commit.
        ReplaceFile out;
        if (!out.open(dos_path, mode)) return false;
        // 64 KiB is no multiple of 1000, so buffers fill up in the middle of a piece.
        for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
            std::fwrite(bytes.data() + at, 1, n, out.get());
        }
        return out.commit();
    }
};

TEST_F(ReplaceFileTest, a_failed_write_anywhere_keeps_the_earlier_file_and_leaves_no_temporary_file) {
    const fs::path target = dir / "moon.i";
    const std::string earlier = pattern_bytes(5000, 1);
    // 5 * 65536 - 123 = 327557 bytes: four full buffers and a rest of 65413, hence the five writes
    // expected below.
    const std::string later = pattern_bytes(5 * kStreamBuffer - 123, 2);
    write_plain(target, earlier);

    // The disk sees one write per full buffer and one for the rest at commit.
    long long before = fault_count(FileOp::write);
    ASSERT_TRUE(replace_with(target.string(), later));
    const long long writes = fault_count(FileOp::write) - before;
    EXPECT_EQ(writes, 5) << "the stream is not buffered in 64 KiB pieces";
    EXPECT_EQ(read_all(target), later);
    write_plain(target, earlier);

    for (FaultKind kind : {FaultKind::fail, FaultKind::short_transfer}) {
        // With five writes these are 1, 3 and 5: the first, the middle one and the last, which
        // happens inside commit.
        for (long long nth : {1LL, writes / 2 + 1, writes}) {
            SCOPED_TRACE("write " + std::to_string(nth) + (kind == FaultKind::short_transfer ? " short" : ""));
            fault_arm(FileOp::write, nth, kind);
            EXPECT_FALSE(replace_with(target.string(), later));
            EXPECT_EQ(read_all(target), earlier);
            EXPECT_TRUE(leftovers().empty());
            fault_disarm();
        }
    }
}

TEST_F(ReplaceFileTest, a_caller_clearing_the_error_flag_does_not_hide_a_failed_write) {
    const fs::path target = dir / "a.i";
    write_plain(target, "old");
    ReplaceFile out;
    ASSERT_TRUE(out.open(target.string()));
    std::string big = pattern_bytes(kStreamBuffer * 2, 3);
    fault_arm(FileOp::write, 1);
    std::fwrite(big.data(), 1, big.size(), out.get());
    // The first buffer is lost while the second may still go through, so after clearerr the stream
    // looks healthy; commit has to know of the failure by other means than ferror.
    std::clearerr(out.get());
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(read_all(target), "old");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceFileTest, a_failed_sync_or_rename_keeps_the_earlier_file) {
    const fs::path target = dir / "b.i";
    for (FileOp op : {FileOp::fsync, FileOp::rename}) {
        SCOPED_TRACE(file_op_name(op));
        write_plain(target, "earlier");
        fault_arm(op, 1);
        EXPECT_FALSE(replace_with(target.string(), "later"));
        EXPECT_EQ(read_all(target), "earlier");
        EXPECT_TRUE(leftovers().empty());
        // Nothing is disarmed in between: the same call right after the failure must succeed, so a
        // failed attempt may leave nothing in the way.
        EXPECT_TRUE(replace_with(target.string(), "later")) << "the fault strikes once";
        EXPECT_EQ(read_all(target), "later");
    }
}

TEST_F(ReplaceFileTest, a_failed_open_creates_nothing) {
    const fs::path target = dir / "c.i";
    fault_arm(FileOp::open, 1);
    ReplaceFile out;
    EXPECT_FALSE(out.open(target.string()));
    EXPECT_FALSE(out.is_open());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceFileTest, an_abandoned_replacement_writes_nothing_and_removes_its_file) {
    const fs::path target = dir / "d.i";
    write_plain(target, "earlier");
    long long writes = fault_count(FileOp::write);
    {
        ReplaceFile out;
        ASSERT_TRUE(out.open(target.string()));
        EXPECT_TRUE(fs::exists(out.temporary_path()));
        // rename works only within one file system, so the temporary file has to sit beside its
        // target.
        EXPECT_EQ(fs::path(out.temporary_path()).parent_path(), dir);
        // Eleven bytes stay in the stream's buffer; a plain fclose would flush them, and the write
        // count checked below would rise.
        std::fputs("half a file", out.get());
    }
    EXPECT_EQ(fault_count(FileOp::write), writes) << "buffered bytes of a discarded file went to the disk";
    EXPECT_EQ(read_all(target), "earlier");
    EXPECT_TRUE(leftovers().empty());

    ReplaceFile out;
    ASSERT_TRUE(out.open(target.string()));
    out.abandon();
    EXPECT_FALSE(out.commit()) << "nothing is open any more";
    EXPECT_EQ(read_all(target), "earlier");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceFileTest, targets_that_may_not_be_written_are_refused_before_anything_is_written) {
    fs::create_directories(dir / "Sub");
    ReplaceFile out;
    EXPECT_FALSE(out.open((dir / "sub").string())) << "a directory is no file";
    EXPECT_FALSE(out.open((dir / "missing" / "x.i").string())) << "no such directory";
    EXPECT_FALSE(out.open((dir / "x.i").string(), "rb")) << "only writing modes";
    EXPECT_FALSE(out.open((dir / "x.i").string(), "ab"));
    EXPECT_TRUE(fs::is_directory(dir / "Sub"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(dir / "x.i"));

    // Every access check passes for root: there the read-only file and the directory without
    // write access are tried as nobody, in a directory of nobody's own under /tmp (the scratch
    // directory may lie in a private one).
    const bool root = ::geteuid() == 0;
    const fs::path where = root ? fs::path("/tmp") / ("qz_readonly_" + std::to_string(::getpid())) : dir / "own";
    fs::remove_all(where);
    fs::create_directories(where / "locked");
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::permissions(p / "locked", fs::perms::owner_all, ec);
            fs::remove_all(p, ec);
        }
    } remove_where{where};
    const fs::path target = where / "ro.i";
    write_plain(target, "keep me");
    write_plain(where / "locked" / "w.i", "inside");
    if (root)
        for (const fs::path& p : {where, where / "locked", target, where / "locked" / "w.i"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(where / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // One bit for each open that went ahead where it had to be refused.
    auto opened = [&] {
        ReplaceFile attempt;
        int bits = 0;
        if (attempt.open(target.string())) bits |= 1;
        attempt.abandon();
        if (attempt.open((where / "locked" / "w.i").string())) bits |= 2;  // the rename needs a writable directory
        attempt.abandon();
        if (attempt.open((where / "locked" / "new.i").string())) bits |= 4;
        attempt.abandon();
        return bits;
    };
    EXPECT_EQ(root ? as_nobody(opened) : opened(), 0);
    EXPECT_EQ(read_all(target), "keep me");
    EXPECT_EQ(mode_of(target), 0440u);
    fs::permissions(where / "locked", fs::perms::owner_all);
    EXPECT_EQ(read_all(where / "locked" / "w.i"), "inside");
    EXPECT_TRUE(leftovers(where).empty());
    EXPECT_TRUE(leftovers(where / "locked").empty());
}

TEST_F(ReplaceFileTest, an_existing_file_keeps_its_permission_bits_and_a_new_one_follows_the_umask) {
    // An existing file's bits are kept whatever the umask: 0664 under 077 stays 0664. A new file
    // gets 0666 less the umask bits, so 027 gives 0640.
    const struct {
        mode_t umask_bits;
        mode_t existing;  // 0: the file is new
        mode_t expected;
    } cases[] = {
        {022, 0640, 0640}, {022, 0600, 0600}, {077, 0664, 0664}, {000, 0751, 0751},
        {022, 0, 0644},    {027, 0, 0640},    {000, 0, 0666},    {077, 0, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path target = dir / ("p" + std::to_string(n++) + ".i");
        SCOPED_TRACE(target.filename().string());
        if (c.existing) {
            write_plain(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
        }
        // The umask belongs to the whole process, so it is restored before an assertion can leave
        // the test.
        mode_t saved = ::umask(c.umask_bits);
        bool ok = replace_with(target.string(), "new");
        ::umask(saved);
        ASSERT_TRUE(ok);
        EXPECT_EQ(read_all(target), "new");
        EXPECT_EQ(mode_of(target), c.expected);
    }

    // Root replacing another user's file leaves it that user's.
    if (::geteuid() != 0) return;
    const fs::path theirs = dir / "theirs.i";
    write_plain(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace_with(theirs.string(), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    // The replacement is a new file created by root, so it has this owner and group only if they
    // were carried over.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(ReplaceFileTest, a_name_in_other_letter_case_replaces_the_existing_file) {
    write_plain(dir / "Photo.GIF", "earlier");
    ASSERT_TRUE(replace_with((dir / "PHOTO.gif").string(), "later"));
    EXPECT_EQ(read_all(dir / "Photo.GIF"), "later");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // On a host that tells letter case apart, a second file PHOTO.gif would show up here; the
    // existing spelling has to win.
    EXPECT_EQ(names, std::vector<std::string>{"Photo.GIF"});

    // DOS separators and a relative name through the current directory.
    fs::create_directories(dir / "Sub");
    write_plain(dir / "Sub" / "Made.I", "old");
    fs::current_path(dir);
    ASSERT_TRUE(replace_with("sub\\made.i", "new"));
    EXPECT_EQ(read_all(dir / "Sub" / "Made.I"), "new");
    EXPECT_TRUE(leftovers(dir / "Sub").empty());
}

TEST_F(ReplaceFileTest, a_target_on_another_file_system_is_replaced_in_its_own_directory) {
    const fs::path other = "/dev/shm";
    struct stat a {}, b {};
    if (::stat(other.c_str(), &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at " << other;
    // Outside dir, so TearDown does not remove it. The results are therefore gathered first and
    // checked after the removal; the process id keeps simultaneous runs apart.
    const fs::path far = other / ("qz_replace_" + std::to_string(::getpid()));
    fs::remove_all(far);
    fs::create_directories(far);
    // The current directory is now on the first file system, where a temporary file could not be
    // renamed onto the target.
    fs::current_path(dir);
    write_plain(far / "f.i", "earlier");
    bool replaced = replace_with((far / "f.i").string(), "later");
    bool created = replace_with((far / "g.i").string(), "new");
    std::string f = read_all(far / "f.i"), g = read_all(far / "g.i");
    bool clean = leftovers(far).empty() && leftovers().empty();
    fs::remove_all(far);
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(created);
    EXPECT_EQ(f, "later");
    EXPECT_EQ(g, "new");
    EXPECT_TRUE(clean);
}

TEST_F(ReplaceFileTest, modes_links_long_names_and_the_null_device) {
    // Text mode writes the bytes as given; update mode reads the file back before commit.
    ASSERT_TRUE(replace_with((dir / "t.txt").string(), "a\nb\r\n", "wt"));
    EXPECT_EQ(read_all(dir / "t.txt"), "a\nb\r\n");
    {
        ReplaceFile out;
        ASSERT_TRUE(out.open((dir / "u.i").string(), "w+b"));
        // Ten bytes more than a buffer, so reading back needs both what has reached the disk and
        // what is still buffered.
        std::string big = pattern_bytes(kStreamBuffer + 10, 4);
        std::fwrite(big.data(), 1, big.size(), out.get());
        std::string back(big.size(), '\0');
        // C requires a flush or a positioning call between writing and reading an update stream.
        ASSERT_EQ(std::fseek(out.get(), 0, SEEK_SET), 0);
        EXPECT_EQ(std::fread(back.data(), 1, back.size(), out.get()), back.size());
        EXPECT_EQ(back, big);
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(read_all(dir / "u.i"), big);
    }

    // A link keeps pointing at the file, which gets the new bytes.
    write_plain(dir / "real.i", "earlier");
    fs::create_symlink("real.i", dir / "link.i");
    ASSERT_TRUE(replace_with((dir / "link.i").string(), "later"));
    // A rename onto the link's own name would turn it into a plain file and leave real.i with its
    // old bytes.
    EXPECT_TRUE(fs::is_symlink(dir / "link.i"));
    EXPECT_EQ(read_all(dir / "real.i"), "later");

    // The longest name the host allows still finds room for its temporary file.
    fs::current_path(dir);
    // At 255 characters nothing can be appended, so the temporary name cannot be the target's name
    // plus a suffix.
    const std::string longest(255, 'n');
    ASSERT_TRUE(replace_with(longest, "long"));
    EXPECT_EQ(read_all(dir / longest), "long");

    // The null device swallows the bytes and stays a device.
    long long opens = fault_count(FileOp::open);
    ASSERT_TRUE(replace_with("nul", pattern_bytes(3 * kStreamBuffer, 5)));
    // An unchanged count shows that no temporary file was opened for the device; renaming one onto
    // it would have put a plain file in its place.
    EXPECT_EQ(fault_count(FileOp::open), opens);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(leftovers("/dev").empty());
}

}  // namespace

namespace {

TEST_F(ReplaceFileTest, a_link_is_followed_only_where_the_kernel_would_follow_it) {
    // Links and directories of another user can be made only as root; as anyone else the
    // cases of the user's own links are tried.
    const bool root = ::geteuid() == 0;
    // A private file of the user's, and a shared directory (sticky, world-writable) where
    // anyone may plant a link to it.
    const fs::path secret = dir / "secret.i";
    fs::create_directories(dir / "shared");
    fs::create_directories(dir / "plain");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((dir / "plain").c_str(), 0777), 0);
    fs::create_directories(dir / "theirs");
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 01777), 0);
    if (root) ASSERT_EQ(::chown((dir / "theirs").c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* link;
        bool planted;  // the link is another user's (nobody's)
        bool needs_root;
        const char* points_to;
        bool followed;
    };
    const Case all_cases[] = {
        {"shared/planted.i", true, true, "../secret.i", false},
        {"shared/mine.i", false, false, "../secret.i", true},
        {"plain/planted.i", true, true, "../secret.i", true},
        {"theirs/owners.i", true, true, "../secret.i", true},
        // Every hop of a chain is held to the rule, not only the first.
        {"shared/chain.i", false, true, "planted.i", false},
        {"plain/chain.i", true, true, "../shared/planted.i", false},
        {"plain/mine.i", false, false, "../shared/mine.i", true},
    };
    std::vector<Case> cases;
    for (const Case& c : all_cases)
        if (root || !c.needs_root) cases.push_back(c);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = dir / c.link;
        fs::create_symlink(c.points_to, link);
        if (c.planted) ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        write_plain(secret, "the user's own");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        EXPECT_EQ(replace_with((dir / c.link).string(), "replaced"), c.followed);
        EXPECT_EQ(read_all(secret), c.followed ? "replaced" : "the user's own");
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(mode_of(secret), 0600u);
    }
    for (const char* sub : {"", "shared", "plain", "theirs"}) EXPECT_TRUE(leftovers(dir / sub).empty()) << sub;

    // A link that leads nowhere names no file to write.
    fs::create_symlink("nosuch.i", dir / "dangling.i");
    EXPECT_FALSE(replace_with((dir / "dangling.i").string(), "x"));
    EXPECT_FALSE(fs::exists(dir / "nosuch.i"));
}

TEST_F(ReplaceFileTest, another_users_file_in_a_sticky_directory_is_refused_before_anything_is_written) {
    // Another user's file can be made only as root: as anyone else, the user's own file in a
    // sticky directory is replaced (what nobody does below, done by the user).
    if (::geteuid() != 0) {
        const fs::path sticky = dir / "sticky";
        fs::create_directories(sticky);
        ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
        write_plain(sticky / "own.i", "the user's");
        EXPECT_TRUE(replace_with((sticky / "own.i").string(), "the user's new"));
        EXPECT_EQ(read_all(sticky / "own.i"), "the user's new");
        EXPECT_TRUE(leftovers(sticky).empty());
        return;
    }
    // The scratch directory may lie in a private one: the shared directory is made in /tmp,
    // which every user reaches.
    const fs::path shared = fs::path("/tmp") / ("qz_sticky_" + std::to_string(::getpid()));
    fs::remove_all(shared);
    fs::create_directories(shared);
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove_shared{shared};
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // Both may be written by anyone; only the second belongs to the one replacing it.
    write_plain(shared / "root.i", "root's");
    ASSERT_EQ(::chmod((shared / "root.i").c_str(), 0666), 0);
    write_plain(shared / "own.i", "nobody's");
    ASSERT_EQ(::chown((shared / "own.i").c_str(), kNobody, kNobody), 0);
    // 0: refused at open, 1: open went ahead, 2: replaced.
    auto attempt = [](const fs::path& target) {
        return as_nobody([&] {
            ReplaceFile out;
            if (!out.open(target.string())) return 0;
            std::fputs("nobody's new", out.get());
            return out.commit() ? 2 : 1;
        });
    };
    int reach = as_nobody([&] { return ::access((shared / "root.i").c_str(), W_OK) == 0 ? 0 : 1; });
    ASSERT_EQ(reach, 0) << shared << " (in /tmp, mode 01777) cannot be written by nobody";
    EXPECT_EQ(attempt(shared / "root.i"), 0);
    EXPECT_EQ(read_all(shared / "root.i"), "root's");
    EXPECT_EQ(attempt(shared / "own.i"), 2);
    EXPECT_EQ(read_all(shared / "own.i"), "nobody's new");
    EXPECT_TRUE(leftovers(shared).empty());
}

TEST_F(ReplaceFileTest, temporaries_left_by_killed_runs_are_removed_when_their_target_is_replaced) {
    const fs::path target = dir / "t.i";
    write_plain(target, "earlier");
    Writer killed(target);
    ASSERT_FALSE(killed.temporary.empty());
    const pid_t killed_pid = killed.pid;
    killed.kill();
    const std::string orphan = fs::path(killed.temporary).filename().string();
    ASSERT_TRUE(fs::exists(killed.temporary));
    EXPECT_NE(orphan.find("." + std::to_string(killed_pid) + "-"), std::string::npos)
        << orphan << ": the writer's process id is in the name";

    // Names that are not exactly a temporary of this target stay: another target's, the same
    // with something after it or a tail cut short, a directory.
    const std::string tail = orphan.substr(std::string(".qz-t.i.").size());
    const std::vector<std::string> kept_names = {
        ".qz-u.i." + tail, orphan + "x", orphan.substr(0, orphan.size() - 1), ".qz-t.i." + tail.substr(tail.find('-')),
    };
    for (const auto& n : kept_names) write_plain(dir / n, "not a temporary of t.i");
    // A directory named as a temporary of t.i would be, its last character changed (never to the
    // orphan's own, which the random tail may end in).
    const std::string directory = orphan.substr(0, orphan.size() - 1) + (orphan.back() == 'Z' ? "Y" : "Z");
    fs::create_directory(dir / directory);
    Writer alive(target);
    ASSERT_FALSE(alive.temporary.empty());

    ASSERT_TRUE(replace_with(target.string(), "later"));
    EXPECT_EQ(read_all(target), "later");
    EXPECT_FALSE(fs::exists(killed.temporary)) << "the killed run's temporary file is left";
    EXPECT_TRUE(fs::exists(alive.temporary)) << "a running writer lost its temporary file";
    for (const auto& n : kept_names) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::is_directory(dir / directory));
}

}  // namespace
