// DOS services on a POSIX host: DOS paths (drive letters, '\' separators, names in any letter
// case, the null device) are mapped onto host paths, and the command processor, the shell and
// program start-up are host processes.
#include "platform/dos/dos.h"

#include "base/strings.h"
#include "platform/display.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

FileHandle dos_open(const std::string& dos_path, const char* mode) {
    std::string h = host_path(dos_path);
    if (h.empty()) return FileHandle();
    // DOS cannot open a directory as a file; the host would, and every read would then fail.
    struct stat st;
    if (::stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FileHandle();
    return FileHandle(std::fopen(h.c_str(), mode));
}

namespace {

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

}  // namespace

bool ReplaceFile::open(const std::string& dos_path, const char* mode) {
    abandon();
    std::string target = host_path(dos_path);
    if (target.empty()) return false;
    struct stat st;
    mode_t perms = 0666;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return false;
        perms = st.st_mode & 07777;
    }
    const std::string dir = host_directory_of(target);
    if (::access(dir.c_str(), W_OK) != 0) return false;
    std::string temp = dir + "/.qz-" + host_name_of(target) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    temp.assign(name.data());
    if (exists) {
        (void)::fchmod(fd, perms);
    } else {
        // A new file gets the permissions a plain create would give it.
        mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    std::FILE* f = ::fdopen(fd, update ? (text ? "w+" : "w+b") : (text ? "w" : "wb"));
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    file_.reset(f);
    temp_ = temp;
    target_ = target;
    return true;
}

bool ReplaceFile::commit() {
    if (!file_) return false;
    std::FILE* f = file_.release();
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = ok && ::fsync(::fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    return ok;
}

void ReplaceFile::abandon() {
    if (!file_ && temp_.empty()) return;
    file_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}

int dos_replace(const std::string& from, const std::string& to) {
    std::string a = host_path(from);
    std::string b = host_path(to);
    if (a.empty() || b.empty()) return -1;
    return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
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
    return !h.empty() && ::unlink(h.c_str()) == 0 ? 0 : -1;
}

int dos_rename(const std::string& from, const std::string& to) {
    std::string a = host_path(from);
    std::string b = host_path(to);
    if (a.empty() || b.empty()) return -1;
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

std::string dos_current_directory() {
    std::string root;
    std::string cwd = current_host_directory();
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
