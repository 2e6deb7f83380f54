// DOS services on a POSIX host: DOS paths (drive letters, '\' separators, names in any letter
// case, the null device) are mapped onto host paths, and the command processor, the shell and
// program start-up are host processes.
#include "platform/dos/dos.h"

#include "base/strings.h"
#include "platform/display.h"
#include "platform/dos/faults.h"
#include "platform/dos/stream.h"
#include "platform/headless/script.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>

extern char** environ;

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool host_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string current_host_directory() {
    std::string dir(PATH_MAX, '\0');
    while (!::getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE) return "/";
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

// The host directory of a drive letter, or empty when the drive does not exist.
std::string drive_root(char letter) {
    letter = to_upper_ascii(letter);
    if (letter < 'A' || letter > 'Z') return "";
    char var[] = "QZ_DRIVE_X";
    var[9] = letter;
    const char* mapped = std::getenv(var);
    if (mapped && mapped[0]) return mapped;
    return letter == 'C' ? "/" : "";
}

// Host path with "." and ".." folded away (an absolute path stays at or below "/").
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// realpath of a directory mapping, or the mapping itself when it does not resolve.
std::string resolved_root(const std::string& root) {
    char* real = ::realpath(root.c_str(), nullptr);
    if (!real) return normalise(root);
    std::string out = real;
    std::free(real);
    return out;
}

bool path_within(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The drive whose mapping holds the host path most closely; 'C' when no mapping does.
char drive_of(const std::string& abs_host, std::string* root_out) {
    char best = 0;
    std::string best_root;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = drive_root(letter);
        if (root.empty()) continue;
        std::string real = resolved_root(root);
        if (path_within(abs_host, real) && (best == 0 || real.size() > best_root.size())) {
            best = letter;
            best_root = real;
        }
    }
    if (best == 0) {
        best = 'C';
        best_root = "/";
    }
    if (root_out) *root_out = best_root;
    return best;
}

// Appends one component to a host path: the exact name when it exists, else the first entry
// of the directory that equals it without regard to case, else the name as given.
std::string append_component(const std::string& base, const std::string& name, bool* exists) {
    std::string joined = base.empty() ? name : (base.back() == '/' ? base + name : base + "/" + name);
    if (!*exists || name == "." || name == "..") return joined;
    if (host_exists(joined)) return joined;
    std::string dir = base.empty() ? "." : base;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (equal_ignoring_case(e->d_name, name)) {
                std::string found = e->d_name;
                ::closedir(d);
                return base.empty() ? found : (base.back() == '/' ? base + found : base + "/" + found);
            }
        }
        ::closedir(d);
    }
    *exists = false;
    return joined;
}

std::vector<std::string> split_components(const std::string& path, std::size_t from) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (is_separator(path[i])) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Splits a file name for pattern matching at its last dot.
void split_name(const std::string& name, std::string* stem, std::string* ext, bool* has_dot) {
    std::size_t dot = name.rfind('.');
    *has_dot = dot != std::string::npos;
    *stem = *has_dot ? name.substr(0, dot) : name;
    *ext = *has_dot ? name.substr(dot + 1) : "";
}

// One part of an 8.3 match: '*' matches the rest of the part, '?' one character or the end
// of the part (as the blank padding of an 8.3 name would), letter case ignored.
bool match_part(const std::string& pattern, const std::string& text) {
    std::size_t j = 0;
    for (char p : pattern) {
        if (p == '*') return true;
        if (p == '?') {
            if (j < text.size()) ++j;
            continue;
        }
        if (j >= text.size() || to_lower_ascii(p) != to_lower_ascii(text[j])) return false;
        ++j;
    }
    return j == text.size();
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a program and waits for it; its exit code, or -1 when it could not be run.
int run_and_wait(std::vector<std::string> args) {
    std::fflush(nullptr);
    std::vector<char*> argv = argv_of(args);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Redirections to or from "nul" in a command line go to the host's null device.
std::string map_nul_redirections(const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        out += c;
        ++i;
        if (c != '>' && c != '<') continue;
        if (c == '>' && i < line.size() && line[i] == '>') out += line[i++];
        std::size_t j = i;
        while (j < line.size() && line[j] == ' ') ++j;
        bool word_ends = j + 3 >= line.size() || line[j + 3] == ' ' || line[j + 3] == '\t' || line[j + 3] == '|' ||
                         line[j + 3] == '&' || line[j + 3] == ';';
        if (j + 3 <= line.size() && equal_ignoring_case(line.substr(j, 3), "nul") && word_ends) {
            out += line.substr(i, j - i) + "/dev/null";
            i = j + 3;
        }
    }
    return out;
}

}  // namespace

std::string host_path(const std::string& dos_path) {
    if (dos_path.empty() || dos_path.size() > kMaxDosPath) return "";
    std::size_t from = 0;
    std::string base;
    bool has_drive = dos_path.size() >= 2 && dos_path[1] == ':';
    if (has_drive) {
        char letter = to_upper_ascii(dos_path[0]);
        std::string root = drive_root(letter);
        if (root.empty()) return "";
        from = 2;
        bool absolute = dos_path.size() > 2 && is_separator(dos_path[2]);
        // "X:name" is relative to the current directory when X is the current drive.
        base = (!absolute && letter == dos_current_drive()) ? "" : root;
    } else if (is_separator(dos_path[0])) {
        std::string root;
        drive_of(current_host_directory(), &root);
        base = root;
    }
    std::vector<std::string> parts = split_components(dos_path, from);
    if (!parts.empty() && equal_ignoring_case(parts.back(), "nul")) return "/dev/null";
    bool exists = true;
    std::string host = base;
    for (const auto& part : parts) host = append_component(host, part, &exists);
    if (host.empty()) host = has_drive ? "." : "";
    return host;
}

namespace {

constexpr const char* kNullDevice = "/dev/null";

// open() flags and the plain fopencookie mode ("r", "w+", "a" ...) of a C mode string; false
// when the string is not one. Letters fopen accepts besides '+' and 'x' ('b', 't', 'e', 'm',
// a ",ccs=" tail) change nothing here.
bool stream_flags(const char* mode, int* flags, char plain[3]) {
    if (!mode) return false;
    int access;
    switch (mode[0]) {
        case 'r': access = O_RDONLY; *flags = 0; break;
        case 'w': access = O_WRONLY; *flags = O_CREAT | O_TRUNC; break;
        case 'a': access = O_WRONLY; *flags = O_CREAT | O_APPEND; break;
        default: return false;
    }
    plain[0] = mode[0];
    plain[1] = plain[2] = 0;
    for (const char* m = mode + 1; *m && *m != ','; ++m) {
        if (*m == '+') {
            access = O_RDWR;
            plain[1] = '+';
        } else if (*m == 'x') {
            *flags |= O_EXCL;
        }
    }
    // Open files are no business of the programs that "run" or exec start.
    *flags |= access | O_CLOEXEC;
    return true;
}

bool is_null_device(const std::string& host) { return host == kNullDevice; }

// Directory part of a host path ("." when it has none) and its last component.
std::string host_directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string host_name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters and digits for a temporary name; a clash is caught by O_EXCL and retried.
std::string random_tail() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long x = (static_cast<unsigned long long>(ts.tv_nsec) << 20) ^
                           static_cast<unsigned long long>(ts.tv_sec) ^
                           (static_cast<unsigned long long>(::getpid()) << 40) ^ (++counter * 0x9e3779b97f4a7c15ULL);
    // splitmix64 finaliser: spreads every input bit over the result.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    std::string tail;
    for (int i = 0; i < 6; ++i) {
        tail += kAlphabet[x % 62];
        x /= 62;
    }
    return tail;
}

// Makes the directory entry of a rename durable; a failure here changes nothing the caller
// could act on, the file itself is already synced.
void sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Syncs a file that is already written and closed: a working file that becomes a kept one.
bool sync_closed_file(const std::string& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced;
}

// Host paths of the working files named by dos_mark_working and not yet deleted.
std::set<std::string>& working_files() {
    static std::set<std::string> names;
    return names;
}

bool is_working_file(const std::string& host) { return working_files().count(host) != 0; }

bool writable(const std::string& path, int how) { return ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0; }

std::string join_host(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The rule the kernel applies to a link in a sticky world-writable directory (a shared /tmp):
// it is followed only when it is the user's own or the directory owner's.
bool may_follow_link(const std::string& link, const struct stat& link_st) {
    struct stat dir;
    if (::stat(host_directory_of(link).c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    const uid_t user = ::geteuid();
    return !shared || link_st.st_uid == user || link_st.st_uid == dir.st_uid;
}

// In a sticky directory only the file's owner, the directory's owner and root may rename over
// (or remove) a file.
bool may_replace_in(const std::string& dir, const struct stat& file_st) {
    struct stat d;
    if (::stat(dir.c_str(), &d) != 0) return false;
    const uid_t user = ::geteuid();
    return !(d.st_mode & S_ISVTX) || user == 0 || file_st.st_uid == user || d.st_uid == user;
}

// The target a chain of symbolic links at path leads to, hop by hop, each hop under the rule
// of may_follow_link; path itself when it is no link. Empty (errno set) when a hop may not be
// followed or the chain does not end.
std::string follow_links(std::string path) {
    constexpr int kMaxHops = 40;  // as the kernel's own limit
    struct stat st;
    for (int hops = 0; ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
        if (hops == kMaxHops) {
            errno = ELOOP;
            return "";
        }
        if (!may_follow_link(path, st)) {
            errno = EACCES;
            return "";
        }
        std::string to(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
            if (n >= 0) errno = ENAMETOOLONG;
            return "";
        }
        to.resize(static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : join_host(host_directory_of(path), to);
    }
    return path;
}

// Eight hex digits for this machine in a temporary file's name, so that a run here never
// takes a temporary file another machine writes in a shared directory for one of its own.
const std::string& host_tag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (const char* c = name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
        return std::string(hex);
    }();
    return tag;
}

// The process id of a temporary file's name when the part of it after `stem` (".qz-NAME.") is
// exactly "PID-HOST.TAIL" with this machine's HOST; 0 otherwise.
pid_t temporary_owner(const std::string& entry, const std::string& stem) {
    if (entry.compare(0, stem.size(), stem) != 0) return 0;
    std::size_t i = stem.size();
    long long pid = 0;
    std::size_t digits = 0;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && digits < 10) {
        pid = pid * 10 + (entry[i++] - '0');
        ++digits;
    }
    if (digits == 0 || pid <= 0 || pid > INT_MAX || i >= entry.size() || entry[i++] != '-') return 0;
    if (entry.compare(i, host_tag().size(), host_tag()) != 0) return 0;
    i += host_tag().size();
    if (i >= entry.size() || entry[i++] != '.' || entry.size() - i != 6) return 0;
    for (; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporary files of a target in dir ("stem" is ".qz-NAME.") whose writer no longer
// runs on this machine: they are all that is left of a run that was killed.
void remove_orphaned_temporaries(const std::string& dir, const std::string& stem) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> orphans;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        pid_t owner = temporary_owner(e->d_name, stem);
        if (owner <= 0 || owner == self) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        orphans.push_back(e->d_name);
    }
    ::closedir(d);
    for (const auto& name : orphans) {
        const std::string path = join_host(dir, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(path.c_str());
    }
}

}  // namespace

FileHandle dos_open(const std::string& dos_path, const char* mode) {
    std::string h = host_path(dos_path);
    if (h.empty()) return FileHandle();
    int flags = 0;
    char plain[3];
    if (!stream_flags(mode, &flags, plain)) {
        errno = EINVAL;
        return FileHandle();
    }
    if (is_null_device(h)) return FileHandle(std::fopen(h.c_str(), plain));
    if (fault_check(FileOp::open) != FaultKind::none) {
        errno = EIO;
        return FileHandle();
    }
    int fd;
    do {
        fd = ::open(h.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FileHandle();
    // DOS cannot open a directory as a file; the host would, and every read would then fail.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return FileHandle();
    }
    return FileHandle(open_dos_stream(fd, plain));
}

bool ReplaceFile::open(const std::string& dos_path, const char* mode) {
    abandon();
    if (!mode || mode[0] != 'w') {
        errno = EINVAL;
        return false;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    std::string target = host_path(dos_path);
    if (target.empty()) return false;
    if (is_null_device(target)) {
        file_.reset(std::fopen(kNullDevice, update ? "w+" : "w"));
        target_ = target;
        return is_open();
    }
    // Through a symbolic link the file it names is written, as a plain open would, where the
    // kernel would follow the link; the rename then replaces that file and keeps the link.
    const std::string given = target;
    target = follow_links(target);
    if (target.empty()) return false;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (!writable(target, W_OK)) return false;
    } else if (errno != ENOENT || target != given) {
        return false;  // a link that leads nowhere names no file to replace
    }
    const std::string dir = host_directory_of(target);
    if (!writable(dir, W_OK | X_OK)) return false;
    // The rename would be refused at the end: refuse before anything is written.
    if (exists && !may_replace_in(dir, st)) {
        errno = EPERM;
        return false;
    }

    // The temporary name must itself be a legal name: a long target name is cut for it (room
    // for the longest process id kept).
    std::string name = host_name_of(target);
    const std::size_t room = NAME_MAX - std::char_traits<char>::length(".qz-.2147483647-.XXXXXX") - host_tag().size();
    if (name.size() > room) name.resize(room);
    const std::string stem = ".qz-" + name + ".";
    const std::string prefix = join_host(dir, stem) + std::to_string(::getpid()) + "-" + host_tag() + ".";
    if (fault_check(FileOp::open) != FaultKind::none) {
        errno = EIO;
        return false;
    }
    remove_orphaned_temporaries(dir, stem);
    // A new file is created with 0666 so that the umask (and a default ACL of the directory)
    // gives it what a plain create would; a replacement starts private and then takes the
    // earlier file's owner and permission bits.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + random_tail();
        fd = ::open(temp.c_str(), (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
    }
    if (fd < 0) return false;
    if (exists) {
        // Both are best efforts: only root may give a file away, and some file systems keep
        // no permission bits at all.
        struct stat made;
        if (::fstat(fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
            (void)::fchown(fd, st.st_uid, st.st_gid);
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    DosStream* stream = nullptr;
    std::FILE* f = open_dos_stream(fd, update ? "w+" : "w", &stream);
    if (!f) {
        ::unlink(temp.c_str());
        return false;
    }
    file_.reset(f);
    stream_ = stream;
    temp_ = temp;
    target_ = target;
    durable_ = !is_working_file(target);
    return true;
}

bool ReplaceFile::take_permissions_of(const std::string& dos_path) {
    if (!stream_) return false;
    std::string h = host_path(dos_path);
    struct stat st;
    if (h.empty() || ::stat(h.c_str(), &st) != 0) return false;
    return ::fchmod(dos_stream_fd(stream_), st.st_mode & 0777) == 0;
}

bool ReplaceFile::commit() {
    if (!file_) return false;
    std::FILE* f = file_.release();
    DosStream* stream = std::exchange(stream_, nullptr);
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (stream) {
        ok = ok && !dos_stream_write_failed(stream);
        if (ok && fault_check(FileOp::fsync) != FaultKind::none) {
            errno = EIO;
            ok = false;
        }
        ok = ok && (!durable_ || ::fsync(dos_stream_fd(stream)) == 0);
        // Nothing that is left unwritten should reach the file on the way out.
        if (!ok) dos_stream_discard(stream);
    }
    ok = std::fclose(f) == 0 && ok;
    if (temp_.empty()) {  // the null device
        target_.clear();
        return ok;
    }
    if (ok && fault_check(FileOp::rename) != FaultKind::none) {
        errno = EIO;
        ok = false;
    }
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) {
        if (durable_) sync_directory(host_directory_of(target_));
    } else {
        int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
    }
    temp_.clear();
    target_.clear();
    return ok;
}

void ReplaceFile::abandon() {
    if (file_) {
        if (stream_) dos_stream_discard(stream_);
        file_.reset();
    }
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}

void dos_mark_working(const std::string& dos_path) {
    const std::string h = host_path(dos_path);
    if (!h.empty() && !is_null_device(h)) working_files().insert(follow_links(h));
}

int dos_keep_working(const std::string& dos_path) {
    const std::string h = host_path(dos_path);
    if (h.empty()) return -1;
    const std::string file = follow_links(h);
    if (!is_working_file(file)) return 0;
    if (!sync_closed_file(file)) return -1;
    working_files().erase(file);
    sync_directory(host_directory_of(file));
    return 0;
}

int dos_replace(const std::string& from, const std::string& to) {
    std::string a = host_path(from);
    std::string b = host_path(to);
    if (a.empty() || b.empty() || is_null_device(a) || is_null_device(b)) return -1;
    if (fault_check(FileOp::rename) != FaultKind::none) {
        errno = EIO;
        return -1;
    }
    // A working file that becomes a kept file is made durable before it takes the name.
    if (is_working_file(a) && !sync_closed_file(a)) return -1;
    if (::rename(a.c_str(), b.c_str()) != 0) return -1;
    if (working_files().erase(a) != 0) sync_directory(host_directory_of(b));
    return 0;
}

CreateOutcome dos_create_new(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    if (h.empty() || is_null_device(h)) return CreateOutcome::failed;
    if (fault_check(FileOp::open) != FaultKind::none) {
        errno = EIO;
        return CreateOutcome::failed;
    }
    int fd;
    do {
        fd = ::open(h.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? CreateOutcome::name_taken : CreateOutcome::failed;
    ::close(fd);
    return CreateOutcome::created;
}

bool dos_room_for(std::FILE* f, long long bytes) {
    const int fd = dos_file_descriptor(f);
    struct stat st;
    struct statvfs fs;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstatvfs(fd, &fs) != 0) return true;
    const long long needed = bytes - static_cast<long long>(st.st_size);
    if (needed <= 0 || fs.f_frsize == 0) return true;
    // Root may use the blocks kept back for it; everyone else only the available ones.
    const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    const unsigned long long needed_blocks = (static_cast<unsigned long long>(needed) + fs.f_frsize - 1) / fs.f_frsize;
    if (needed_blocks <= blocks) return true;
    errno = ENOSPC;
    return false;
}

bool dos_file_exists(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    struct stat st;
    return !h.empty() && ::stat(h.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(h.c_str(), R_OK) == 0;
}

bool dos_dir_exists(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    struct stat st;
    return !h.empty() && ::stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int dos_delete(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    // "nul" is a device, not a file: removing the host's node would break every program.
    if (h.empty() || is_null_device(h)) return -1;
    if (fault_check(FileOp::remove) != FaultKind::none) {
        errno = EIO;
        return -1;
    }
    if (::unlink(h.c_str()) != 0) return -1;
    working_files().erase(h);
    return 0;
}

int dos_rename(const std::string& from, const std::string& to) {
    std::string a = host_path(from);
    std::string b = host_path(to);
    if (a.empty() || b.empty() || is_null_device(a) || is_null_device(b)) return -1;
    // DOS does not rename over an existing file. A target that is the source itself in other
    // letters is a change of case: the new name is taken as given.
    struct stat sa, sb;
    if (::stat(b.c_str(), &sb) == 0) {
        if (::stat(a.c_str(), &sa) != 0 || sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return -1;
        std::size_t cut = to.find_last_of("\\/:");
        std::string given = cut == std::string::npos ? to : to.substr(cut + 1);
        std::size_t slash = b.rfind('/');
        b = (slash == std::string::npos ? std::string() : b.substr(0, slash + 1)) + given;
    }
    if (fault_check(FileOp::rename) != FaultKind::none) {
        errno = EIO;
        return -1;
    }
    return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int dos_mkdir(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    return !h.empty() && ::mkdir(h.c_str(), 0777) == 0 ? 0 : -1;
}

int dos_chdir(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    return !h.empty() && ::chdir(h.c_str()) == 0 ? 0 : -1;
}

long long dos_machine_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<long long>(pages) * page : -1;
}

long long dos_file_size(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    struct stat st;
    if (h.empty() || ::stat(h.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

namespace {

std::vector<std::string> list_entries(const std::string& dir, bool want_dirs, const std::string& pattern) {
    std::vector<std::string> names;
    std::string h = dir.empty() ? "." : host_path(dir);
    if (h.empty()) return names;
    DIR* d = ::opendir(h.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        std::string full = (h.back() == '/' ? h : h + "/") + name;
        if (::stat(full.c_str(), &st) != 0) continue;
        if (want_dirs ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
        if (!want_dirs && !dos_match_pattern(pattern, name)) continue;
        names.push_back(name);
    }
    ::closedir(d);
    return names;
}

}  // namespace

std::vector<std::string> dos_list_files(const std::string& dir, const std::string& pattern) {
    return list_entries(dir, false, pattern);
}

std::vector<std::string> dos_list_dirs(const std::string& dir) { return list_entries(dir, true, "*"); }

bool dos_match_pattern(const std::string& pattern, const std::string& name) {
    if (pattern == "*" || pattern == "*.*") return true;
    std::string pstem, pext, nstem, next;
    bool pdot, ndot;
    split_name(pattern, &pstem, &pext, &pdot);
    split_name(name, &nstem, &next, &ndot);
    // A pattern without a dot asks for names without an extension.
    return match_part(pstem, nstem) && match_part(pext, next);
}

char dos_current_drive() { return drive_of(current_host_directory(), nullptr); }

std::string dos_current_directory() { return dos_path_of_host(current_host_directory()); }

std::string dos_path_of_host(const std::string& host) {
    std::string root;
    std::string cwd = host;
    while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
    char drive = drive_of(cwd, &root);
    std::string rest = root == "/" ? cwd : cwd.substr(root.size());
    std::string out(1, drive);
    out += ':';
    for (char c : rest) out += c == '/' ? '\\' : c;
    if (out.size() == 2) out += '\\';
    return out;
}

std::string dos_absolute_path(const std::string& dos_path) {
    std::string h = host_path(dos_path);
    // A name that cannot be mapped compares as the text it is.
    if (h.empty()) return dos_path;
    if (h[0] != '/') h = current_host_directory() + "/" + h;
    h = normalise(h);
    if (char* real = ::realpath(h.c_str(), nullptr)) {
        h = real;
        std::free(real);
    } else {
        std::size_t slash = h.rfind('/');
        std::string dir = slash == 0 ? "/" : h.substr(0, slash);
        if (char* rdir = ::realpath(dir.c_str(), nullptr)) {
            std::string d = rdir;
            std::free(rdir);
            h = (d == "/" ? "" : d) + h.substr(slash);
        }
    }
    std::string root;
    char drive = drive_of(h, &root);
    std::string rest = root == "/" ? h : h.substr(root.size());
    std::string out(1, drive);
    out += ':';
    for (char c : rest) out += c == '/' ? '\\' : c;
    if (out.size() == 2) out += '\\';
    return out;
}

DosDateTime dos_now() {
    // While the program's screen is open its clock is the time of day, so that a scripted
    // session (with its virtual clock) sees one consistent time.
    std::time_t now = display_is_open() ? static_cast<std::time_t>(clock_seconds()) : std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string dos_getenv(const char* name) {
    const char* v = name ? std::getenv(name) : nullptr;
    return v ? v : "";
}

int dos_system(const std::string& line) {
    std::string comspec = dos_getenv("COMSPEC");
    std::string shell = comspec.empty() ? "/bin/sh" : comspec;
    return run_and_wait({shell, "-c", map_nul_redirections(line)});
}

int dos_shell() {
    std::string shell = dos_getenv("COMSPEC");
    if (shell.empty()) shell = dos_getenv("SHELL");
    if (shell.empty()) shell = "/bin/sh";
    return run_and_wait({shell});
}

int dos_exec(const std::string& dos_path, const std::vector<std::string>& args) {
    std::string h = host_path(dos_path);
    if (h.empty()) return -1;
    std::vector<std::string> copy = args;
    if (copy.empty()) copy.push_back(h);
    std::vector<char*> argv = argv_of(copy);
    std::fflush(nullptr);
    // Exit handlers do not run when the process is replaced.
    fault_write_count_file();
    script_hand_on();
    ::execv(h.c_str(), argv.data());
    return -1;
}

void dos_set_break_check(bool) {}

std::string program_directory() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return "./";
    buf.resize(static_cast<std::size_t>(n));
    std::size_t slash = buf.rfind('/');
    return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}
