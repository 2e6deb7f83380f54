// PLACEHOLDER until the options land.
#include "core/options.h"
Options options;
// Hands back the caller's own pointer, so the result lives only as long as name does.
const char* data_path(const char* name) { return name; }
FileHandle open_data_file(const char* name, const char* mode) { return dos_open(data_path(name), mode); }
int delete_data_file(const char* name) { return dos_delete(data_path(name)); }
bool data_file_exists(const char* name) { return dos_file_exists(data_path(name)); }
// Both names are made absolute before the comparison; neither goes through data_path first.
bool same_file(const char* a, const char* b) { return dos_absolute_path(a) == dos_absolute_path(b); }
int options_menu() { return 0; }
