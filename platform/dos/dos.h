// DOS services on the host: the programs keep their DOS view of files, drives and the command
// processor, and this layer maps it onto the host file system.
//
// Paths: both '\' and '/' separate directories; "X:" names the host directory in QZ_DRIVE_X,
// and C: without it is the host root. A component that does not exist with its exact name is
// looked up without regard to letter case. "nul" is the null device.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Owning handle of an open file: closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Longest DOS path the programs accept; longer ones are refused, never cut.
constexpr std::size_t kMaxDosPath = 260;

// The host path for a DOS path (existing components matched case-insensitively); empty when
// the path cannot be mapped (unknown drive, too long).
std::string host_path(const std::string& dos_path);

// Opens a file with a C mode string ("rb", "wb", "r+b", "wt" ...); null on failure. Except for
// the null device the stream is buffered (64 KiB) and its transfers pass the fault switch of
// platform/dos/faults.h.
FileHandle dos_open(const std::string& dos_path, const char* mode);
bool dos_file_exists(const std::string& dos_path);  // a regular file that can be read

// What an exclusive create of a new file came to: the name was free and now holds an empty
// file, something already has the name (a file, a directory, or a symbolic link even when
// it points nowhere, which the create does not follow), or the create failed otherwise (no
// such directory, no right to write there, a full disk, the fault switch).
enum class CreateOutcome { created, name_taken, failed };
CreateOutcome dos_create_new(const std::string& dos_path);

// Whether the file system of an open file can hold it once it is `bytes` long (what it holds
// already counted). Anything that is not a regular file, or whose file system does not tell,
// has room: its writes tell.
bool dos_room_for(std::FILE* f, long long bytes);

// Reads n bytes at a file offset (a stream opened for reading); the bytes read come back. On a
// stream of dos_open a read of 64 KiB or more goes from the file straight into `buffer`, as one
// transfer of the fault switch, and leaves the stream as it was, since glibc copies every read
// of such a stream through its buffer (and a seek reads the block it lands in). A smaller one
// is a seek and an fread, after which the stream stands behind the bytes read.
std::size_t dos_read_at(std::FILE* f, long long offset, void* buffer, std::size_t n);

struct DosStream;

// Writing a file whole or not at all. open() creates a hidden temporary file beside the target,
// in the target's own directory so that no rename ever crosses a file system, named
//   .qz-NAME.PID-HOST.TAIL
// (NAME the target's name, cut to leave room; PID the decimal process id of the writer; HOST
// eight lower-case hex digits standing for the machine; TAIL six letters and digits). The
// caller writes through get(); commit() flushes, checks every write, syncs and renames the
// temporary file over the target, keeping the earlier file's permission bits. On any failure,
// and when the object goes away uncommitted, the temporary file is removed and the target is
// exactly as it was. A target the user may not write (a read-only file, a directory without
// write access, another user's file in a sticky directory) is refused by open() before
// anything is written. A new file gets the permissions a plain create would give it. Writing
// to "nul" goes straight to the null device.
//
// A symbolic link at the target is followed, so the file it names is replaced and the link
// kept; as the kernel's protected_symlinks rule has it, a link in a sticky world-writable
// directory is followed only when it belongs to the user or to the directory's owner, and a
// link that leads nowhere is refused. open() also removes the temporary files of that same
// target that runs killed on this machine left behind (their process no longer exists).
class ReplaceFile {
public:
    ReplaceFile() = default;
    ~ReplaceFile() { abandon(); }
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // mode: "wb", "w+b" (the temporary file is also read back) or "wt"/"w" for text (the same
    // bytes on this host: a writer that needs CR LF writes it). Other modes are refused.
    [[nodiscard]] bool open(const std::string& dos_path, const char* mode = "wb");
    std::FILE* get() const { return file_.get(); }
    bool is_open() const { return static_cast<bool>(file_); }
    [[nodiscard]] bool commit();
    // Gives the file being written the permission bits of another file (a copy of a program
    // stays a program); false when there is none or they cannot be set.
    bool take_permissions_of(const std::string& dos_path);
    // Closes and removes the temporary file; nothing when none is open.
    void abandon();
    // Host path of the temporary file (empty when none is open).
    const std::string& temporary_path() const { return temp_; }

private:
    FileHandle file_;
    DosStream* stream_ = nullptr;  // state of file_ while it is open
    std::string temp_;    // host path of the temporary file
    std::string target_;  // host path of the target
    bool durable_ = true;  // synced before and after the rename (not for a working file)
};

// A working file (a decoded copy or an intermediate the program deletes when it is done with
// it) is written without being synced to the disk: losing it in a crash loses nothing, and a
// sync is the slowest part of a write on a real disk. dos_mark_working names one before it is
// written through ReplaceFile; dos_delete forgets it, and dos_replace syncs it first when it
// takes a name that is kept.
void dos_mark_working(const std::string& dos_path);
// A working file that is kept under its own name (a result saved over itself) is made durable:
// the file and its directory are synced, and it is a working file no longer. 0 or -1; 0 for a
// file that was never a working file.
int dos_keep_working(const std::string& dos_path);

// Renames from over to, replacing an existing to in one step (both DOS paths); 0 or -1.
// Renaming and deleting refuse the null device, which is no file.
int dos_replace(const std::string& from, const std::string& to);
bool dos_dir_exists(const std::string& dos_path);
int dos_delete(const std::string& dos_path);                        // 0 or -1
// 0 or -1; as on DOS an existing file is never replaced (a change of letter case is allowed).
int dos_rename(const std::string& from, const std::string& to);
int dos_mkdir(const std::string& dos_path);                         // 0 or -1
int dos_chdir(const std::string& dos_path);                         // 0 or -1
long long dos_file_size(const std::string& dos_path);               // -1 when missing
// Bytes of memory the machine has (its physical memory); -1 when it cannot be told.
long long dos_machine_memory();

// Names of the regular files in a directory that match a DOS pattern ("*.gif", "a?c.*"), in
// the order the host gives them. dir empty means the current directory.
std::vector<std::string> dos_list_files(const std::string& dir, const std::string& pattern);
// Names of the subdirectories (without "." and "..").
std::vector<std::string> dos_list_dirs(const std::string& dir);
// DOS pattern match of one name (8.3 semantics for '*' and '?', letter case ignored).
bool dos_match_pattern(const std::string& pattern, const std::string& name);

// Current drive as a letter ('C', or the drive whose QZ_DRIVE_ directory holds the host's
// current directory) and current directory in DOS form, host letter case kept ("C:\work\img").
char dos_current_drive();
std::string dos_current_directory();
// The same form of any host directory (the program's own, for instance).
std::string dos_path_of_host(const std::string& host_dir);
// Absolute DOS form of a path ("." and ".." resolved), for comparing two names.
std::string dos_absolute_path(const std::string& dos_path);

struct DosDateTime {
    int year, month, day;          // 1980.., 1..12, 1..31
    int hour, minute, second;      // 0..23, 0..59, 0..59
};
DosDateTime dos_now();

// Environment variable, or empty.
std::string dos_getenv(const char* name);
// Runs a line through the command processor (COMSPEC, else /bin/sh); returns its exit code.
int dos_system(const std::string& line);
// Starts the interactive shell (COMSPEC, else SHELL, else /bin/sh) and waits for it.
int dos_shell();
// Replaces the process by the program at dos_path with the given arguments (args[0] included)
// and this environment; a headless input script goes on where this program left it
// (platform/headless/script.h). Returns only on failure (-1).
int dos_exec(const std::string& dos_path, const std::vector<std::string>& args);
// Ctrl-Break checking on or off (nothing to do on the host; kept for the start-up sequence).
void dos_set_break_check(bool on);
// Directory of the running program (where qz.32 lies), as a host path ending in '/'.
std::string program_directory();
