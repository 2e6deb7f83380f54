// PLACEHOLDER until the DOS services land: host paths used as they are.
#include "platform/dos/dos.h"
#include <algorithm>
#include <cstdlib>
std::string host_path(const std::string& p) { std::string h = p; std::replace(h.begin(), h.end(), '\\', '/'); return h; }
FileHandle dos_open(const std::string& p, const char* mode) { return FileHandle(std::fopen(host_path(p).c_str(), mode)); }
bool dos_file_exists(const std::string& p) { return static_cast<bool>(dos_open(p, "rb")); }
bool dos_dir_exists(const std::string&) { return false; }
int dos_delete(const std::string& p) { return std::remove(host_path(p).c_str()) == 0 ? 0 : -1; }
int dos_rename(const std::string& a, const std::string& b) { return std::rename(host_path(a).c_str(), host_path(b).c_str()) == 0 ? 0 : -1; }
int dos_mkdir(const std::string&) { return -1; }
int dos_chdir(const std::string&) { return -1; }
long long dos_file_size(const std::string&) { return -1; }
std::vector<std::string> dos_list_files(const std::string&, const std::string&) { return {}; }
std::vector<std::string> dos_list_dirs(const std::string&) { return {}; }
bool dos_match_pattern(const std::string&, const std::string&) { return false; }
char dos_current_drive() { return 'C'; }
std::string dos_current_directory() { return "C:\\"; }
std::string dos_absolute_path(const std::string& p) { return p; }
DosDateTime dos_now() { return {1980, 1, 1, 0, 0, 0}; }
std::string dos_getenv(const char* n) { const char* v = std::getenv(n); return v ? v : ""; }
int dos_system(const std::string&) { return -1; }
int dos_shell() { return -1; }
int dos_exec(const std::string&, const std::vector<std::string>&) { return -1; }
void dos_set_break_check(bool) {}
std::string program_directory() { return "./"; }
